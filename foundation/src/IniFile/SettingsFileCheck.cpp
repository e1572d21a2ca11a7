/*
 * Finds out why a settings file cannot be used and returns the reason as the rest of a sentence
 * about the file, or an empty string when none of the checks objects. The checks run from size and
 * reading to the content.
 */
#include "foundation/IniFile/SettingsFileCheck.h"

#include "common/SettingsFileLimit.h"
#include "platform/Files.h"
#include "platform/SystemText.h"

#include <cerrno>
#include <cstdint>
#include <string_view>

namespace Library::Ini
{
namespace
{
// The byte-order marks of UTF-16 (and of UTF-32, whose little-endian mark begins like UTF-16's).
struct Mark
{
    std::string_view bytes;
    // The same bytes in hex, as the message prints them.
    const char* shown;
};
constexpr Mark Utf16Marks[] = {{"\xFF\xFE", "ff fe"}, {"\xFE\xFF", "fe ff"}};
} // namespace

std::string DescribeUnusableSettingsFile(const std::string& path)
{
    std::string text;
    const int error = Platform::ReadWholeFile(path, text, common::SettingsFileLimit);
    if (error == EFBIG)
    {
        std::uint64_t size = 0;
        Platform::FileSize(path, size);
        return "holds " + std::to_string(size) + " bytes, more than the " +
               std::to_string(common::SettingsFileLimit) + " a settings file may hold";
    }
    if (error != 0)
        return "cannot be read: " + Platform::SystemErrorText(error);
    // The marks are tested before the zero byte because UTF-16 text usually holds zeros as well:
    // ff fe 41 00 would otherwise be reported as a zero byte at offset 3.
    for (const Mark& mark : Utf16Marks)
        if (text.starts_with(mark.bytes))
            return std::string("is UTF-16 text (it begins with the bytes ") + mark.shown +
                   "): save it as Windows-1251 or UTF-8 text";
    if (const std::size_t zero = text.find('\0'); zero != std::string::npos)
        return "is no text: it holds a zero byte at offset " + std::to_string(zero);
    return {};
}
} // namespace Library::Ini
