// STUB: stands in for the loader until its implementation replaces this file; answers the loader's
// failure so that the load reports the step as failed.
#include "Loaders/MsePriceRanges.h"

namespace TS::Kestrin
{
bool LoadMsePriceRanges(CKestrinTS&)
{
    return false;
}
} // namespace TS::Kestrin
