#pragma once
// Settings reader of the client library: reads a file of [section] headers and key = value lines once,
// at construction, and answers look-ups by section and key without regard to ASCII case.
//
// Rules of this reader (they differ from the gateway's own ini functions):
// - ";" or "#" anywhere in a value ends the value; there is no quoting or escaping;
// - lines whose first non-blank character is ";" or "#" are comments;
// - blanks (space, tab, CR) around section names, keys and values are dropped, so CR LF files read
//   like LF files;
// - a key may occur several times in a section; look-ups answer its first value;
// - lines without "=" (or with "=" first) and headers without "]" are ignored; a byte-order mark is
//   not skipped, so a first header preceded by one is not a header;
// - a missing file gives an empty reader; a read error inside the file throws std::runtime_error.
//
// The library lives in one process with another reader of the same name, so these classes are kept in
// an inner namespace of their own (distinct symbols) and are never exported from the shared library.

#include "common/RangedValue.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#pragma GCC visibility push(hidden)

namespace libv
{
inline namespace zel_internal
{

class Ini;

// Fills ini's sections from its file. Throws std::runtime_error on a read error inside the file.
void ReadIni(Ini& ini);

// Removes every character of `set` from the end of `text`, then from its start.
void trim(std::string& text, const char* set);

class Ini
{
public:
    using Entries = std::multimap<std::string, std::string>;
    using Sections = std::map<std::string, Entries>;

    // A read-only view of one section. It holds a shared copy of the whole reader, so it stays valid
    // after the reader it was made from is gone.
    class Section
    {
    public:
        Section(const Ini& ini, const char* name);
        Section(const Ini& ini, const std::string& name);

        std::string getKey(const char* key) const;
        std::string getKey(const char* key, const std::string& defaultValue) const;
        bool getKeyAsBool(const char* key, bool defaultValue) const;
        uint32_t getKeyAsInt(const char* key, int32_t defaultValue) const;
        const std::string& getFile() const;

    private:
        std::shared_ptr<const Ini> ini;
        std::string name;
    };

    explicit Ini(const std::string& path);
    explicit Ini(const char* path);

    // The first value of the key, or an empty text.
    std::string getString(const char* section, const char* key) const;
    // The value when it is not empty, else the default.
    std::string getString(const char* section, const char* key, const char* defaultValue) const;
    void getString(const char* section, const char* key, const char* defaultValue, std::string& out) const;
    // The value read as atoi reads it (white space, sign, digits; clamped to the signed 32-bit range),
    // answered as unsigned 32 bits, so "-1" gives 4294967295; the default for an absent or empty value.
    uint32_t getInt(const char* section, const char* key, int32_t defaultValue) const;
    // The value as a whole number within the range (common::ReadRanged); the default for an absent or
    // empty value. A value outside the range, or no number, gives nullopt and, in `message`, the text
    // naming the file, section, key and range.
    std::optional<int64_t> getRanged(const char* section, const char* key, int64_t defaultValue,
                                     common::Range range, std::string& message) const;
    // true for exactly "1", false for exactly "0", the default for anything else.
    bool getBool(const char* section, const char* key, bool defaultValue) const;
    // Appends the section's keys (lower-cased, ordered, a repeated key as often as it occurs).
    void getKeys(const char* section, std::vector<std::string>& out) const;
    // Appends every section name (lower-cased, ascending).
    void getSections(std::vector<std::string>& out) const;
    // Reads the file again and adds the section's entries with their keys as written. Into a map the
    // first occurrence of a key wins and keys already present keep their values.
    void getSection(const char* section, std::map<std::string, std::string>& out) const;
    void getSection(const char* section, std::multimap<std::string, std::string>& out) const;

    const std::string& getFile() const { return file; }

    // ASCII A-Z to a-z; every other byte unchanged.
    static void ToLowerCase(std::string& text);
    static std::string ToLowerCase(const char* text);

private:
    friend void ReadIni(Ini& ini);
    Ini(const std::string& path, bool lowerKeys);
    const std::string* find(const char* section, const char* key) const;

    std::string file;
    bool lower_keys = true;
    Sections sections;
};

} // namespace zel_internal
} // namespace libv

#pragma GCC visibility pop
