#pragma once
// The text of a settings file, built section by section:
//
//   const std::string text = testsupport::IniText().Section("connect").Key("port", 5000).Text();
//
// Lines end in LF, or in CR LF for IniText::CrLf(). Nothing is checked or escaped: a test may write any
// key or value, malformed ones included.

#include "testsupport/TempDir.h"

#include <string>
#include <type_traits>

namespace testsupport
{
class IniText
{
public:
    IniText() = default;
    // A builder whose lines end in CR LF.
    static IniText CrLf() { return IniText("\r\n"); }

    // Starts a section: "[name]".
    IniText& Section(const std::string& name) { return Line("[" + name + "]"); }
    // Adds "key=value".
    IniText& Key(const std::string& key, const std::string& value) { return Line(key + "=" + value); }
    IniText& Key(const std::string& key, const char* value) { return Key(key, std::string(value)); }
    // Adds "key=<number>".
    template <typename Number, typename = std::enable_if_t<std::is_arithmetic_v<Number>>>
    IniText& Key(const std::string& key, Number value)
    {
        return Key(key, std::to_string(value));
    }
    // Adds a line as it is (a comment, a malformed line).
    IniText& Line(const std::string& line)
    {
        m_text += line + m_eol;
        return *this;
    }

    // The text so far.
    const std::string& Text() const { return m_text; }
    operator const std::string&() const { return m_text; }
    // Writes the text to a file of the folder, returning its full name.
    std::string WriteTo(const TempDir& dir, const std::string& name) const { return dir.Write(name, m_text); }
    // Writes the text to a file by its full name, returning the name.
    std::string WriteTo(const std::string& path) const { return WriteFile(path, m_text); }

private:
    explicit IniText(std::string eol) : m_eol(std::move(eol)) {}

    std::string m_eol = "\n";
    std::string m_text;
};
} // namespace testsupport
