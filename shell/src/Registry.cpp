/*
 * Keeps a registry-like tree in the file system: a key is a folder, and its values are lines of
 * one text file inside it. OpenKeyPath picks the store and root folder, or a parent key's folder,
 * and OpenBelow walks the path from there to a CKey. The typed reads go through Lookup and the
 * typed writes through Write; both load the key's whole values file, and Write then stores it
 * whole again. One process-wide mutex guards the loads, the stores and the store folder override.
 * Failures are posted as warnings to the diagnostics log and answered as false or null.
 */
#include "shell/Registry.h"

#include "Messages.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/LastError.h"
#include "platform/FileHandle.h"
#include "platform/Files.h"
#include "platform/ReplaceFile.h"

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>
#include <vector>

namespace Library::Registry
{
namespace
{
namespace fs = std::filesystem;

constexpr const char* ValuesFile = ".values";
// Room for a text value with its terminating zero, as the system's query gives it.
constexpr std::size_t TextRoom = 260;

// One line of the values file, with name and data already unescaped. The type is written without
// escaping, so it must hold no tab or line break; the callers here pass fixed words such as
// REG_DWORD.
struct Value
{
    std::string type;
    std::string name;
    std::string data;
};

std::mutex& StoreLock()
{
    static std::mutex lock;
    return lock;
}

// Callers hold StoreLock while they use the returned reference, since it gives direct access to
// the shared string.
std::string& StoreOverride()
{
    static std::string folder;
    return folder;
}

// Keeps a field free of raw tabs and line breaks, which separate fields and values in the file.
// The backslash itself must be doubled too: C:\temp is stored as C:\\temp, otherwise its \t would
// come back as a tab.
std::string Escaped(const std::string& text)
{
    std::string out;
    for (const char c : text)
        switch (c)
        {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\0':
            out += "\\0";
            break;
        default:
            out += c;
        }
    return out;
}

std::string Unescaped(const std::string& text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
    {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (text[i] != '\\' || i + 1 == text.size())
        {
            out += text[i];
            continue;
        }
        const char c = text[++i];
        // An unlisted escape gives the character after the backslash, which is also how a doubled
        // backslash becomes a single one.
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == '0' ? '\0' : c;
    }
    return out;
}

// The key's values; false with errno's code in `error` when the file exists but cannot be read.
bool LoadValues(const CKey& key, std::vector<Value>& values, int& error)
{
    values.clear();
    const fs::path path = fs::path(key.Folder()) / ValuesFile;
    Platform::FileHandle file;
    std::string text;
    if (const int failure =
            file.Open(path.string(), Platform::FileAccess::Read, Platform::FileCreation::MustExist))
    {
        // A key whose values file does not exist yet is an empty key and no failure, so the first
        // write to a new key can go on from here.
        std::error_code ec;
        if (!fs::exists(path, ec))
            return true;
        error = failure;
        return false;
    }
    if (const int failure = file.ReadToEnd(text))
    {
        error = failure;
        return false;
    }
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        // The first two raw tabs part type, name and data. In REG_DWORD<tab>Port<tab>80 they stand
        // at 9 and 14, so the name is the 4 characters from 10. A line with fewer than two tabs is
        // skipped, and the next write to the key drops it from the file.
        const auto first = line.find('\t');
        const auto second = first == std::string::npos ? std::string::npos : line.find('\t', first + 1);
        if (second == std::string::npos)
            continue;
        values.push_back({line.substr(0, first), Unescaped(line.substr(first + 1, second - first - 1)),
                          Unescaped(line.substr(second + 1))});
    }
    return true;
}

// Replaces the values file whole; 0 or the errno value of the failed step.
int StoreValues(const CKey& key, const std::vector<Value>& values)
{
    std::string text;
    for (const Value& value : values)
        text += value.type + "\t" + Escaped(value.name) + "\t" + Escaped(value.data) + "\n";
    // The text goes to a temporary file first, and Commit is reached only when both Create and
    // Write gave 0.
    Platform::TemporaryFile file;
    if (const int error = file.Create((fs::path(key.Folder()) / ValuesFile).string()))
        return error;
    if (const int error = file.Write(text))
        return error;
    return file.Commit();
}

// Names are compared exactly, case included; of duplicates the first one wins. The pointer is
// valid only as long as the vector is unchanged.
const Value* Find(const std::vector<Value>& values, const std::string& name)
{
    for (const Value& value : values)
        if (value.name == name)
            return &value;
    return nullptr;
}

// Each part must name one folder directly below the one before. A ".." would climb out, and a part
// starting with '/' would replace the whole path when appended to it.
bool IsPlainPart(const std::string& part)
{
    return !part.empty() && part != "." && part != ".." && part.find('/') == std::string::npos;
}

void ReportPart(bool create, const std::string& part, const std::string& path, int error)
{
    Shell::PostWarning(Syslog::Warning::RegistryCouldNotAffectSubKey, create ? "create unexisting" : "open",
                       part, path, Library::Utils::GetErrorText(error));
}

KeyPtr OpenBelow(const std::string& start, const std::string& path, bool create, bool write, Absent absent)
{
    fs::path folder = start;
    std::size_t from = 0;
    // Walks the parts between backslashes. For A\B, part A ends at 1 and B at 3, then from is 4
    // and the loop stops. The <= lets a trailing backslash yield an empty last part, which is
    // refused like a doubled one. An empty path skips the loop and opens the start folder itself.
    while (!path.empty() && from <= path.size())
    {
        const auto to = std::min(path.find('\\', from), path.size());
        const std::string part = path.substr(from, to - from);
        from = to + 1;
        if (!IsPlainPart(part))
        {
            ReportPart(create, part, path, EINVAL);
            return nullptr;
        }
        folder /= part;
        std::error_code ec;
        if (fs::is_directory(folder, ec))
            continue;
        if (!create)
        {
            // Nothing at all in the part's place is an absent key; anything else there is a fault.
            const bool missing = fs::symlink_status(folder, ec).type() == fs::file_type::not_found;
            if (!missing || absent == Absent::Warn)
                ReportPart(false, part, path, ENOENT);
            return nullptr;
        }
        std::string failed;
        bool made = false;
        if (const int error = Platform::MakeFolders(folder.string(), 0777, failed, made))
        {
            ReportPart(true, part, path, error);
            return nullptr;
        }
    }
    return std::make_unique<CKey>(folder.string(), write);
}

void ReportRead(const std::string& name, const std::string& reason)
{
    Shell::PostWarning(Syslog::Warning::RegistryCouldNotGetKeyValue, name, reason);
}

bool Write(const CKey& key, const std::string& name, const std::string& type, const std::string& data)
{
    // Stands for a key not opened for writing. Otherwise it is overwritten, by LoadValues when it
    // fails or by the result of StoreValues.
    int error = EACCES;
    if (key.Writable())
    {
        // Held across load, change and store: two threads setting different values of one key
        // would otherwise each write back a file without the other's change.
        const std::lock_guard guard(StoreLock());
        std::vector<Value> values;
        if (LoadValues(key, values, error))
        {
            bool replaced = false;
            for (Value& value : values)
                if (value.name == name)
                {
                    value = {type, name, data};
                    replaced = true;
                }
            if (!replaced)
                values.push_back({type, name, data});
            error = StoreValues(key, values);
        }
    }
    if (error == 0)
        return true;
    Shell::PostWarning(Syslog::Warning::RegistryCouldNotSetKeyValue, name, data,
                       Library::Utils::GetErrorText(error));
    return false;
}

// The value of the name, or null after Warning 20.
bool Lookup(const CKey& key, const std::string& name, Value& found)
{
    std::vector<Value> values;
    int error = 0;
    {
        const std::lock_guard guard(StoreLock());
        if (!LoadValues(key, values, error))
        {
            ReportRead(name, Library::Utils::GetErrorText(error));
            return false;
        }
    }
    const Value* value = Find(values, name);
    if (value == nullptr)
    {
        ReportRead(name, Library::Utils::GetErrorText(ENOENT));
        return false;
    }
    // Copied out because the pointer leads into the local vector, which ends with this call.
    found = *value;
    return true;
}
} // namespace

void SetStoreFolder(const std::string& folder)
{
    const std::lock_guard guard(StoreLock());
    StoreOverride() = folder;
}

// The override comes first, then the environment variable, then the folder "registry" beside the
// program. An empty override or variable counts as not set, so SetStoreFolder with an empty text
// brings the later choices back.
std::string StoreFolder()
{
    {
        const std::lock_guard guard(StoreLock());
        if (!StoreOverride().empty())
            return StoreOverride();
    }
    if (const char* folder = std::getenv("KESTRIN_REGISTRY_DIR"); folder != nullptr && folder[0] != '\0')
        return folder;
    return (fs::path(Library::FileUtils::GetModuleDirectory()) / "registry").string();
}

KeyPtr OpenKeyPath(RootKey root, const std::string& path, bool create, bool write, Absent absent)
{
    const char* rootName = root == RootKey::LocalMachine ? "HKEY_LOCAL_MACHINE" : "HKEY_CURRENT_USER";
    const fs::path rootFolder = fs::path(StoreFolder()) / rootName;
    if (create)
    {
        // A root that cannot be made is named by the first part below it that cannot be made.
        std::string failed;
        bool made = false;
        static_cast<void>(Platform::MakeFolders(rootFolder.string(), 0777, failed, made));
    }
    return OpenBelow(rootFolder.string(), path, create, write, absent);
}

KeyPtr OpenKeyPath(const CKey& parent, const std::string& path, bool create, bool write, Absent absent)
{
    return OpenBelow(parent.Folder(), path, create, write, absent);
}

bool ReadDword(const CKey& key, const std::string& name, uint32_t& out)
{
    out = 0;
    Value value;
    if (!Lookup(key, name, value))
        return false;
    if (value.type != "REG_DWORD")
    {
        ReportRead(name, "Wrong data type - not dword");
        return false;
    }
    uint32_t number = 0;
    // Accepts plain decimal digits only, and they must fill the whole data: "12x" stops before its
    // end and 4294967296 is out of range for 32 bits, so both are refused and out stays 0.
    const auto [end, error] =
        std::from_chars(value.data.data(), value.data.data() + value.data.size(), number);
    if (error != std::errc() || end != value.data.data() + value.data.size())
    {
        ReportRead(name, "Wrong data size - not dword");
        return false;
    }
    out = number;
    return true;
}

bool ReadString(const CKey& key, const std::string& name, std::string& out)
{
    out.clear();
    Value value;
    if (!Lookup(key, name, value))
        return false;
    if (value.type != "REG_SZ" && value.type != "REG_EXPAND_SZ" && value.type != "REG_MULTI_SZ")
    {
        ReportRead(name, "Wrong data type - not string");
        return false;
    }
    // The limit counts the whole stored data plus a terminating zero, before the cut below: 259
    // bytes pass, 260 are refused.
    if (value.data.size() + 1 > TextRoom)
    {
        ReportRead(name, Library::Utils::GetErrorText(EOVERFLOW));
        return false;
    }
    // Only the text before the first zero is returned, so a REG_MULTI_SZ value gives just its
    // first string.
    out = value.data.substr(0, value.data.find('\0'));
    return true;
}

bool WriteDword(const CKey& key, const std::string& name, uint32_t value)
{
    return Write(key, name, "REG_DWORD", std::to_string(value));
}

bool WriteExpandString(const CKey& key, const std::string& name, const std::string& text)
{
    return Write(key, name, "REG_EXPAND_SZ", text);
}
} // namespace Library::Registry
