// Data-file mode: a class record of the server's class file becomes a gate class with the parameter
// descriptions the record carries; two server classes published under one kernel code share one gate
// class as long as they bring the same descriptions.
#include "Loaders/DataFile/DataFileLoader.h"

#include "Kestrin/KestrinTS.h"

#include "Containers/KeyedContainers.h"
#include "Kestrin/GateLog.h"
#include "Kestrin/KestrinClass.h"
#include "Kestrin/KestrinGlobal.h"
#include "NameTables/NameTables.h"

namespace TS::Kestrin
{
namespace
{
// The reader's text, or an empty one for none.
std::string TextOf(const char* text)
{
    return text != nullptr ? std::string(text) : std::string();
}

// Sets the short and long names of the language when the reader gives both.
void SetNames(const NyRecordAccessors& read, const sParDesc* param, Library::Lang lang,
              Data::CParameter& entry)
{
    const auto code = static_cast<uint16_t>(lang);
    const char* shortName = read.get_sParDesc_short_name(param, code);
    const char* longName = read.get_sParDesc_long_name(param, code);
    if (shortName == nullptr || longName == nullptr)
        return;
    entry.short_name.Set(lang, shortName);
    entry.long_name.Set(lang, longName);
}
} // namespace

bool CDataFileLoader::ReadParameterDescription(const sParDesc* param, Data::CParameter& entry) const
{
    const NyRecordAccessors& read = m_reader->Accessors();
    entry.db_name = TextOf(read.get_sParDesc_db_name(param));
    SetNames(read, param, Library::Lang::Russian, entry);
    entry.par_id = static_cast<uint8_t>(read.get_sParDesc_par_id(param));
    entry.flags = read.get_sParDesc_flags(param);
    entry.scale = read.get_sParDesc_scale(param);
    entry.par_info = read.get_sParDesc_par_info(param);
    entry.par_info_ex = read.get_sParDesc_par_info_ex(param);
    SetNames(read, param, Library::Lang::English, entry);
    if (!entry.long_name.Has(Library::Lang::Russian) && !entry.long_name.Has(Library::Lang::English))
        return false;
    if ((entry.flags & TS::PAR_F_ENUM) == 0)
        return true;
    for (const Library::Lang lang : {Library::Lang::Russian, Library::Lang::English})
        if (const char* values = read.get_sParDesc_enum(param, static_cast<uint16_t>(lang));
            values != nullptr)
            CKestrinTS::ParseEnumValues(entry, lang, values);
    return !entry.EnumValues(Library::Lang::Russian).empty() ||
           !entry.EnumValues(Library::Lang::English).empty();
}

int CDataFileLoader::AddReaderClass(const sClassParUnitedDesc* record)
{
    const NyRecordAccessors& read = m_reader->Accessors();
    const char* serverCode = read.get_sClassParUnitedDesc_class_code(record);
    if (serverCode == nullptr)
    {
        Log::Error(Syslog::Error::FailedGetClassCode, "OnClass", m_reader->GetLastError());
        return 0;
    }
    const auto mapped = m_classCodeMap.find(serverCode);
    if (mapped == m_classCodeMap.end())
    {
        Log::Warning(Syslog::Warning::SkipClass, "OnClass", serverCode);
        return 1;
    }
    m_classesInFile.insert(serverCode);
    const std::string& kernelCode = mapped->second;
    auto cls = std::make_unique<Data::CKestrinClass>(kernelCode);
    cls->SetSourceClassCode(serverCode);
    cls->ReadCodeMapping(GetSettingsPath(), kernelCode);

    std::vector<Data::CParameter>& params = cls->GetParDescs();
    params.clear();
    for (const sParDesc* param = read.get_sClassParUnitedDesc_par_desc(record); param != nullptr;
         param = read.get_sParDesc_next(record))
    {
        Data::CParameter entry;
        if (!ReadParameterDescription(param, entry))
        {
            Log::Error(Syslog::Error::FailedGetClassParams, "OnClass", m_reader->GetLastError());
            return 0;
        }
        params.push_back(std::move(entry));
    }
    m_in.readClassSettings(serverCode, *cls);

    TS::CClassContainer* classes = GetClasses(*m_global);
    if (classes == nullptr)
        return 1;
    auto* existing = dynamic_cast<Data::CKestrinClass*>(classes->FindClass(kernelCode));
    if (existing == nullptr)
    {
        std::unique_ptr<TS::CClass> owned = std::move(cls);
        classes->AddClass(owned);
        return 1;
    }
    // A second server class under the same kernel code only checks that it brings the same
    // descriptions; with others the kernel class cannot publish either class's values.
    if (!existing->SameParameters(cls->GetParDescs()))
    {
        existing->Disable();
        Log::Warning(Syslog::Warning::SkipClass, "OnClass", serverCode);
    }
    return 1;
}
void CDataFileLoader::WarnClassesNotInClassFile() const
{
    for (const auto& [serverCode, kernelCode] : m_classCodeMap)
        if (m_classesInFile.count(serverCode) == 0)
            Log::Warning(Syslog::Warning::WarningFreeText,
                         "Class " + serverCode + " of [Classes] is not in the class file [" +
                             DataFilePath(GateSettings::ClassesDataFile) + "]: it has no securities.");
}
} // namespace TS::Kestrin
