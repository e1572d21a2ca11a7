// The password fetch from the outside store: load it beside the program, ask fn_4, and on "no value"
// ask fn_1 whether that was a failure.

#include "PasswordStorage.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/ModuleLoader.h"
#include "platform/Program.h"
#include "platform/SecureWipe.h"
#include "platform/SystemText.h"

namespace mordal32_pr
{
namespace
{

// Fetches one password from a separately loaded store module, entirely within the constructor of
// PasswordStorage. Load resolves the module and its two functions, then Fetch calls fn_4 and, if
// that yields 0, fn_1 for the reason. Failures leave as exceptions, so a constructed object means
// that either a value was delivered or the setting has none.
constexpr const char* STORE_MODULE = "RZ.dll";
constexpr std::size_t HOST_PATH_LENGTH = 511;
constexpr std::size_t REASON_LENGTH = 511;
constexpr uint32_t VALUE_BUFFER_SIZE = 1024;
constexpr uint32_t DESCRIPTION_SIZE = 1025;
// The code from fn_1 that Fetch takes as "no failure", ending quietly with the output untouched.
constexpr int32_t NO_ERROR_CODE = 8;

std::string Cut(std::string text, std::size_t length)
{
    if (text.size() > length)
    {
        text.resize(length);
    }
    return text;
}

} // namespace

std::string StoreModulePath(const std::string& name, const std::string& folder)
{
    const bool absolute =
        name.rfind("\\\\", 0) == 0 || name.rfind('/', 0) == 0 || (name.size() > 1 && name[1] == ':');
    if (absolute || folder.empty())
    {
        return name;
    }
    // For example, "RZ.dll" with the folder "/opt/app" gives "/opt/app/RZ.dll".
    return folder + "/" + name;
}

PasswordStorage::PasswordStorage(const std::string& settingsFile, const std::string& section,
                                 const std::string& key, char* output, std::size_t size,
                                 const std::string& programDirectory)
    : settingsFile_(settingsFile), section_(section), key_(key), output_(output), size_(size)
{
    // Load must precede Fetch, which calls through the pointers that Load sets. The output buffer
    // stays the caller's and is not used after construction.
    Load(programDirectory.empty() ? Platform::ProgramDirectory() : programDirectory);
    Fetch();
}

void PasswordStorage::Load(const std::string& programDirectory)
{
    const std::string path = StoreModulePath(STORE_MODULE, programDirectory);
    const Platform::ModuleLoader loader(programDirectory);
    const Platform::LoadResult loaded = loader.Load(path);
    if (loaded.status != Platform::LoadStatus::Loaded)
    {
        const std::string reason = loaded.status == Platform::LoadStatus::NotFound
                                       ? loaded.path + ": " + Platform::SystemErrorText(ENOENT)
                                       : loaded.errorText;
        throw LoadLibraryException(Cut(reason, REASON_LENGTH));
    }
    module_ = loaded.handle;
    fn1_ = reinterpret_cast<Fn1>(Platform::FindSymbol(module_, "fn_1"));
    fn4_ = reinterpret_cast<Fn4>(Platform::FindSymbol(module_, "fn_4"));
    // Both functions are required up front, though fn_1 is called only after a 0 from fn_4. If
    // both are missing, fn_1 is the one named.
    if (fn1_ == nullptr || fn4_ == nullptr)
    {
        throw LoadLibraryException(Cut(
            loaded.path + ": " + (fn1_ == nullptr ? "fn_1" : "fn_4") + ": undefined symbol", REASON_LENGTH));
    }
}

void PasswordStorage::Fetch()
{
    const std::string setting = section_ + "." + key_;
    const std::string host = Cut(Platform::ProgramPath(), HOST_PATH_LENGTH);
    char value[VALUE_BUFFER_SIZE] = {};
    // Passes the buffer's capacity in; the length used below comes from strlen and not from this
    // variable.
    uint32_t valueSize = VALUE_BUFFER_SIZE;
    const int32_t result = fn4_(host.c_str(), setting.c_str(), settingsFile_.c_str(), section_.c_str(),
                                key_.c_str(), value, &valueSize);
    if (result == 1 || result == 2)
    {
        if (output_ != nullptr && size_ != 0)
        {
            // Forces an end so that strlen stays inside the buffer. With size 8 and a value of 12
            // characters, 7 are copied and the terminator lands at index 7.
            value[VALUE_BUFFER_SIZE - 1] = '\0';
            const std::size_t length = std::min(std::strlen(value), size_ - 1);
            std::memcpy(output_, value, length);
            output_[length] = '\0';
        }
        Platform::SecureWipe(value, sizeof value);
        return;
    }
    // Wiped before the result is judged, so the exceptions below do not leave a value on the
    // stack.
    Platform::SecureWipe(value, sizeof value);
    if (result != 0)
    {
        throw PasswordException("Unknown result from fn_4()");
    }
    int32_t extendedCode = 0;
    char description[DESCRIPTION_SIZE] = {};
    const int32_t code = fn1_(&extendedCode, description, DESCRIPTION_SIZE);
    if (code == NO_ERROR_CODE)
    {
        return;
    }
    description[DESCRIPTION_SIZE - 1] = '\0';
    char text[2048];
    std::snprintf(text, sizeof text,
                  "Could not get value of setting [%s] from RZ <ec=%d><ext_ec=%d><desc=%s>", setting.c_str(),
                  code, extendedCode, description);
    throw PasswordException(text);
}

} // namespace mordal32_pr
