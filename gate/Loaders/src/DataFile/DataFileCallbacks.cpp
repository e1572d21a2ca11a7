// The data-file loader's construction and the class and security callbacks of the reader's walks: each
// forwards its record to the step that builds the gate's class (DataFileClasses.cpp) or security
// (DataFileSecurities.cpp). The alert and futures callbacks are in DataFileAlerts.cpp and
// DataFileFutures.cpp.
#include "Loaders/DataFile/DataFileLoader.h"

#include "Kestrin/KestrinTS.h"

namespace TS::Kestrin
{
CDataFileLoader::CDataFileLoader(const CDataFileInputs& inputs)
    : m_in(inputs), m_global(&m_in.files.global), m_reader(&m_in.reader), m_classCodeMap(m_in.classCodeMap),
      m_prevPriceBackup(m_in.files.prevPriceBackup)
{
}

int CDataFileLoader::OnClass(const sClassParUnitedDesc* record)
{
    return AddReaderClass(record);
}

int CDataFileLoader::OnSecurity(const sClassParUnitedDesc* cls, const sSecurityDesc* record)
{
    // A stop during the load ends the walk (2: stop).
    if (m_global->IsStopRaised())
        return 2;
    return AddReaderSecurity(cls, record);
}
} // namespace TS::Kestrin
