/*
 * Builds the parameter description list of each class. Schemes are loaded first, the built-in one
 * and then a client file if it exists, and both stay in the creator for later calls. For each
 * class the names are gathered from its configured file and from the class itself, and each name
 * becomes an element filled from the built-in scheme, numbered, adjusted by the client scheme and
 * appended to the class. Failures travel as exceptions inside and become log messages and a false
 * answer in CreateAll and CreateClassParams. CreateClassParams loads no scheme itself, so before
 * LoadSchemes has succeeded it fails for a class with any names.
 */
#include "Schemes/ClassParCreator.h"

#include "Containers/Class.h"
#include "Containers/Container.h"
#include "Containers/ContainerNames.h"
#include "Containers/GlobalData.h"
#include "Containers/KernelSettings.h"
#include "Containers/Parameter.h"
#include "NameTables/ParserErrors.h"
#include "Schemes/SchemeHelpers.h"
#include "common/LogText.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/IniFile/SettingsSections.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Utils/Format.h"

namespace TS
{
namespace
{
void ReportUnableToFill(const char* cause)
{
    CSyslog::Submit(
        AppendSyslogParam(NewSyslogError(Syslog::Error::UnableFillParCreatorByCause, g_Syslog), cause),
        g_Syslog);
}

void ReportClassFailed(const std::string& classCode)
{
    auto message = AppendSyslogParam(NewSyslogError(Syslog::Error::LoadParamsFailed, g_Syslog),
                                     common::EscapeForLog(classCode));
    // The text has a second placeholder that nothing fills; it is given empty.
    CSyslog::Submit(AppendSyslogParam(std::move(message), ""), g_Syslog);
}
// Identifiers are 8 bits from 97: past 159 names they reach 0 and then repeat those given before.
void ReportIdentifierWrap(const std::string& classCode, std::size_t count)
{
    const std::string text = "Class " + common::EscapeForLog(classCode) + " lists " + std::to_string(count) +
                             " parameters; parameter identifiers repeat after the " +
                             std::to_string(CClassParCreator::DistinctParameterIds) + "th";
    CSyslog::Submit(AppendSyslogParam(NewSyslogWarning(Syslog::Warning::WarningFreeText, g_Syslog), text),
                    g_Syslog);
}
} // namespace

CClassParCreator::CClassParCreator(CGlobalData* globalData) : m_globalData(globalData) {}

CClassParCreator::~CClassParCreator() = default;

// Answers false without a log message when the global data or the class container is missing.
// Container elements that are not a CClass are passed over.
bool CClassParCreator::CreateAll()
{
    CContainer* container = m_globalData ? m_globalData->FindContainer(ContainerNames::Classes) : nullptr;
    if (container == nullptr)
        return false;
    std::vector<CClass*> classes;
    for (CContainer::CElement* element = container->GetHead(); element != nullptr;
         element = element->GetNext())
        if (auto* cls = dynamic_cast<CClass*>(element->GetData()))
            classes.push_back(cls);
    // m_globalData cannot be null here, since a null one leaves container null and returns above.
    return CreateAll(classes, m_globalData->GetSettingsPath());
}

// Stops at the first class that fails: the classes before it keep what they were given and those
// after it are not touched. If the schemes fail to load, no class is touched.
bool CClassParCreator::CreateAll(const std::vector<CClass*>& classes, const std::string& settingsPath)
{
    const Library::Ini::CIniFile settings(settingsPath);
    try
    {
        LoadSchemes(settings);
    }
    catch (const std::exception& error)
    {
        ReportUnableToFill(error.what());
        return false;
    }
    for (CClass* cls : classes)
        if (!CreateClassParams(cls, settings))
        {
            // A failed class gives two messages: the cause, logged by CreateClassParams, and this
            // one with the class code. A null class pointer is reported with an empty code.
            ReportClassFailed(cls ? cls->GetClassCode() : std::string());
            return false;
        }
    return true;
}

bool CClassParCreator::CreateClassParams(CClass* cls, const Library::Ini::CIniFile& settings)
{
    try
    {
        CreateForClass(cls, settings);
    }
    catch (const std::exception& error)
    {
        ReportUnableToFill(error.what());
        return false;
    }
    return true;
}

void CClassParCreator::CreateForClass(CClass* cls, const Library::Ini::CIniFile& settings)
{
    if (cls == nullptr)
        throw Library::Utils::ExceptionF("Pointer on Class is null");
    FillClass(*cls, GetParameterNames(settings, *cls));
}

void CClassParCreator::LoadSchemes(const Library::Ini::CIniFile& settings)
{
    // A non-null m_builtIn marks the loading as done, so later calls read nothing again, even when
    // their settings name another client file.
    if (!m_builtIn)
    {
        try
        {
            LoadEmbeddedScheme();
            LoadClientScheme(settings);
        }
        catch (...)
        {
            // A scheme that failed to load is not kept: a later fill loads again and fails again,
            // rather than going on with a partly read or unvalidated scheme.
            m_builtIn.reset();
            m_client.reset();
            throw;
        }
    }
    // Also checked when the scheme was loaded by an earlier call. An embedded document without
    // descriptions loads without error and is refused here, again on each later call, because the
    // empty scheme stays in m_builtIn.
    if (!m_builtIn || m_builtIn->Size() == 0)
        throw Library::Utils::ExceptionF("XML schemas weren't loaded");
}

void CClassParCreator::LoadEmbeddedScheme()
{
    // Assigned before the load runs, so a failure in LoadEmbedded leaves a non-null, unfinished
    // scheme; the reset in LoadSchemes is what clears it.
    m_builtIn = CreateXmlParScheme();
    m_builtIn->LoadEmbedded();
}

void CClassParCreator::LoadClientScheme(const Library::Ini::CIniFile& settings)
{
    const std::string name = Library::Ini::ReadText(settings, KernelSettings::ClientParSchemeFileName,
                                                    StringConcatenater("desc", "\\", "clientspecific.xml"));
    // Both separators are accepted: the path layer turns '\' into '/'.
    const std::string path = Library::FileUtils::GetFullPath(name);
    // The client file is optional: without it m_client stays null and FillClass skips that step. A
    // file that exists but fails to load ends the whole loading.
    if (!Library::FileUtils::FileExists(path))
        return;
    try
    {
        m_client = CClientParScheme::Create();
        m_client->Load(path);
    }
    catch (const std::exception& error)
    {
        throw Exception::ExLogParser(Exception::ClientSchemeError).Append(". ").Append(error.what());
    }
}

// The file's names come first, then the class's own. The order matters because FillClass gives out
// identifiers by position, and a name present in both sources makes it throw.
std::vector<std::string> CClassParCreator::GetParameterNames(const Library::Ini::CIniFile& settings,
                                                             CClass& cls)
{
    // The class code is the key in the classes section and the value is the name of the
    // description file.
    const std::string file = settings.GetString(KernelSettings::ClassesSection, cls.GetClassCode(), "");
    std::vector<std::string> names = file.empty() ? NoParameterNames() : ReadDscFile(file);
    AppendClassParameterNames(cls, names);
    return names;
}

std::vector<std::string> CClassParCreator::ReadDscFile(const std::string& fileName)
{
    std::vector<std::string> names;
    if (fileName.empty())
        return names;
    const std::string path = Library::FileUtils::GetFullPath(fileName);
    // A configured file that does not exist fails the class, unlike a missing client scheme file.
    if (!Library::FileUtils::FileExists(path))
        throw Library::Utils::ExceptionF("Unable to load current parameters description from file '%s'.",
                                         path.c_str());
    const Library::Ini::CIniFile file(path);
    // Only the keys of the section are parameter names; their values are ignored.
    file.ForEachKey(DscSection,
                    [&](const std::string& key, const std::string&)
                    {
                        if (!key.empty())
                            names.push_back(key);
                    });
    return names;
}

void CClassParCreator::AppendClassParameterNames(CClass& cls, std::vector<std::string>& names)
{
    const std::vector<std::string> extra = cls.GetExtraParNames();
    names.insert(names.end(), extra.begin(), extra.end());
}

// Elements are appended one by one to the list the class already has, which is not cleared first.
// With the names A, B, A the elements A and B are already in the class when the third name throws.
void CClassParCreator::FillClass(CClass& cls, const std::vector<std::string>& names)
{
    if (names.size() > DistinctParameterIds)
        ReportIdentifierWrap(cls.GetClassCode(), names.size());
    NoCaseSet seen;
    uint8_t nextId = FirstParameterId;
    for (const std::string& name : names)
    {
        // The set ignores letter case as the scheme's lookup does, so "Price" after "PRICE" counts
        // as a duplicate.
        if (!seen.insert(name).second)
            throw Library::Utils::ExceptionF("[WARNING] The parameter '%s' is duplicated.", name.c_str());
        Data::CParameter element(name);
        if (!m_builtIn || !m_builtIn->FillDescription(element))
            throw Library::Utils::ExceptionF(
                "[WARNING] Could not find parameter '%s' in scheme description for class %s", name.c_str(),
                cls.GetClassCode().c_str());
        element.par_id = nextId++;
        // Must come after FillDescription: the client scheme matches on par_info and changes
        // flags, and FillDescription sets both.
        if (m_client)
            m_client->Apply(element);
        cls.GetParDescs().push_back(element);
    }
}
} // namespace TS
