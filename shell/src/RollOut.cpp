/*
 * Builds the text of a starter settings file in memory, and puts such files on disk without
 * replacing anything already there. The Kestrin file set fills itself while it is constructed: the
 * service name is settled first, then the sections are assembled line by line and stored under the
 * path they belong to. A caller goes through the stored paths and lines with a callback. The
 * writer takes one path with its lines, tells its progress on standard output, and counts a file
 * that is already there as success.
 */
#include "shell/RollOut.h"

#include "shell/Service.h"

#include "Containers/KernelSettings.h"
#include "Kestrin/GateNames.h"
#include "NameTables/GlobalConstants.h"
#include "NameTables/PortalSections.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/Syslog.h"
#include "platform/PathKind.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemText.h"

#include <cerrno>
#include <iostream>

namespace TS
{
namespace
{
const std::string DefaultServiceName = "kestrin";
const std::string DefaultDisplayName = "Vesk Kestrin Service";
} // namespace

// The first argument, when there is one, names the service. The default comes in as a parameter
// because a base constructor cannot reach an override of the class derived from it.
CRollOutFileSet::CRollOutFileSet(const std::vector<std::string>& arguments,
                                 const std::string& defaultServiceName)
    : m_serviceName(arguments.empty() ? defaultServiceName : arguments.front())
{
}

void CRollOutFileSet::ForEachFile(const FileCallback& callback) const
{
    for (const auto& [path, lines] : *this)
        callback(path, lines);
}

std::string CRollOutFileSet::MakeKeyValue(const std::string& key, const std::string& value)
{
    return key + "=" + value;
}

void CRollOutFileSet::AddSection(RollOutLines& lines, const std::string& name, const RollOutEntries& entries)
{
    // The name is cut to 2045 characters, so the header with its two brackets is at most 2047
    // long. The empty line added last sets the section apart from the next one.
    lines.push_back("[" + name.substr(0, 2045) + "]");
    lines.insert(lines.end(), entries.begin(), entries.end());
    lines.emplace_back();
}

// Only the service name follows the arguments: with the argument "gate2" the name is gate2, while
// the display name stays the default one.
void CRollOutFileSet::AddServiceSection(RollOutLines& lines) const
{
    namespace Words = Library::Srv::ServiceSettings;
    AddSection(lines, Words::Section,
               {MakeKeyValue(Words::Name.name, m_serviceName),
                MakeKeyValue(Words::DisplayName.name, GetDefaultDisplayName())});
}

void CRollOutFileSet::AddPortalSection(RollOutLines& lines, const std::string& portalName)
{
    AddSection(lines, TS::MakePortalConnectSection(portalName),
               {MakeKeyValue(ServerAddressKey, "<IP address of the VESK server>"),
                MakeKeyValue("port", "16100"), MakeKeyValue("check_tmo", "150")});
}

// The three sections hang together by the word "inerto": the first lists it, the second picks it
// for the cipher, the third is named after it and gives its module. A rename has to reach all of
// them.
void CRollOutFileSet::AddCryptoProviderSections(RollOutLines& lines)
{
    AddSection(lines, "CryptoProviders", {MakeKeyValue("inerto", "1")});
    AddSection(lines, "CryptoProvidersSettings", {MakeKeyValue("CipherCryptoProvider", "inerto")});
    AddSection(lines, "inerto", {MakeKeyValue("module", "inerto_pr.dll")});
}

// Lines stored earlier under the same path are replaced.
void CRollOutFileSet::AddFile(const std::filesystem::path& path, RollOutLines lines)
{
    (*this)[path] = std::move(lines);
}

namespace Kestrin
{
CKestrinRollOutFileSet::CKestrinRollOutFileSet(const std::vector<std::string>& arguments)
    : CRollOutFileSet(arguments, DefaultServiceName)
{
    // Build reads m_serviceName, which the base constructor has set by now.
    AddFile(Library::FileUtils::GetModuleBaseName() + ".ini", Build());
}

const std::string& CKestrinRollOutFileSet::GetDefaultServiceName() const
{
    return DefaultServiceName;
}

const std::string& CKestrinRollOutFileSet::GetDefaultDisplayName() const
{
    return DefaultDisplayName;
}

RollOutLines CKestrinRollOutFileSet::Build() const
{
    RollOutLines lines;
    AddServiceSection(lines);
    AddSection(lines, std::string(SettingsWords::Files), {MakeKeyValue(LogDepthKey, "5")});
    AddSection(lines, GateSections::Export,
               {MakeKeyValue("CsvDictFileName", "<File name with securities>.csv")});
    AddSection(lines, GateSections::Firms, {MakeKeyValue("<FIRM CODE 1>", "|<CLASS CODE 1>|")});
    // This section is named after the key of the entry above, so the two placeholders must stay
    // the same text. The class code placeholder likewise recurs in the tags and classes sections.
    AddSection(lines, "<FIRM CODE 1>", {MakeKeyValue("<TRADE ACCOUNT CODE 1>", "|<CLASS CODE 1>|")});
    AddSection(lines, GateSections::Tags, {MakeKeyValue("<CLASS CODE 1>", "|<TAG1>|")});
    AddPortalSection(lines, "vesk");
    AddSection(lines, KernelSettings::ClassesSection,
               {MakeKeyValue("<CLASS CODE 1>", "<Name of the .dsc file with class parameters>")});
    AddCryptoProviderSections(lines);
    return lines;
}
} // namespace Kestrin

namespace Kernel
{
// Returns false only for a failure; a file written and one left in place both give true.
bool WriteRollOutFile(const std::filesystem::path& path, const RollOutLines& lines)
{
    const std::string fullPath = Library::FileUtils::GetFullPath(path.string());
    const auto leave = [&fullPath] {
        std::cout << "Existing file '" << fullPath << "' will be left.\n" << std::flush;
    };
    const auto failed = [](const std::string& reason)
    {
        std::cout << "FAILED: " << reason << ".\n" << std::flush;
        return false;
    };
    if (Library::FileUtils::FileExists(fullPath))
    {
        leave();
        return true;
    }
    // A folder is kept out of the next check so that it ends as a failure and not as a file left
    // in place.
    const bool folder = Library::FileUtils::DirectoryExists(fullPath);
    // A link (also one that names nothing) or another kind of file in its place is left as it is, and
    // nothing is written through it.
    if (!folder && !Platform::DescribeNonFile(fullPath).empty())
    {
        leave();
        return true;
    }
    // The line stays open and is flushed, so that the outcome printed later ends it.
    std::cout << "Writing file '" << fullPath << "'..." << std::flush;
    if (folder)
        return failed(fullPath + " is a folder");
    std::string text;
    for (const std::string& line : lines)
        text += line + "\r\n"; // CR LF, as the settings files are written
    // Each step below runs only while this is 0, so it keeps the first error.
    int error = 0;
    try
    {
        Library::FileUtils::CreateDirectories(fullPath);
        // Written whole beside it and then given its name, only while no file has that name: a full disk
        // leaves no part of a file behind (which every later roll-out would keep), and a file that
        // appeared meanwhile is left as it is.
        Platform::TemporaryFile file;
        error = file.Create(fullPath);
        if (error == 0)
            error = file.Write(text);
        if (error == 0)
            error = file.CommitNew();
    }
    catch (const std::exception& e)
    {
        return failed(e.what());
    }
    // Tested before the general error check, which would otherwise report the file that appeared
    // meanwhile as a failure.
    if (error == EEXIST)
    {
        std::cout << "left: a file of that name appeared meanwhile.\n" << std::flush;
        return true;
    }
    if (error != 0)
        return failed(Platform::SystemErrorText(error));
    if (!Library::FileUtils::FileExists(fullPath))
        return failed("the file is not there after it was written");
    std::cout << "ok.\n" << std::flush;
    return true;
}
} // namespace Kernel
} // namespace TS
