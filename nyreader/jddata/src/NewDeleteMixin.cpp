// The allocation mix-in's one use, whose functions the library defines and exports. Apart from the
// descriptors: it needs the runtime's checked allocation, which programs without the runtime's logs lack.

#include "jddata/Descriptors.h"

template class memutil::Redefine_NewDelete_<13>;
