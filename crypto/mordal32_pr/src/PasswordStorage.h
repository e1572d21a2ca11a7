#pragma once
// One fetch of a setting's password from the outside password store "RZ.dll" (librz.so), which is
// looked for beside the host program only. The store module, once loaded, stays loaded.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>

namespace mordal32_pr
{

// An exception with a message text.
class Exception : public std::exception
{
public:
    explicit Exception(std::string message) : message_(std::move(message)) {}
    const char* what() const noexcept override { return message_.c_str(); }
    const std::string& message() const noexcept { return message_; }

private:
    std::string message_;
};

class PasswordStorage
{
public:
    // The store could not be loaded, or lacks fn_1 or fn_4; the text is the system's reason.
    class LoadLibraryException : public Exception
    {
    public:
        using Exception::Exception;
    };
    // The store answered with a failure.
    class PasswordException : public Exception
    {
    public:
        using Exception::Exception;
    };

    // Fetches the setting "<section>.<key>" of the settings file into output (cut to size - 1 and
    // terminated); a setting without a value leaves output unchanged. The store is looked for in the
    // program's folder, or in programDirectory when one is given. Throws the two exceptions above.
    PasswordStorage(const std::string& settingsFile, const std::string& section, const std::string& key,
                    char* output, std::size_t size, const std::string& programDirectory = {});
    virtual ~PasswordStorage() = default;
    PasswordStorage(const PasswordStorage&) = delete;
    PasswordStorage& operator=(const PasswordStorage&) = delete;

private:
    using Fn1 = int32_t (*)(int32_t* extendedCode, char* description, uint32_t size);
    using Fn4 = int32_t (*)(const char* hostProgram, const char* settingName, const char* settingsFile,
                            const char* section, const char* key, char* buffer, uint32_t* size);

    void Load(const std::string& programDirectory);
    void Fetch();

    std::string settingsFile_;
    std::string section_;
    std::string key_;
    void* module_ = nullptr;
    Fn1 fn1_ = nullptr;
    Fn4 fn4_ = nullptr;
    char* output_;
    std::size_t size_;
};

// The store's module path: the name as it is when absolute (two backslashes or a slash at its start, or
// a colon as its second character), else joined to the folder.
std::string StoreModulePath(const std::string& name, const std::string& folder);

} // namespace mordal32_pr
