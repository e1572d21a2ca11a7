#pragma once
// Reader and writer of Windows ini files (CRLF or LF line ends, Windows-1251 texts) with the rules of
// the Windows private-profile functions:
// - every call reads the file again, so a change made by another process is seen by the next call;
// - section and key names are compared without regard to case, blanks around them are ignored;
// - blanks around a value are dropped, and one pair of matching quotes (' or ") around it is removed
//   when it is read as a single value; section reads give the value without that removal;
// - lines whose first non-blank character is ';' are comments; lines before the first section belong
//   to no section; of duplicated sections and keys the first counts;
// - a line without '=' is listed by section reads (with an empty value) but is no value for GetString;
// - writes edit the file in place, keeping every other line and the file's line ends, and replace the
//   whole file at once (temporary file and rename); a missing file is created, a missing folder is not.
// A missing file, section or key is not an error: reads give their defaults or empty lists.

#include "foundation/Utils/NullableValue.h"

#include "common/RangedValue.h"

#include "platform/FileHandle.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Library::Ini
{

class CIniFile
{
public:
    using KeyValue = std::pair<std::string, std::string>;
    using KeyValues = std::vector<KeyValue>;
    using Visitor = std::function<void(const std::string& key, const std::string& value)>;
    using Predicate = std::function<bool(const std::string& key, const std::string& value)>;
    // Answers a replacement for a value read by GetIntChecked, or null to keep it.
    using Validator = std::function<Utils::CNullableValue<uint32_t>(uint32_t value)>;
    // The pause between two tries of WaitForAccess.
    using Pause = std::function<void(uint32_t milliseconds)>;
    // A pause between two tries of WaitForAccess that ends early at a stop: true when the stop came.
    using StopWait = std::function<bool(uint32_t milliseconds)>;

    // A relative name is resolved against the program's folder. No file is opened here.
    explicit CIniFile(const std::string& fileName, bool exclusiveAccess = false);
    virtual ~CIniFile();
    CIniFile(const CIniFile&) = delete;
    CIniFile& operator=(const CIniFile&) = delete;

    // The resolved file name.
    const std::string& Path() const noexcept { return m_path; }

    // Reads -------------------------------------------------------------------------------------------

    // The value, cut at its first zero byte; the default (without its trailing blanks) when the file,
    // section or key is missing.
    std::string GetString(const std::string& section, const std::string& key,
                          const std::string& defaultValue) const;
    // The value read as an integer the way Windows reads one: an optional sign, then decimal digits, or
    // "0x" hexadecimal, "0o" octal or "0b" binary digits, up to the first other character ("12ab" gives
    // 12, "abc" 0, "-3" 0xFFFFFFFD, "0x1F" 31), wrapping modulo 2^32. A missing or empty value gives
    // the default.
    uint32_t GetInt(const std::string& section, const std::string& key, int defaultValue) const;
    // GetInt with the default as 0 or 1; true when the result is not 0.
    bool GetBool(const std::string& section, const std::string& key, bool defaultValue) const;
    // The value as a signed decimal number (leading digits; none gives 0); an empty value gives the
    // default. Throws std::out_of_range, whose text is the value, when it does not fit (the largest
    // value itself counts as an overflow).
    int64_t GetInt64(const std::string& section, const std::string& key, int64_t defaultValue) const;
    // GetInt, passed through the validator; a replacement that differs from the value is answered and,
    // when `log` is set, reported as Warning 22 SettingValueOverriden.
    uint32_t GetIntChecked(const std::string& section, const std::string& key, int defaultValue,
                           const Validator& validator, bool log) const;
    // The value as a whole number within the range (common::ReadRanged: decimal digits, what follows a
    // blank, ';' or '#' after them unread); the default for a missing or empty value. A value outside
    // the range, or no number, gives nullopt and, in `message`, the text naming the file, section, key
    // and range.
    std::optional<int64_t> GetRanged(const std::string& section, const std::string& key, int64_t defaultValue,
                                     common::Range range, std::string& message) const;
    // The same, a value outside the range replaced by the default, with the warning "[WARNING] <file>:
    // [<section>] <key>=<value> is outside <min>..<max>; <default> used".
    int64_t GetRangedOrDefault(const std::string& section, const std::string& key, int64_t defaultValue,
                               common::Range range) const;
    // True when the value begins with '#'.
    bool IsValueCommented(const std::string& section, const std::string& key) const;

    // Key/value pairs of the section in file order.
    KeyValues GetSection(const std::string& section) const;
    std::vector<std::string> GetSectionKeys(const std::string& section) const;
    // Calls the visitor for every pair in order; an empty visitor returns at once.
    void ForEachKey(const std::string& section, const Visitor& visitor) const;
    // False at the first pair the predicate refuses; true when all pass or the predicate is empty.
    bool ForEachKeyWhile(const std::string& section, const Predicate& predicate) const;

    // Section names in file order.
    std::vector<std::string> GetSectionNames() const;
    // Names that begin with the prefix, compared without regard to case.
    std::vector<std::string> FindSections(const std::string& prefix) const;
    // Names that begin with the prefix (without regard to case) and whose rest matches the pattern as
    // a whole (ECMAScript, case-sensitive). A malformed pattern throws std::regex_error.
    std::vector<std::string> FindSectionsRegex(const std::string& prefix, const std::string& pattern) const;
    // Names that match the pattern as a whole.
    std::vector<std::string> FindSectionsMatching(const std::string& pattern) const;
    // True when a key of the section equals `key` by Utils::EqualsNoCase (ASCII case folded, no trimming).
    bool HasKey(const std::string& section, const std::string& key) const;
    // True when a section name equals `section` by Utils::EqualsNoCase (ASCII case folded, no trimming).
    bool HasSection(const std::string& section) const;

    // Writes (true when the file was written, or nothing needed changing) -------------------------------
    // Names and values holding a line break or a zero byte, keys holding '=' or beginning with ';' or
    // '[', section names holding ']' and empty names are refused with false: they would change other
    // lines of the file.

    bool SetString(const std::string& section, const std::string& key, const std::string& value);
    bool SetUInt32(const std::string& section, const std::string& key, uint32_t value);
    // Leaves the key with nothing after its '='.
    bool ClearValue(const std::string& section, const std::string& key);
    // A null key removes the whole section, a null value removes the key; otherwise SetString.
    bool WriteValue(const std::string& section, const Utils::CNullableValue<std::string>& key,
                    const Utils::CNullableValue<std::string>& value);
    // Removes every line of the section in the given file (resolved like the constructor's name),
    // creating the section when it is absent.
    bool WriteEmptySection(const std::string& section, const std::string& filePath);

    // Access ------------------------------------------------------------------------------------------

    // Without exclusive access: true at once. Otherwise up to 10 tries, a pause of one second after each
    // failed one, to open the existing file (read and write when `forWrite`) and find it not empty; the
    // handle is kept until ReleaseAccess or destruction. Only a missing or empty file is waited for (the
    // wait is logged once when it begins); a file that cannot be opened for another reason (no right to
    // it) or is no regular file fails at once. A failure is logged as a warning naming the file and the
    // reason, which AccessFailure answers too.
    bool WaitForAccess(bool forWrite);
    // Why the last WaitForAccess failed ("Settings file '<path>' cannot be opened: Permission denied");
    // empty after one that succeeded or was stopped.
    const std::string& AccessFailure() const noexcept { return m_accessFailure; }
    void ReleaseAccess();
    // Replaces the pause of WaitForAccess (a sleep); an empty function restores it.
    void SetAccessPause(Pause pause);
    // Makes WaitForAccess pause through `wait` (in place of the pause above) and give up at once, false,
    // when it answers that a stop came; an empty function restores the plain pause.
    void SetAccessStopWait(StopWait wait);

    // Held contents ------------------------------------------------------------------------------------

    // Reads the file once and answers the reads that follow from that copy, each section found through an
    // index of the first section of each name, until ReleaseContents or a write through this object: for
    // a caller that reads many values of a file nothing changes meanwhile (each read otherwise reads and
    // walks the whole file).
    void HoldContents();
    void ReleaseContents();

private:
    struct HeldContents;
    // The text to read: the held copy, or the file read into `scratch`.
    const std::string& Contents(std::string& scratch) const;
    // Calls f(line) for the lines of the first section of that name (see IniFile.cpp).
    template <typename F>
    bool ForEachOfSection(const std::string& text, std::string_view section, F&& f) const;

    struct AccessRecord
    {
        Platform::FileHandle handle;
        std::string path;
    };

    void ReportAccessWait(const std::string& what) const;
    void ReportAccessFailure(const std::string& why);

    std::string m_path;
    std::unique_ptr<AccessRecord> m_access;
    std::string m_accessFailure;
    std::unique_ptr<const HeldContents> m_held;
    Pause m_pause;
    StopWait m_stopWait;
};

} // namespace Library::Ini
