// Small text helpers: case-insensitive compares, splitting words, finding arguments, and times.

#include "Internal.h"

#include "platform/Clock.h"

#include <cctype>
#include <cstring>

namespace
{
// The unsigned parameter matters: toupper is undefined for negative values other than EOF, which a
// plain char above 127 could give.
int Upper(unsigned char c)
{
    return std::toupper(c);
}

int Sign(int d)
{
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The entry starts with word (case-insensitive); with whole, it equals word in length too.
bool Matches(const char* entry, const char* word, bool whole)
{
    const std::size_t n = std::strlen(word);
    // An empty word matches every entry unless whole is asked. The comparison stops at the entry's
    // zero byte, so a shorter entry is not read past its end.
    if (vStrNICmp(entry, word, n) != 0 || std::strlen(entry) < n)
        return false;
    return !whole || entry[n] == '\0';
}
} // namespace

extern "C"
{

    int vStrNICmp(const char* a, const char* b, size_t n)
    {
        for (size_t i = 0; i < n; ++i)
        {
            const int d = Upper(static_cast<unsigned char>(a[i])) - Upper(static_cast<unsigned char>(b[i]));
            if (d != 0)
                return Sign(d);
            if (a[i] == '\0')
                return 0;
        }
        return 0;
    }

    // Zero bytes do not end this comparison, unlike vStrNICmp; both blocks must hold n bytes.
    int vMemICmp(const void* a, const void* b, size_t n)
    {
        const auto* x = static_cast<const unsigned char*>(a);
        const auto* y = static_cast<const unsigned char*>(b);
        for (size_t i = 0; i < n; ++i)
            if (const int d = Upper(x[i]) - Upper(y[i]); d != 0)
                return Sign(d);
        return 0;
    }

    // With a null argv the words are only counted and the text stays as it is, so a first call can
    // size the array: count + 1 pointers, the last one null. The second call cuts the text itself,
    // and its pointers lead into it: "a  b" gives "a", "b" and 2.
    int vMakeArgV(int* count_out, char** argv, char* text)
    {
        int count = 0;
        char* p = text;
        while (p != nullptr && *p != '\0')
        {
            while (IsBlank(*p))
            {
                if (argv != nullptr)
                    *p = '\0';
                ++p;
            }
            if (*p == '\0')
                break;
            if (argv != nullptr)
                argv[count] = p;
            ++count;
            while (*p != '\0' && !IsBlank(*p))
                ++p;
        }
        if (argv != nullptr)
            argv[count] = nullptr;
        if (count_out != nullptr)
            *count_out = count;
        return count;
    }

    // Flag 2 asks for the whole entry to match, and flag 1 takes the match out of argv. For the
    // word "-o" both "-ofile" and "-o" followed by "file" give "file".
    char* vArgument(char** argv, const char* word, int flags)
    {
        if (argv == nullptr || word == nullptr)
            return nullptr;
        const std::size_t n = std::strlen(word);
        for (int i = 0; argv[i] != nullptr; ++i)
        {
            if (!Matches(argv[i], word, (flags & 2) != 0))
                continue;
            char* value = argv[i] + n;
            int taken = 1;
            if (*value == '\0' && n != 0 && (flags & 2) == 0)
            {
                value = argv[i + 1];
                // A word standing last has no value and gives null, just as no match does; only
                // its own entry is then removed.
                taken = value != nullptr ? 2 : 1;
            }
            if (flags & 1)
            {
                int j = i;
                // Only the pointers move down, so the returned value stays valid after the
                // removal.
                while (argv[j + taken] != nullptr)
                {
                    argv[j] = argv[j + taken];
                    ++j;
                }
                argv[j] = nullptr;
            }
            return value;
        }
        return nullptr;
    }

    // Does the work of vArgument on one unsplit string and answers 1 when the word was found. No
    // size is passed for out, so it must have room for the value and its terminator.
    int ArgStr(char* out, char* text, const char* word, int flags)
    {
        if (text == nullptr || word == nullptr)
            return 0;
        const std::size_t n = std::strlen(word);
        char* p = text;
        while (*p != '\0')
        {
            while (IsBlank(*p))
                ++p;
            if (*p == '\0')
                break;
            char* start = p;
            while (*p != '\0' && !IsBlank(*p))
                ++p;
            const std::size_t length = static_cast<std::size_t>(p - start);
            const bool whole = (flags & 2) != 0;
            if (length < n || vStrNICmp(start, word, n) != 0 || (whole && length != n))
                continue;
            const char* value = start + n;
            std::size_t valueLength = length - n;
            char* end = p;
            if (valueLength == 0 && n != 0 && !whole)
            {
                char* q = p;
                while (IsBlank(*q))
                    ++q;
                value = q;
                while (*q != '\0' && !IsBlank(*q))
                    ++q;
                valueLength = static_cast<std::size_t>(q - value);
                end = q;
            }
            // The value is copied out first, since the removal below moves later text over it.
            if (out != nullptr)
            {
                std::memmove(out, value, valueLength);
                out[valueLength] = '\0';
            }
            if (flags & 1)
            {
                // The blanks after the value go too: taking "-x" out of "a -x 5 b" puts "5" in out
                // and leaves "a b".
                while (IsBlank(*end))
                    ++end;
                std::memmove(start, end, std::strlen(end) + 1);
            }
            return 1;
        }
        return 0;
    }

    // Returns the full year, or 0 with the outputs untouched when the time cannot be converted.
    // The tm fields count years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
    int vDateTime(int64_t time, int* year, int* month, int* day, int* hour, int* minute, int* second)
    {
        std::tm parts{};
        if (!Platform::ToLocalTime(time, parts))
            return 0;
        if (year != nullptr)
            *year = parts.tm_year + 1900;
        if (month != nullptr)
            *month = parts.tm_mon + 1;
        if (day != nullptr)
            *day = parts.tm_mday;
        if (hour != nullptr)
            *hour = parts.tm_hour;
        if (minute != nullptr)
            *minute = parts.tm_min;
        if (second != nullptr)
            *second = parts.tm_sec;
        return parts.tm_year + 1900;
    }

    int64_t vTimeNow(int64_t* out)
    {
        const int64_t now = Platform::WallClockNow().seconds;
        if (out != nullptr)
            *out = now;
        return now;
    }

} // extern "C"
