/*
 * Writes XML text piece by piece to an output stream, with no tree in between. Numbers are turned
 * into text first and then take the same path as strings. A stack of open names supplies the end
 * tags, and a depth that rises and falls with it sets the indentation, so elements must be closed
 * in the reverse order of opening. The scoped classes tie these calls to the lifetime of an
 * object.
 */
#include "foundation/XmlIo/Output.h"

#include "foundation/Thread/ReportAssertion.h"
#include "foundation/Utils/StringUtils.h"

#include <charconv>
#include <cstdio>
#include <cstring>

namespace Library::XmlIo
{
namespace
{
// The longest 64-bit values take 20 characters, sign included, so 24 are enough. to_chars adds no
// terminator, hence the length is taken from result.ptr.
template <typename T> std::string Decimal(T value)
{
    char text[24];
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

// printf of one double into a text of whatever length it needs.
std::string Formatted(double value, int decimals)
{
    char small[64];
    const int length = std::snprintf(small, sizeof small, "%.*f", decimals, value);
    if (length < 0)
        return std::string();
    // snprintf returns the full length without the terminator, so 63 characters still fit. 1e100
    // with 6 decimals needs 108 and takes the second pass below.
    if (static_cast<std::size_t>(length) < sizeof small)
        return std::string(small, static_cast<std::size_t>(length));
    std::string text(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), "%.*f", decimals, value);
    text.resize(static_cast<std::size_t>(length));
    return text;
}
} // namespace

COutput::COutput(COutputStream& stream) : m_stream(&stream) {}

COutput& COutput::Write(const std::string& text)
{
    m_stream->Write(text.data(), text.size());
    return *this;
}

COutput& COutput::Write(const char* text)
{
    if (text != nullptr)
        m_stream->Write(text, std::strlen(text));
    return *this;
}

COutput& COutput::Write(double value)
{
    return Write(Formatted(value, 6));
}

COutput& COutput::Write(double value, int decimals)
{
    return Write(Formatted(value, decimals));
}

COutput& COutput::Write(int32_t value)
{
    return Write(Decimal(value));
}

COutput& COutput::Write(uint32_t value)
{
    return Write(Decimal(value));
}

COutput& COutput::Write(int64_t value)
{
    return Write(Decimal(value));
}

COutput& COutput::Write(uint64_t value)
{
    return Write(Decimal(value));
}

COutput& COutput::Write(char c)
{
    m_stream->Write(&c, 1);
    return *this;
}

// Belongs between BeginElement and EndStartTag. Only the value is escaped; the name is written as
// given.
COutput& COutput::WriteAttribute(const std::string& name, const std::string& value)
{
    Write(" ").Write(name).Write("=\"");
    Write(Library::Utils::XmlEscape(value));
    return Write("\"");
}

COutput& COutput::WriteText(const std::string& text)
{
    return Write(Library::Utils::XmlEscape(text));
}

void COutput::WriteDeclaration(const std::string& version, const std::string& encoding)
{
    Write("<?xml version=\"").Write(version).Write("\" encoding=\"").Write(encoding).Write("\"?>\n");
}

void COutput::WriteIndent()
{
    for (int32_t i = 0; i < m_depth; ++i)
        Write(m_indentUnit);
}

// On an empty stack it reports the assertion and returns false. The callers then write nothing and
// leave the depth alone, so depth and names stay in step.
bool COutput::PopName(std::string& name)
{
    if (m_openNames.empty())
    {
        Library::Thread::ReportAssertion("XML writer: close without an open element", __FILE__, __LINE__);
        return false;
    }
    name = std::move(m_openNames.back());
    m_openNames.pop_back();
    return true;
}

// Leaves the start tag without its ">", so that attributes can follow; EndStartTag or
// CloseEmptyElement has to finish it.
void COutput::BeginElement(const std::string& name)
{
    WriteIndent();
    ++m_depth;
    Write("<").Write(name);
    m_startTagOpen = true;
    m_openNames.push_back(name);
}

void COutput::EndStartTag(uint32_t mode)
{
    m_startTagOpen = false;
    Write(mode == IndentInline ? ">" : ">\n");
}

void COutput::CloseEmptyElement(uint32_t mode)
{
    std::string name;
    if (!PopName(name))
        return;
    --m_depth;
    m_startTagOpen = false;
    Write(mode == IndentInline ? "/>" : "/>\n");
}

void COutput::CloseElement(uint32_t mode)
{
    std::string name;
    if (!PopName(name))
        return;
    --m_depth;
    // The depth is already lowered, so the end tag lines up with its start tag. Inline content is
    // on the same line, where an indent would become part of the text.
    if (mode != IndentInline)
        WriteIndent();
    Write("</").Write(name).Write(">\n");
}

void COutput::OpenElement(const std::string& name, uint32_t mode)
{
    WriteIndent();
    ++m_depth;
    Write("<").Write(name).Write(mode == IndentInline ? ">" : ">\n");
    m_openNames.push_back(name);
}

void COutput::EndDocument() {}

CScopedDocument::CScopedDocument(COutput& output, const std::string& version, const std::string& encoding)
    : CScopedElementBasis(output)
{
    m_output->WriteDeclaration(version, encoding);
}

CScopedDocument::~CScopedDocument()
{
    m_output->EndDocument();
}

CScopedElementAttrs::CScopedElementAttrs(COutput& output, const std::string& name, uint32_t mode)
    : CScopedElementWithIndentMode(output, mode)
{
    m_output->BeginElement(name);
}

// Writes only the end tag, so the start tag must have been finished before the scope ends.
CScopedElementAttrs::~CScopedElementAttrs()
{
    m_output->CloseElement(m_mode);
}
} // namespace Library::XmlIo
