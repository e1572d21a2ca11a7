#pragma once
// Streaming XML writer: indented text on an output stream without building a tree. The caller writes
// the declaration, opens and closes elements in order and writes attributes and texts; scoped classes
// close what they opened.

#include "foundation/Thread/Nocopy.h"
#include "foundation/XmlIo/Streams.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Library::XmlIo
{
// Indent mode of a start or end tag: inline keeps the element on one line.
inline constexpr uint32_t IndentBlock = 0;
inline constexpr uint32_t IndentInline = 1;

class COutput
{
public:
    explicit COutput(COutputStream& stream);

    // The bytes unchanged.
    COutput& Write(const std::string& text);
    COutput& Write(const char* text);
    // "%f".
    COutput& Write(double value);
    // "%.*f" with the given number of decimals.
    COutput& Write(double value, int decimals);
    COutput& Write(int32_t value);
    COutput& Write(uint32_t value);
    COutput& Write(int64_t value);
    COutput& Write(uint64_t value);
    COutput& Write(char c);

    // A space, the name, "=" and the value in double quotes, the value with & < > " ' written as
    // entities, so that the reader gets it back as it was.
    COutput& WriteAttribute(const std::string& name, const std::string& value);
    // Element text with & < > " ' written as entities.
    COutput& WriteText(const std::string& text);

    // <?xml version="<version>" encoding="<encoding>"?> and a line feed.
    void WriteDeclaration(const std::string& version, const std::string& encoding);
    // Indentation, then "<" and the name; the element is open until its close.
    void BeginElement(const std::string& name);
    // ">" and, unless the mode is inline, a line feed.
    void EndStartTag(uint32_t mode);
    // "/>" and, unless the mode is inline, a line feed; closes the element begun last.
    void CloseEmptyElement(uint32_t mode);
    // Unless the mode is inline the indentation, then the end tag of the innermost open element and a
    // line feed.
    void CloseElement(uint32_t mode);
    // Indentation, "<", the name, ">" and, unless the mode is inline, a line feed.
    void OpenElement(const std::string& name, uint32_t mode);
    // Writes nothing.
    void EndDocument();

    int32_t Depth() const noexcept { return m_depth; }

private:
    void WriteIndent();
    // Closing without an open element is a caller's fault: reported, and nothing is written.
    bool PopName(std::string& name);

    COutputStream* m_stream;
    std::string m_indentUnit = "  ";
    int32_t m_depth = 0;
    std::vector<std::string> m_openNames; // innermost last
    bool m_startTagOpen = false;
};

class CScopedElementBasis : private Library::CNocopy
{
public:
    explicit CScopedElementBasis(COutput& output) : m_output(&output) {}
    ~CScopedElementBasis() override = default;

protected:
    COutput* m_output;
};

// Writes the declaration; the destructor ends the document.
class CScopedDocument : public CScopedElementBasis
{
public:
    CScopedDocument(COutput& output, const std::string& version, const std::string& encoding);
    ~CScopedDocument() override;
};

class CScopedElementWithIndentMode : public CScopedElementBasis
{
public:
    CScopedElementWithIndentMode(COutput& output, uint32_t mode) : CScopedElementBasis(output), m_mode(mode)
    {
    }
    ~CScopedElementWithIndentMode() override = default;

protected:
    uint32_t m_mode;
};

// Begins the element; the caller writes its attributes, calls EndStartTag with the mode and writes
// the content; the destructor closes the element with the mode.
class CScopedElementAttrs : public CScopedElementWithIndentMode
{
public:
    CScopedElementAttrs(COutput& output, const std::string& name, uint32_t mode);
    ~CScopedElementAttrs() override;
};
} // namespace Library::XmlIo
