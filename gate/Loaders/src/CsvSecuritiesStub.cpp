// STUB: stands in for the loader until its implementation replaces this file; answers the loader's
// failure so that the load reports the step as failed.
#include "Loaders/CsvSecurities.h"

namespace TS::Kestrin
{
bool LoadCsvSecurities(CKestrinTS&)
{
    return false;
}
} // namespace TS::Kestrin
