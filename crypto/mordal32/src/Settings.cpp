// The settings record and vInit: the environment, the work and library folders, and the configuration
// file "mordal.cfg" with its defaults.

#include "Internal.h"

#include "platform/Descriptor.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/Program.h"

#include <cstring>

namespace
{
vSettingsRecord g_settings{};
// The icon of the library's dialogs, by its resource name.
const char g_iconName[] = "RaduRudUzod";
const char g_heading[] = "[*Heading*]";

void FromEnvironment(char** field, const char* name)
{
    if (const auto value = Platform::EnvironmentValue(name))
        mordal::ReplaceText(field, value->c_str());
}

// The first place that holds a readable file of the name: the work folder, then the library folder;
// otherwise the name in the work folder.
std::string FindFile(const char* name)
{
    const std::string inWork =
        mordal::JoinPath(mordal::IsEmpty(g_settings.work_dir) ? "" : g_settings.work_dir, name);
    if (Platform::IsReadableFile(inWork))
        return inWork;
    if (!mordal::IsEmpty(g_settings.lib_dir))
    {
        const std::string inLib = mordal::JoinPath(g_settings.lib_dir, name);
        if (Platform::IsReadableFile(inLib))
            return inLib;
    }
    return inWork;
}

// The folder of a seed that no configuration places: the library folder when a setting names it
// (MORDLPATH, or a value the host gave lib_dir), else the folder of the library's own file. Never the
// work folder, which is the folder the process was started in unless a setting says otherwise.
std::string SeedFolder()
{
    const auto named = Platform::EnvironmentValue("MORDLPATH");
    if (!mordal::IsEmpty(g_settings.lib_dir) &&
        ((named && Platform::FolderExists(*named)) || g_settings.lib_dir != Platform::ProgramDirectory()))
        return g_settings.lib_dir;
    const std::string own = Platform::ModuleDirectoryOf(reinterpret_cast<const void*>(&vInit));
    return !own.empty() ? own : mordal::IsEmpty(g_settings.lib_dir) ? "" : g_settings.lib_dir;
}

// The seed file. With a configuration file in use: found as "mordal.cfg" is, otherwise beside it. With
// none: in the seed folder above, even when the work folder holds a seed of an earlier run.
std::string FindSeedFile(bool configured)
{
    constexpr const char* NAME = "randseed.bin";
    if (configured && !mordal::IsEmpty(g_settings.cfg_file))
    {
        const std::string found = FindFile(NAME);
        if (Platform::IsReadableFile(found))
            return found;
        const std::string config = g_settings.cfg_file;
        const std::size_t slash = config.find_last_of('/');
        if (slash != std::string::npos)
            return mordal::JoinPath(config.substr(0, slash + 1), NAME);
    }
    // Without a folder of its own the library keeps no seed at all rather than one in the start folder.
    const std::string folder = SeedFolder();
    return folder.empty() ? std::string() : mordal::JoinPath(folder, NAME);
}

// ON sets the flag, OFF clears it, anything else is a parse error.
int SwitchFlag(const char* value, int flag)
{
    if (vStrNICmp(value, "ON", 3) == 0)
        g_settings.flags |= flag;
    else if (vStrNICmp(value, "OFF", 4) == 0)
        g_settings.flags &= ~flag;
    else
        return -1;
    return 0;
}

int ConfigEntry(long, const char* key, const char* value, void*)
{
    if (key == vCfgHeading)
        return 1; // the first heading ends the library's part of the file
    struct Key
    {
        const char* name;
        char** field;
        bool onlyWhenEmpty;
    };
    const Key texts[] = {
        {"PUBRING", &g_settings.pubring, false},
        {"SECRING", &g_settings.secring, false},
        {"MYNAME", &g_settings.myname, true},
        {"DB_USERNAME", &g_settings.db_username, true},
        {"DB_USERPASSWORD", &g_settings.db_userpassword, true},
    };
    for (const Key& k : texts)
        if (vStrNICmp(key, k.name, std::strlen(k.name) + 1) == 0)
        {
            if (!k.onlyWhenEmpty || mordal::IsEmpty(*k.field))
                mordal::ReplaceText(k.field, value);
            return 0;
        }
    if (vStrNICmp(key, "COMPRESS", 9) == 0)
        return SwitchFlag(value, V_FLAG_COMPRESS);
    if (vStrNICmp(key, "ARMOR", 6) == 0)
        return SwitchFlag(value, V_FLAG_ARMOR);
    return 0;
}

// Reads the configuration file; 0, or the result of a parse error (after its message).
vResult ReadConfiguration(bool& opened)
{
    opened = false;
    vStream* stream = vFileStream(g_settings.cfg_file);
    if (stream == nullptr)
        return V_NO_MEMORY;
    stream->rewind_read(stream);
    if (mordal::IoError() != 0)
    {
        stream->close(stream);
        return V_OK;
    }
    opened = true;
    char line[256];
    char key[64];
    char value[256];
    const int parsed = vParseCfg(stream, line, sizeof line, key, sizeof key, value, sizeof value, ConfigEntry,
                                 nullptr, '=', '#', 0, 0, 0, 0, 0, 0, 0, '[', ']');
    stream->close(stream);
    mordal::Wipe(line, sizeof line);
    mordal::Wipe(value, sizeof value);
    if (parsed >= 0)
        return V_OK;
    const vResult shown = mordal::ShowMessage(1, "Error", "Wrong configuration file %s", g_settings.cfg_file);
    return shown >= 16 ? shown : V_BAD_ARGUMENT;
}

void ApplyDefaults(bool configured)
{
    if (mordal::IsEmpty(g_settings.pubring))
        mordal::ReplaceText(&g_settings.pubring, "a:\\pubring.txk");
    if (mordal::IsEmpty(g_settings.secring))
        mordal::ReplaceText(&g_settings.secring, "a:\\secring.txk");
    if (mordal::IsEmpty(g_settings.seed_file))
        mordal::ReplaceText(&g_settings.seed_file, FindSeedFile(configured).c_str());
}
} // namespace

extern "C"
{

    vSettingsRecord* vSettings = &g_settings;
    FILE* vStdOut = stdout;
    FILE* vStdErr = stderr;
    void* vInstance = nullptr;
    void* vIcon = nullptr;
    const char* vCfgHeading = g_heading;
    int vTrace = 100;
    int vCommonTrace = 2;
    int vGMT = 0;

    vResult vInit(void* instance, void*)
    {
        if (const vResult result = vInitContext(); result != V_OK)
            return result;
        if (vIcon == nullptr)
        {
            if (vInstance == nullptr)
                vInstance = instance;
            vIcon = const_cast<char*>(g_iconName);
        }
        FromEnvironment(&g_settings.pubring, "PUBRING");
        FromEnvironment(&g_settings.secring, "SECRING");
        FromEnvironment(&g_settings.myname, "MYNAME");
        if (mordal::IsEmpty(g_settings.work_dir))
            mordal::ReplaceText(&g_settings.work_dir, Platform::CurrentFolder().c_str());
        if (mordal::IsEmpty(g_settings.lib_dir))
        {
            const auto path = Platform::EnvironmentValue("MORDLPATH");
            const std::string folder =
                path && Platform::FolderExists(*path) ? *path : Platform::ProgramDirectory();
            mordal::ReplaceText(&g_settings.lib_dir, folder.c_str());
        }
        if (mordal::IsEmpty(g_settings.cfg_file))
            mordal::ReplaceText(&g_settings.cfg_file, FindFile("mordal.cfg").c_str());
        bool opened = false;
        const vResult result = ReadConfiguration(opened);
        if (result != V_OK)
            return result;
        ApplyDefaults(opened);
        return V_OK;
    }

} // extern "C"

namespace mordal
{
std::string JoinPath(const std::string& folder, const char* name)
{
    if (folder.empty())
        return name;
    if (folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}
} // namespace mordal
