// libzel.so, the gateway's client library of the trading server's gateway protocol.
//
// The message catalogue (zel_catalog: the exported layout table _x_mtable, _x_wtable and the _XX__
// layout arrays) is linked in whole; the codec, connections and the record API are built on it in
// the sources beside this one. Only the flat C interface is exported (default visibility on each
// exported name); everything else in the library stays hidden.

#include <cstddef>

#include "zel/Catalog.h"

// The table entry is part of the C interface shared with the network library.
static_assert(sizeof(X_MTABLE_TYPE) == 24 && offsetof(X_MTABLE_TYPE, layout) == 8 &&
              offsetof(X_MTABLE_TYPE, level) == 16);
