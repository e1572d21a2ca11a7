// The classes step of the load: gate classes from [Classes] (CSV mode, with their clones) or from the
// server's class file (data-file mode), and the per-class settings of the futures/options file.
#include "Kestrin/KestrinTS.h"

#include "Containers/KernelSettings.h"
#include "Containers/KeyedContainers.h"
#include "Kestrin/GateLog.h"
#include "Kestrin/GateNames.h"
#include "Kestrin/KestrinClass.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/SettingsValues.h"
#include "NameTables/GlobalConstants.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/Utils/Format.h"
#include "foundation/Utils/StringUtils.h"

#include <charconv>
#include <limits>

namespace TS::Kestrin
{
namespace
{
constexpr const char* ClassesSection = GateSections::Classes;
constexpr const char* CodeMappingSection = GateSections::CodeMapping;
constexpr const char* TagsSection = GateSections::Tags;
constexpr const char* FutOptClassesSection = GateSettings::FutOptClassesSection;

// The signed or unsigned decimal number of the text; 0 when the text holds none.
template <typename T> T ParseNumber(const std::string& text, bool& ok)
{
    T value = 0;
    const char* begin = text.data();
    if (!text.empty() && text[0] == '+')
        ++begin;
    // from_chars takes no leading plus, hence the skip above. The number must also reach the end
    // of the text: "+15" gives 15, while "12a" stops at the letter and gives 0 with ok false, as
    // does a value too large for T.
    const auto [end, error] = std::from_chars(begin, text.data() + text.size(), value);
    ok = error == std::errc() && end == text.data() + text.size() && begin != end;
    return ok ? value : 0;
}
} // namespace

// CSV mode creates the classes directly from the settings, one LoadClass call per entry. Data-file
// mode only prepares the code map here and lets the reader's walk over the class file drive the
// loader.
void CKestrinTS::FillClassesDesc()
{
    const Library::Ini::CIniFile settings(GetSettingsPath());
    const Library::Ini::CIniFile::KeyValues pairs = settings.GetSection(ClassesSection);
    if (pairs.empty())
        Log::Warning(Syslog::Warning::WarningFreeText, settings.Path() + ": section [" + ClassesSection +
                                                           "] lists no class; no class is loaded.");
    if (!m_dataFileMode)
    {
        for (const auto& [code, value] : pairs)
            LoadClass(code, value);
        return;
    }
    for (const auto& [code, value] : pairs)
    {
        const std::string mapped = settings.GetString(CodeMappingSection, code, "");
        // A class without a mapping maps to itself, so each listed code has an entry before the
        // walk starts.
        m_classCodeMap[code] = mapped.empty() ? code : mapped;
    }
    IDataFileLoads& loader = DataFile();
    loader.BeginClassWalk();
    // The check for listed classes absent from the class file runs only after a complete walk; a
    // failed one logs the reader's error instead.
    if (!m_reader->ForEachClass(loader))
        Log::Error(Syslog::Error::FailedGetClass, "FillClassesDesc", m_reader->GetLastError());
    else
        loader.WarnClassesNotInClassFile();
}

// Adds the class and, when the code mapping gives it a different code, a second class under that
// code as its clone: A=B creates A and then B with A as parent. A class already in the container
// is left as it is, and a class that is refused gets no clone.
void CKestrinTS::LoadClass(const std::string& classCode, const std::string& /*value*/)
{
    TS::CClassContainer* classes = GetClasses(*m_global);
    if (classes == nullptr || classes->HasClass(classCode))
        return;
    const Library::Ini::CIniFile settings(GetSettingsPath());
    auto cls = std::make_unique<Data::CKestrinClass>(classCode);
    Data::CKestrinClass* added = AddClass(cls, settings);
    if (added == nullptr)
        return;
    const std::string cloneCode = settings.GetString(CodeMappingSection, classCode, "");
    if (cloneCode.empty() || cloneCode == classCode)
        return;
    auto clone = std::make_unique<Data::CKestrinClass>(cloneCode);
    // The link must exist before AddClass runs, because AddClass takes the code for its settings
    // from GetCode. Without the parent, the clone would be looked up under its own code and logged
    // as an ordinary class.
    added->AttachClone(*clone);
    // A refused clone is destroyed; the class must not keep pointing at it.
    if (AddClass(clone, settings) == nullptr)
        added->DetachClone();
}

// On success the container owns the class and the returned pointer only refers to it. On a refusal
// the result is null and cls gets back what the container did not take, so the caller can still
// undo its links.
Data::CKestrinClass* CKestrinTS::AddClass(std::unique_ptr<Data::CKestrinClass>& cls,
                                          const Library::Ini::CIniFile& settings)
{
    TS::CClassContainer* classes = GetClasses(*m_global);
    if (!cls || classes == nullptr)
        return nullptr;
    // For a clone this is the parent's code: tags, description file and futures settings below all
    // come from the parent's entries.
    const std::string code = cls->GetCode();
    if (cls->GetParent() != nullptr)
        Log::Info(Syslog::Info::CreatingClassAsClone, cls->GetClassCode(), code);
    else
        Log::Info(Syslog::Info::LoadingClass, cls->GetClassCode());
    cls->SetTags(settings.GetString(TagsSection, code, ""));
    // The default file serves a class with no entry of its own in the section.
    const std::string dscFile =
        settings.GetString(ClassesSection, code, Library::FileUtils::MakeFilePath("desc", "main.dsc"));
    const std::string dscPath = Library::FileUtils::GetFullPathOrEmpty(dscFile);
    // Only a non-empty full path with no file behind it refuses the class; an empty path passes
    // this check.
    if (!dscPath.empty() && !Library::FileUtils::FileExists(dscPath))
    {
        Log::Error(Syslog::Error::FileNotExist, dscFile, "Skip class", code);
        return nullptr;
    }
    // Done before the class enters the container, so it is added with its kind and base class
    // already set.
    ReadClassSettings(code, *cls);
    // Taken before the release, since cls is empty from then on.
    Data::CKestrinClass* raw = cls.get();
    std::unique_ptr<TS::CClass> owned(cls.release());
    if (classes->AddClass(owned) != nullptr)
        return raw;
    // The cast back is valid because owned was filled from this same cls a few lines above.
    cls.reset(static_cast<Data::CKestrinClass*>(owned.release()));
    return nullptr;
}

// Applies the futures and options settings of one class, and fills the two type code tables on the
// way. A class whose code is not in the futures/options file leaves both the class and the tables
// untouched.
void CKestrinTS::ReadClassSettings(const std::string& classCode, Data::CKestrinClass& cls)
{
    const Library::Ini::CIniFile& futOpt = *m_futOptParams;
    if (!futOpt.HasKey(FutOptClassesSection, classCode))
        return;
    if (!m_dataFileMode)
    {
        const int32_t kind = ReadIntSetting(futOpt, FutOptClassesSection, classCode, 0);
        // Only the number 1 makes an options class; any other number makes a futures class.
        cls.SetKind(kind == 1 ? TS::ClassKind::Options : TS::ClassKind::Futures);
        cls.SetBaseClassCode(futOpt.GetString(GateSettings::BaseClassCodeMappingSection, classCode, ""));
        // Each class has its own mapping section, named by the common section name, an underscore
        // and the class code. FindFutOptEntry reads the entries stored here.
        for (const auto& [key, value] :
             futOpt.GetSection(std::string(GateSettings::BaseClassCodeMappingSection) + "_" + classCode))
            cls.GetBaseClassCodeMapping()[key] = value;
        Log::Info(Syslog::Info::ClassMarkedAsBase, cls.GetClassCode(), ClassKindName(cls.GetKind()),
                  cls.GetBaseClassCode());
    }
    // The table belongs to the whole gate, so the first options class to get here fills it and
    // later ones find it ready. The kind must be set before this test.
    if (cls.IsOptionsClass() && m_optionTypeCodes.empty())
    {
        for (const auto& [key, value] : futOpt.GetSection(GateSettings::OptionTypeCodesSection))
        {
            bool ok = false;
            const int32_t code = ParseNumber<int32_t>(value, ok);
            if (!ok)
                CheckNumberText(futOpt, GateSettings::OptionTypeCodesSection, key, value,
                                "the option type code is 0");
            // Keys are stored in upper case, so a lookup needs an upper-case key too, and of two
            // keys differing only by case the later one wins. An unreadable value still gets an
            // entry, with code 0.
            m_optionTypeCodes[Library::Utils::ToUpper(key)] = code;
        }
    }
    // Filled once like the option table, but by a class of either kind.
    if (m_futLimitTypeCodes.empty())
    {
        for (const auto& [key, value] : futOpt.GetSection(GateSettings::FutLimitTypeCodesSection))
        {
            bool ok = false;
            // Parsed in 64 bits so that a number too large for the table is still seen whole and
            // can be reported.
            const uint64_t parsed = ParseNumber<uint64_t>(value, ok);
            if (!ok)
                CheckNumberText(futOpt, GateSettings::FutLimitTypeCodesSection, key, value,
                                "the limit type code is 0");
            // The code is kept in 16 bits, as the limit records carry it.
            const auto code = static_cast<uint16_t>(parsed);
            // The entry is kept in spite of the warning, with the low 16 bits: 65537 is stored as
            // 1, and the warning shows that 1.
            if (parsed > std::numeric_limits<uint16_t>::max())
                Log::Warning(Syslog::Warning::WarningFreeText,
                             futOpt.Path() + ": [" + GateSettings::FutLimitTypeCodesSection + "] " + key +
                                 " = '" + value + "' does not fit 16 bits; the limit type code is " +
                                 std::to_string(code));
            m_futLimitTypeCodes[ToUpperRu(key)] = code;
        }
    }
}

void CKestrinTS::ParseEnumValues(TS::Data::CParameter& parameter, Library::Lang lang, const std::string& text)
{
    // Every piece keeps its place, an empty one too (an empty text is one empty piece): a value's
    // position is its number.
    std::vector<std::string> pieces;
    // The last argument keeps the empty pieces: "A||B" gives three values, the middle one empty,
    // so B stays third. Dropping it would renumber B.
    Library::Utils::SplitEx('|', text, pieces, true);
    if (pieces.empty())
        pieces.emplace_back();
    for (const std::string& piece : pieces)
        parameter.AddEnumValue(lang, piece);
}
} // namespace TS::Kestrin
