#pragma once

// The runtime's reader of Windows-layout ini files, which reads the whole file once at construction
// and answers from memory (section and key names without regard to case), and the writers that
// rewrite one section of a file in place.

#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace libv
{

class Ini
{
public:
    using Entries = std::multimap<std::string, std::string>;

    // Reads and parses the file; a missing file gives no sections. Throws std::runtime_error when the
    // file cannot be read to its end.
    explicit Ini(const std::string& path);
    explicit Ini(const char* path);
    virtual ~Ini() = default;

    // The first value of the key in the section, or the empty string.
    std::string GetValue(const char* section, const char* key) const;
    // out receives the value when present and not empty, otherwise the default.
    void GetString(const char* section, const char* key, std::string_view defaultValue,
                   std::string& out) const;
    // "1" is true, "0" false, anything else the default.
    bool GetBool(const char* section, const char* key, bool defaultValue) const;
    // The value read as atoi does; an empty or missing value gives the default.
    int GetInt(const char* section, const char* key, int defaultValue) const;
    // Appends every value of the key in the section, in file order.
    void GetValues(const char* section, const char* key, std::vector<std::string>& out) const;
    // Adds the section's pairs to out; keys out already holds keep their values.
    virtual void GetSection(const char* section, std::map<std::string, std::string>& out) const;
    // Rewrites the section of the file with the text (the file is created when missing); this object's
    // values stay as they were read. True when the file was written.
    virtual bool WriteSection(const std::string& section, std::string text);
    // The path as the constructor received it.
    const std::string& GetPath() const { return m_path; }

private:
    void Parse();
    const Entries* FindSection(const char* section) const;

    std::string m_path;
    std::map<std::string, Entries> m_sections;
};

// Rewrites an ini file in place: every line is copied except the body of one section.
class IniBaseWriter
{
public:
    IniBaseWriter(std::string path, std::string section);
    virtual ~IniBaseWriter() = default;
    IniBaseWriter(const IniBaseWriter&) = delete;
    IniBaseWriter& operator=(const IniBaseWriter&) = delete;

    // Receives the header line of the wanted section as read; true drops the section's old lines.
    virtual bool OnSectionHeader(std::ostream& out, const std::string& line) = 0;
    // May change or empty a key line of the wanted section (an emptied line is not copied).
    virtual void OnSectionLine(std::string& line, bool keepWhenMissing) = 0;
    // Scans the file and saves it when the section was found (or keepWhenMissing); true when written.
    virtual bool Write(bool keepWhenMissing);

protected:
    // Builds the new content: 0 done, 1 the file cannot be opened, 2 the section is not in the file.
    int Scan(bool keepWhenMissing);
    // Replaces the file with the new content at once; false (reported, the old file as it was) when
    // it cannot be written.
    bool Save();

    std::ostringstream m_buffer;
    std::string m_section;
    std::string m_path;
};

// Replaces the body of one section with a text, appends the section when missing, or removes it
// (header and body) when there is no text.
class IniSectionWriter : public IniBaseWriter
{
public:
    IniSectionWriter(std::string path, std::string section, bool createWhenMissing,
                     std::optional<std::string> content);

    bool OnSectionHeader(std::ostream& out, const std::string& line) override;
    void OnSectionLine(std::string& line, bool keepWhenMissing) override;
    bool Write(bool keepWhenMissing) override;

private:
    void AppendSection();

    bool m_createWhenMissing;
    std::optional<std::string> m_content;
};

} // namespace libv
