// libzel.so, the gateway's client library of the trading server's gateway protocol.
//
// The library is zel_core (its code under src/: codec, connections, record API) and zel_catalog (the
// exported layout table _x_mtable, _x_wtable and the _XX__ layout arrays), both linked in whole. Only
// the flat C interface is exported (default visibility on each exported name, C++ names kept local
// by zel.map); everything else in the library stays hidden.

#include <cstddef>

#include "zel/Catalog.h"

// The table entry is part of the C interface shared with the network library.
static_assert(sizeof(X_MTABLE_TYPE) == 24 && offsetof(X_MTABLE_TYPE, layout) == 8 &&
              offsetof(X_MTABLE_TYPE, level) == 16);
