/*
 * Scans text by a format in the manner of sscanf, but returns a status instead of a count of
 * stored fields. Scan makes private copies of both strings; Walk then pairs each conversion with
 * the next destination argument, Field finds where the field ends and Store converts and writes
 * it. Literal characters in the format are not matched against the text: only the one right after
 * a type letter matters, as the field's delimiter.
 */
#include "runtime/Scan.h"

#include "runtime/Alloc.h"
#include "runtime/Log.h"

#include <algorithm>
#include <clocale>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

namespace
{
constexpr const char* TypeLetters = "cCsSdhf";
constexpr const char* Blanks = " \t\n\r";

struct Conversion
{
    std::size_t width = 0;
    bool precision = false;
    char type = 0;              // 0: the format ended before a type letter
    char delimiter = 0;         // 0: none
    const char* next = nullptr; // where the format goes on: the character after the type
};

// Reads the conversion whose '%' is at `percent`.
Conversion ReadConversion(const char* percent)
{
    // For "%5.2f;%d" this gives width 5, precision true, type 'f', delimiter ';' and next at
    // ";%d". Other characters before the type letter are passed over, so "%lf" reads as 'f'.
    Conversion c;
    const char* p = percent + 1;
    const char* stop = std::strpbrk(p, ".cCsSdhf");
    // A negative number, as in "%-5s", becomes 0, which means no width.
    c.width = static_cast<std::size_t>(std::max(0, std::atoi(p)));
    if (stop == nullptr)
        return c;
    const char* type = std::strpbrk(stop, TypeLetters);
    c.precision =
        std::memchr(stop, '.',
                    static_cast<std::size_t>((type != nullptr ? type : stop + std::strlen(stop)) - stop)) !=
        nullptr;
    if (type == nullptr)
        return c;
    c.type = *type;
    c.next = type + 1;
    // In "%d%s" the percent sign opens the next conversion, so there is no delimiter; in "%d%%" a
    // literal percent sign ends the field.
    if (type[1] == '%')
        c.delimiter = type[2] == '%' ? '%' : 0;
    else
        c.delimiter = type[1];
    return c;
}

// The double of a field; with a precision the text is cut at its first decimal separator.
double ToDouble(char* field, bool precision)
{
    if (precision)
    {
        const char* separator = std::localeconv()->decimal_point;
        char* cut = separator != nullptr && *separator != '\0' ? std::strchr(field, *separator) : nullptr;
        // The cut stays in the private copy. It falls inside the field Store has just terminated,
        // so the text still to be scanned is not touched.
        if (cut != nullptr)
            *cut = '\0';
    }
    return std::atof(field);
}

struct Scanner
{
    bool bounded;
    // Held by pointer so that each va_arg advances the caller's own list, on which va_end is later
    // called.
    va_list* args;
    int result = libv::ScanDone;

    // Stores the field [begin, end) of the (private, writable) text; false when it did not fit.
    bool Store(const Conversion& c, void* destination, std::size_t capacity, char* begin, char* end)
    {
        // end may point at the first character of the next field, so it must be put back: "12ab"
        // with "%2d%s" stores 12, and the scan then goes on at 'a'.
        const char saved = *end;
        *end = '\0';
        bool stored = true;
        switch (c.type)
        {
        case 'c':
        case 'C':
            *static_cast<char*>(destination) = *begin;
            break;
        case 's':
        case 'S':
        {
            std::size_t length = static_cast<std::size_t>(end - begin);
            // A delimited field can be longer than its width: "%3s;" on "abcdef;x" stores "abc"
            // and goes on at "x".
            if (c.width != 0 && length > c.width)
                length = c.width;
            // The terminator needs a place too: a capacity of 4 takes "abc" but refuses "abcd",
            // leaving the destination unwritten.
            if (bounded && length >= capacity)
            {
                stored = false;
                break;
            }
            std::memcpy(destination, begin, length);
            static_cast<char*>(destination)[length] = '\0';
            break;
        }
        case 'd':
            *static_cast<int32_t*>(destination) = std::atoi(begin);
            break;
        case 'h':
            *static_cast<int16_t*>(destination) = static_cast<int16_t>(std::atoi(begin) & 0xFFFF);
            break;
        case 'f':
            *static_cast<double*>(destination) = ToDouble(begin, c.precision);
            break;
        default:
            break;
        }
        *end = saved;
        return stored;
    }

    // Converts one field; the rest of the text, or null when the scan ends.
    char* Field(const Conversion& c, void* destination, std::size_t capacity, char* text)
    {
        char* rest = nullptr;
        char* end = nullptr;
        if (c.delimiter != 0)
        {
            // Leading blanks are skipped before the search, so a blank delimiter does not match
            // ahead of the field: "%d %d" on "  7 8" gives 7 and 8.
            text += std::strspn(text, Blanks);
            if (char* found = std::strchr(text, c.delimiter))
            {
                end = found;
                rest = found + 1;
            }
        }
        if (end == nullptr)
        {
            const std::size_t length = std::strlen(text);
            // With neither width nor delimiter the field is all the remaining text.
            end = text + (c.width != 0 && c.width <= length ? c.width : length);
            // Without a delimiter the text goes on after the field; a missing delimiter ends the scan.
            rest = c.delimiter == 0 ? end : nullptr;
        }
        if (!Store(c, destination, capacity, text, end))
        {
            result = libv::ScanFieldTooLong;
            return nullptr;
        }
        return rest;
    }

    // Stops when the text or the format runs out. Destinations not reached keep their old values
    // and the result stays ScanDone: "%d,%d" on "5" stores only the first number.
    void Walk(char* text, const char* format)
    {
        while (text != nullptr && *text != '\0' && *format != '\0')
        {
            const char* percent = std::strchr(format, '%');
            if (percent == nullptr)
                return;
            const Conversion c = ReadConversion(percent);
            void* destination = va_arg(*args, void*);
            std::size_t capacity = 0;
            // The capacity is read even for a null destination, to keep the arguments in step. A
            // null destination uses up no text, so the next conversion reads the same place.
            if (bounded && (c.type == 's' || c.type == 'S'))
                capacity = va_arg(*args, std::size_t);
            if (c.type == 0)
                return;
            if (destination != nullptr)
                text = Field(c, destination, capacity, text);
            format = c.next;
        }
    }
};

int Scan(bool bounded, const char* text, const char* format, va_list* args)
{
    // Declared outside the try so that both copies are released after an exception as well.
    void* textCopy = nullptr;
    void* formatCopy = nullptr;
    int result = libv::ScanDone;
    try
    {
        if (text != nullptr && format != nullptr)
        {
            textCopy = jdalloc(std::strlen(text) + 1, __FILE__, __LINE__, true);
            std::strcpy(static_cast<char*>(textCopy), text);
            formatCopy = jdalloc(std::strlen(format) + 1, __FILE__, __LINE__, true);
            std::strcpy(static_cast<char*>(formatCopy), format);
            Scanner scanner{bounded, args};
            scanner.Walk(static_cast<char*>(textCopy), static_cast<const char*>(formatCopy));
            result = scanner.result;
        }
    }
    catch (const std::exception& e)
    {
        error("pcsscanf: %s", e.what());
        result = libv::ScanRaised;
    }
    jdfree(&textCopy);
    jdfree(&formatCopy);
    return result;
}
} // namespace

extern "C"
{
    int pcsscanf(const char* text, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const int result = Scan(false, text, format, &args);
        va_end(args);
        return result;
    }

    // Each %s or %S takes a pointer and then a std::size_t capacity; other types take the pointer
    // alone, as in pcsscanf_s(text, "%s,%d", name, sizeof name, &number).
    int pcsscanf_s(const char* text, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        const int result = Scan(true, text, format, &args);
        va_end(args);
        return result;
    }
}
