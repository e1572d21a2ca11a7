#pragma once
// Writer of the document object model as XML text: SpaceCutter trims the texts, XmlFormatter lays the
// tree out with line feeds and tabs as text nodes, Saver emits the text piece by piece and
// XmlFileSaver writes the pieces into a file. Texts and attribute values are written with & < > " '
// as entities, so the reader gets them back as they were; a value the reader kept as written (asWritten)
// is written as it was read.

#include "foundation/Xml/Node.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Library::BinaryFile
{
class CFile;
}

namespace Library::Xml
{
// Emits a node and everything below it through Write.
class Saver : public XmlVisitor
{
public:
    // With short empty elements an element without children is written as a single tag ending in
    // "/>"; with the encoding declaration the declaration names windows-1251.
    Saver(bool shortEmptyElements, bool encodingDeclaration)
        : m_shortEmptyElements(shortEmptyElements), m_encodingDeclaration(encodingDeclaration)
    {
    }
    ~Saver() override = default;

    bool VisitText(TextNode& node) override;
    // A CDATA section as it was read: "<![CDATA[" text "]]>".
    bool VisitCdata(CdataNode& node) override;
    bool VisitComment(CommentNode& node) override;
    bool VisitAttribute(AttributeNode& node) override;
    // A disabled element is skipped with everything below it.
    bool VisitElement(ElementNode& node) override;
    // The declaration (no line feed follows it), then the children.
    bool VisitDocument(DocumentNode& node) override;

    // Writes the node; false at the first failing Write (what was written before stays written) and
    // for a tree nested deeper than the parser reads back.
    virtual bool Save(Node& node);
    virtual bool SaveElement(ElementNode& element);
    // Emits one piece of text.
    virtual bool Write(const std::string& text) = 0;

private:
    bool m_shortEmptyElements;
    bool m_encodingDeclaration;
    uint32_t m_depth = 0; // elements open while saving
};

// A saver into a file that its owner opened; the saver closes it when destroyed.
class XmlFileSaver : public Saver
{
public:
    XmlFileSaver(std::unique_ptr<Library::BinaryFile::CFile> file, bool shortEmptyElements,
                 bool encodingDeclaration);
    ~XmlFileSaver() override;

    // False when the file is not open or not every byte was written.
    bool Write(const std::string& text) override;

private:
    std::unique_ptr<Library::BinaryFile::CFile> m_file;
};

// Writes the node into the file at `path` (relative to the program's folder; missing folders are
// created). The text goes to a temporary file in the same folder that replaces the old file only when
// the whole save succeeded: a failed save leaves the old file as it was.
bool SaveXmlFile(Node& node, const std::string& path, bool shortEmptyElements, bool encodingDeclaration);

// Trims blanks, tabs, line feeds and carriage returns off both ends of every text; empty texts stay.
class SpaceCutter : public XmlVisitor
{
public:
    bool VisitText(TextNode& node) override;
    // Reach every text below the node.
    bool VisitElement(ElementNode& node) override;
    bool VisitDocument(DocumentNode& node) override;
};

// Lays a document out: every element goes on its own line, indented by one tab per level, and an
// element with element children gets its end tag on a line of its own. The layout goes into the tree
// as text nodes.
class XmlFormatter : public XmlVisitor
{
public:
    XmlFormatter() = default;
    ~XmlFormatter() override;

    // Trims and indents the document in place. False (nothing inserted) when a visit fails, which
    // only a tree nested deeper than the parser reads back does.
    bool Format(DocumentNode& document);

    bool VisitElement(ElementNode& node) override;
    bool VisitDocument(DocumentNode& node) override;

private:
    struct Insertion
    {
        Node* parent;
        Node* element;
        std::unique_ptr<TextNode> text; // goes in front of the element
    };
    struct Append
    {
        Node* element;
        std::unique_ptr<TextNode> text; // goes after the element's last child
    };

    // One tab per level.
    std::string Indent() const;
    void Apply();

    std::vector<Insertion> m_insertions;
    std::vector<Append> m_appends;
    uint16_t m_depth = 0;
};
} // namespace Library::Xml
