/*
 * Rewrites one section of a settings file by passing the old text line by line into m_buffer and
 * then replacing the whole file with it. Scan does the pass and hands the wanted section's header
 * and lines to OnSectionHeader and OnSectionLine, which decide what becomes of them; Save then
 * writes the buffer out. IniSectionWriter uses this to replace, remove or append a section.
 */
#include "IniText.h"
#include "runtime/Ini.h"
#include "runtime/Log.h"

#include "platform/ReplaceFile.h"
#include "platform/SystemText.h"

#include <sstream>
#include <stdexcept>

namespace libv
{

IniBaseWriter::IniBaseWriter(std::string path, std::string section)
    : m_section(std::move(section)), m_path(std::move(path))
{
}

// Returns 0 when the buffer is ready to save, 1 when the file is missing and 2 when the section is
// not found, unless keepWhenMissing turns that into 0. A failed read throws before anything is
// saved.
int IniBaseWriter::Scan(bool keepWhenMissing)
{
    using common::IniLine::Kind;
    std::string text;
    long failedLine = 0;
    if (!IniText::ReadText(m_path, text, failedLine))
        return 1;
    if (failedLine != 0)
        throw std::runtime_error("Read ini file error. File: " + m_path);
    std::istringstream in(text);
    bool found = false;
    bool inSection = false;
    bool skipping = false;
    std::string line;
    for (;;)
    {
        std::getline(in, line);
        if (in.bad() || (in.fail() && !in.eof()))
            throw std::runtime_error("Read ini file error. File: " + m_path);
        // Text after the last line feed arrives together with the end of file, so it is still
        // handled below before the loop ends.
        const bool end = in.eof();
        const common::IniLine::Line read = IniText::Read(line);
        if (read.kind == Kind::Blank || read.kind == Kind::Comment)
        {
            // The empty remainder after the file's last line break is not copied; a last comment line
            // without a line break is.
            if (!skipping && !(end && read.kind == Kind::Blank))
                m_buffer << line << '\n';
        }
        else if (read.kind == Kind::Header)
        {
            inSection = false;
            skipping = false;
            // Only the name from the file is lowercased, so m_section must already be lower case
            // to match.
            if (IniText::Lowered(read.name) == m_section)
            {
                inSection = true;
                found = true;
                // True drops the old lines of the section up to the next header.
                skipping = OnSectionHeader(m_buffer, line);
            }
            else
                m_buffer << line << '\n';
        }
        else if (read.kind == Kind::OpenHeader)
            m_buffer << line << '\n';
        else if (!skipping)
        {
            if (inSection)
                OnSectionLine(line, keepWhenMissing);
            // OnSectionLine may empty the line to remove the entry.
            if (!line.empty())
                m_buffer << line << '\n';
        }
        if (end)
            break;
    }
    return found || keepWhenMissing ? 0 : 2;
}

bool IniBaseWriter::Save()
{
    // The new content replaces the file whole: a failed write (a full disk) leaves the old file.
    const int code = Platform::ReplaceFile(m_path, m_buffer.str());
    // Emptied after a failed save too, so a later scan does not append to old content.
    m_buffer.str({});
    m_buffer.clear();
    if (code != 0)
        error("Failed to write the settings file %s. %s", m_path.c_str(),
              Platform::SystemErrorText(code).c_str());
    return code == 0;
}

bool IniBaseWriter::Write(bool keepWhenMissing)
{
    try
    {
        return Scan(keepWhenMissing) == 0 && Save();
    }
    catch (const std::exception& e)
    {
        error("%s", e.what());
        return false;
    }
}

IniSectionWriter::IniSectionWriter(std::string path, std::string section, bool createWhenMissing,
                                   std::optional<std::string> content)
    : IniBaseWriter(std::move(path), std::move(section)), m_createWhenMissing(createWhenMissing),
      m_content(std::move(content))
{
}

bool IniSectionWriter::OnSectionHeader(std::ostream& out, const std::string& line)
{
    // Without content the header is not copied either, which removes the section.
    if (m_content)
        out << line << '\n' << *m_content << '\n';
    return true;
}

void IniSectionWriter::OnSectionLine(std::string& /*line*/, bool /*keepWhenMissing*/) {}

void IniSectionWriter::AppendSection()
{
    if (m_content)
        m_buffer << '[' << m_section << "]\n" << *m_content << '\n';
}

bool IniSectionWriter::Write(bool keepWhenMissing)
{
    int scanned = 0;
    try
    {
        scanned = Scan(keepWhenMissing);
    }
    catch (const std::exception& e)
    {
        error("%s", e.what());
        return false;
    }
    if (scanned == 1)
    {
        if (!m_createWhenMissing)
            return false;
        AppendSection();
    }
    else if (scanned == 2)
    {
        // The blank line sets the new section apart from the text before it.
        m_buffer << '\n';
        AppendSection();
    }
    return Save();
}

} // namespace libv
