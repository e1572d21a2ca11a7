// The callbacks of the data-file reader's walks. The records of the server's data files (classes,
// securities, alerts, futures limits and positions) are read field by field through the reader
// library's accessors, which come with that library; until then no walk reaches these callbacks, and
// one that does is stopped.
#include "Kestrin/KestrinTS.h"

namespace TS::Kestrin
{
int CKestrinTS::OnClass(const sClassParUnitedDesc* record)
{
    return AddReaderClass(record);
}

int CKestrinTS::OnSecurity(const sClassParUnitedDesc* cls, const sSecurityDesc* record)
{
    return AddReaderSecurity(cls, record);
}
} // namespace TS::Kestrin
