// The outside password store (librz.so, named "RZ.dll" in settings): the programs that need a
// connection password ask it for the value of one setting by its name, "<section>.<key>".
//
// The store keeps no secret of its own. A value comes, in this order, from:
//   1. the environment variable KESTRIN_RZ_<NAME>, NAME being the setting name upper-cased with every
//      character other than a letter or a digit made '_' ("connect.user-password" is read from
//      KESTRIN_RZ_CONNECT_USER_PASSWORD);
//   2. the store file: the file that KESTRIN_RZ_FILE names, else "rz.store" beside the host program.
//      It holds lines "<setting name>=<value>"; blank lines and lines starting with '#' are skipped.
//      Its rights must be owner-only: a store file that anyone else may read or write is refused.
// A setting found nowhere has no value (fn_4 answers 0 and fn_1 then answers 8); a failure is fn_4's 0
// with fn_1's code, extended code (an errno value where one applies) and description. Values are never
// logged. The file is read straight into a buffer that is kept out of core files and wiped whole before
// it is released, on every path (a failed read too); no other copy of its content or of a value is made.

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Descriptor.h"
#include "platform/Environment.h"
#include "platform/Files.h"
#include "platform/SecretMemory.h"
#include "platform/SecureWipe.h"

#define RZ_API extern "C" __attribute__((visibility("default")))

namespace
{

// fn_4 answers: a value, or none (fn_1 then tells a setting without a value from a failure).
constexpr int32_t VALUE_GIVEN = 1;
constexpr int32_t NO_VALUE = 0;

// fn_1 codes.
constexpr int32_t CODE_NO_ERROR = 8;
constexpr int32_t CODE_BAD_ARGUMENT = 1;
constexpr int32_t CODE_STORE_UNREADABLE = 2;
constexpr int32_t CODE_STORE_NOT_PROTECTED = 3;
constexpr int32_t CODE_VALUE_TOO_LONG = 4;

constexpr std::size_t DESCRIPTION_LENGTH = 1024;
constexpr std::uint64_t STORE_FILE_LIMIT = 1u << 20;

// The outcome of the calling thread's last fn_4, for fn_1.
struct LastAnswer
{
    int32_t code = CODE_NO_ERROR;
    int32_t extendedCode = 0;
    char description[DESCRIPTION_LENGTH + 1] = {};
};

thread_local LastAnswer t_last;

int32_t Fail(int32_t code, int32_t extendedCode, const std::string& description)
{
    t_last.code = code;
    t_last.extendedCode = extendedCode;
    const std::size_t length = std::min(description.size(), DESCRIPTION_LENGTH);
    std::memcpy(t_last.description, description.data(), length);
    t_last.description[length] = '\0';
    return NO_VALUE;
}

std::string EnvironmentName(std::string_view setting)
{
    std::string name = "KESTRIN_RZ_";
    for (const char c : setting)
    {
        const unsigned char u = static_cast<unsigned char>(c);
        name += std::isalnum(u) != 0 ? static_cast<char>(std::toupper(u)) : '_';
    }
    return name;
}

std::string StoreFilePath(const char* hostProgram)
{
    if (std::optional<std::string> named = Platform::EnvironmentValue("KESTRIN_RZ_FILE");
        named && !named->empty())
    {
        return *named;
    }
    std::string folder = hostProgram != nullptr ? Platform::FolderOf(hostProgram) : std::string();
    return folder.empty() ? std::string("rz.store") : folder + "/rz.store";
}

// The value of the setting in the store file's text (a view into it); nothing when no line names it.
std::optional<std::string_view> ValueInStore(std::string_view text, std::string_view setting)
{
    std::size_t start = 0;
    while (start < text.size())
    {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos)
        {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
        {
            line.remove_suffix(1);
        }
        const std::size_t equals = line.find('=');
        if (line.empty() || line.front() == '#' || equals == std::string_view::npos)
        {
            continue;
        }
        if (line.substr(0, equals) == setting)
        {
            return line.substr(equals + 1);
        }
    }
    return std::nullopt;
}

int32_t Deliver(std::string_view value, char* buffer, uint32_t* size)
{
    if (value.size() + 1 > *size)
    {
        return Fail(CODE_VALUE_TOO_LONG, static_cast<int32_t>(*size), "The value does not fit the buffer");
    }
    std::memcpy(buffer, value.data(), value.size());
    buffer[value.size()] = '\0';
    *size = static_cast<uint32_t>(value.size());
    return VALUE_GIVEN;
}

} // namespace

// The value of one setting: 1 with the value in the buffer (its length through size); 0 when the
// setting has no value or the store failed, which fn_1 tells apart.
RZ_API int32_t fn_4(const char* hostProgram, const char* settingName, const char* /*settingsFile*/,
                    const char* /*section*/, const char* /*key*/, char* buffer, uint32_t* size)
{
    t_last = LastAnswer{};
    if (settingName == nullptr || buffer == nullptr || size == nullptr || *size == 0)
    {
        return Fail(CODE_BAD_ARGUMENT, 0, "Wrong arguments");
    }
    if (std::optional<std::string> value = Platform::EnvironmentValue(EnvironmentName(settingName).c_str()))
    {
        const int32_t answer = Deliver(*value, buffer, size);
        Platform::SecureWipe(*value);
        return answer;
    }
    const std::string path = StoreFilePath(hostProgram);
    // Without its file the store cannot give the value: named as missing, never taken for no value
    // (which would end as a wrong password).
    if (!Platform::FileExists(path))
    {
        return Fail(CODE_STORE_UNREADABLE, ENOENT, "The store file " + path + " is missing");
    }
    bool others = true;
    if (const int error = Platform::OthersMayAccess(path, others); error != 0)
    {
        return Fail(CODE_STORE_UNREADABLE, error,
                    "Cannot read the store file " + path + ": " + std::strerror(error));
    }
    if (others)
    {
        return Fail(CODE_STORE_NOT_PROTECTED, EACCES,
                    "The store file " + path + " may be read or written by others than its owner");
    }
    Platform::SecretMemory text;
    if (const int error = Platform::ReadWholeSecretFile(path, text, STORE_FILE_LIMIT); error != 0)
    {
        return Fail(CODE_STORE_UNREADABLE, error,
                    "Cannot read the store file " + path + ": " + std::strerror(error));
    }
    const std::optional<std::string_view> value = ValueInStore(text.View(), settingName);
    return value ? Deliver(*value, buffer, size) : NO_VALUE;
}

// What the calling thread's last fn_4 ended with: 8 when it had no failure; otherwise its code, with
// the extended code and a description.
RZ_API int32_t fn_1(int32_t* extendedCode, char* description, uint32_t size)
{
    if (extendedCode != nullptr)
    {
        *extendedCode = t_last.extendedCode;
    }
    if (description != nullptr && size != 0)
    {
        const std::size_t length = std::min<std::size_t>(std::strlen(t_last.description), size - 1);
        std::memcpy(description, t_last.description, length);
        description[length] = '\0';
    }
    return t_last.code;
}
