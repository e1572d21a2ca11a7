// The class and security callbacks of the data-file reader's walks: each forwards its record to the
// step that builds the gate's class (DataFileClasses.cpp) or security (DataFileSecurities.cpp). The
// alert and futures callbacks are in DataFileAlerts.cpp and DataFileFutures.cpp.
#include "Kestrin/KestrinTS.h"

namespace TS::Kestrin
{
int CKestrinTS::OnClass(const sClassParUnitedDesc* record)
{
    return AddReaderClass(record);
}

int CKestrinTS::OnSecurity(const sClassParUnitedDesc* cls, const sSecurityDesc* record)
{
    // A stop during the load ends the walk (2: stop).
    if (m_global->IsStopRaised())
        return 2;
    return AddReaderSecurity(cls, record);
}
} // namespace TS::Kestrin
