/*
 * Turns a node tree back into XML text and lays it out with line breaks and tabs. The saver walks
 * the tree as a visitor and hands each piece to Write, whose failure ends the walk; SaveXmlFile
 * runs it on a temporary file that replaces the target only after a complete save. The formatter
 * works in two passes over a tree whose texts were trimmed first: the walk records the white-space
 * texts to add, and Apply puts them in afterwards, so no child list changes while it is being
 * walked.
 */
#include "foundation/Xml/DocumentWriter.h"

#include "Xml/ReplacingFile.h"
#include "foundation/Files/BinaryFile.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Utils/StringUtils.h"
#include "foundation/Xml/Parser.h"

#include <algorithm>
#include <unordered_map>

namespace Library::Xml
{
namespace
{
std::string Escaped(std::string_view text)
{
    return text.find_first_of("&<>\"'") == std::string_view::npos
               ? std::string(text)
               : Library::Utils::XmlEscape(std::string(text));
}

std::string Joined(std::string_view a, std::string_view b, std::string_view c = {}, std::string_view d = {})
{
    std::string out;
    out.reserve(a.size() + b.size() + c.size() + d.size());
    out.append(a).append(b).append(c).append(d);
    return out;
}
} // namespace

// Saver ---------------------------------------------------------------------------------------------

bool Saver::VisitText(TextNode& node)
{
    // A text kept as written still holds its references; escaping it would turn "&amp;" into
    // "&amp;amp;".
    return Write(node.asWritten ? std::string(node.text) : Escaped(node.text));
}

bool Saver::VisitCdata(CdataNode& node)
{
    return Write(Joined("<![CDATA[", node.text, "]]>"));
}

bool Saver::VisitComment(CommentNode& node)
{
    return Write(Joined("<!--", node.text, "-->"));
}

bool Saver::VisitAttribute(AttributeNode& node)
{
    // Escaped, the value holds neither quote character, so double quotes always enclose it. A value
    // kept as written is written so, but for a double quote it held inside single quotes.
    if (node.asWritten)
    {
        std::string value(node.value);
        Library::Utils::ReplaceAll(value, "\"", "&quot;");
        return Write(Joined(" ", node.name, "=\"", value + "\""));
    }
    return Write(Joined(" ", node.name, "=\"", Escaped(node.value) + "\""));
}

bool Saver::VisitElement(ElementNode& node)
{
    // A disabled element is left out with everything below it, and that counts as success, so its
    // siblings are still written.
    if (!node.enabled)
        return true;
    // m_depth counts the open ancestors. The parser refuses an element at the same depth, so a
    // deeper tree fails the save instead of giving a file that cannot be read back.
    if (m_depth >= MaxNestingDepth)
        return false;
    if (!Write(Joined("<", node.name)))
        return false;
    for (const auto& attribute : node.attributes)
        if (!attribute->Accept(*this))
            return false;
    // Only an empty child list gives the short form: an element whose children are all disabled,
    // or whose one text is empty, is still written with both tags.
    if (m_shortEmptyElements && node.children.empty())
        return Write("/>");
    if (!Write(">"))
        return false;
    ++m_depth;
    for (const auto& child : node.children)
    {
        if (!child->Accept(*this))
        {
            --m_depth;
            return false;
        }
    }
    --m_depth;
    return Write(Joined("</", node.name, ">"));
}

bool Saver::VisitDocument(DocumentNode& node)
{
    // The encoding is only declared: no code page conversion of the node texts is done here.
    if (!Write(m_encodingDeclaration ? "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"
                                     : "<?xml version=\"1.0\"?>"))
        return false;
    for (const auto& child : node.children)
        if (!child->Accept(*this))
            return false;
    return true;
}

bool Saver::Save(Node& node)
{
    return node.Accept(*this);
}

bool Saver::SaveElement(ElementNode& element)
{
    // An element written on its own gets no XML declaration, which only VisitDocument writes.
    return VisitElement(element);
}

// XmlFileSaver ----------------------------------------------------------------------------------------

XmlFileSaver::XmlFileSaver(std::unique_ptr<Library::BinaryFile::CFile> file, bool shortEmptyElements,
                           bool encodingDeclaration)
    : Saver(shortEmptyElements, encodingDeclaration), m_file(std::move(file))
{
}

XmlFileSaver::~XmlFileSaver() = default;

bool XmlFileSaver::Write(const std::string& text)
{
    if (!m_file || !m_file->IsOpen())
        return false;
    return m_file->Write(text);
}

bool SaveXmlFile(Node& node, const std::string& path, bool shortEmptyElements, bool encodingDeclaration)
{
    const std::string target = Library::FileUtils::GetFullPath(path);
    std::string temporary;
    auto file = Detail::CreateTemporaryFor(target, true, temporary);
    if (!file)
        return false;
    bool saved = false;
    {
        XmlFileSaver saver(std::move(file), shortEmptyElements, encodingDeclaration);
        saved = saver.Save(node);
    } // the file is closed here
    if (!saved)
    {
        Detail::RemoveTemporary(temporary);
        return false;
    }
    return Detail::ReplaceWithTemporary(temporary, target);
}

// SpaceCutter -----------------------------------------------------------------------------------------

namespace
{
// Trims every text below the node. The walk keeps its own stack, so a deep tree cannot exhaust the
// call stack.
void TrimTexts(Node& root)
{
    std::vector<Node*> pending{&root};
    while (!pending.empty())
    {
        Node* node = pending.back();
        pending.pop_back();
        if (auto* text = NodeCast<TextNode>(node))
        {
            constexpr std::string_view space = " \t\n\r";
            const std::string_view all = text->text;
            const size_t first = all.find_first_not_of(space);
            // For two blanks, "a b", a blank and a line feed, first is 2 and the last other byte
            // is at 4, which leaves 4 - 2 + 1 = 3 bytes. A text of white space alone becomes
            // empty, but its node stays in the tree.
            const std::string_view trimmed = first == std::string_view::npos
                                                 ? std::string_view()
                                                 : all.substr(first, all.find_last_not_of(space) - first + 1);
            // SetText makes a new block and marks the ancestors, so texts with nothing to trim are
            // left alone.
            if (trimmed.size() != all.size())
            {
                // A text kept as written stays so: trimming blanks off it changes no reference.
                const bool asWritten = text->asWritten;
                text->SetText(trimmed);
                text->asWritten = asWritten;
            }
        }
        for (Node* child : node->GetChildren())
            pending.push_back(child);
    }
}
} // namespace

bool SpaceCutter::VisitText(TextNode& node)
{
    TrimTexts(node);
    return true;
}

bool SpaceCutter::VisitElement(ElementNode& node)
{
    TrimTexts(node);
    return true;
}

bool SpaceCutter::VisitDocument(DocumentNode& node)
{
    TrimTexts(node);
    return true;
}

// XmlFormatter ----------------------------------------------------------------------------------------

XmlFormatter::~XmlFormatter() = default;

std::string XmlFormatter::Indent() const
{
    return std::string(m_depth, '\t');
}

bool XmlFormatter::VisitElement(ElementNode& node)
{
    // A tree too deep fails before Apply, so nothing is inserted in part.
    if (m_depth >= MaxNestingDepth)
        return false;
    const std::string indent = "\n" + Indent();
    if (node.parent != nullptr)
        m_insertions.push_back(Insertion{node.parent, &node, std::make_unique<TextNode>(indent)});
    // A lone text stays on one line with its tags. Otherwise the end tag gets a line of its own:
    // for a root a that holds b, a line feed and one tab go before b, and a line feed alone before
    // the end tag of a.
    const bool onlyText = node.children.size() == 1 && NodeCast<TextNode>(node.children.front()) != nullptr;
    if (!node.children.empty() && !onlyText)
        m_appends.push_back(Append{&node, std::make_unique<TextNode>(indent)});
    ++m_depth;
    for (const auto& child : node.children)
    {
        if (!child->Accept(*this))
        {
            --m_depth;
            return false;
        }
    }
    --m_depth;
    return true;
}

bool XmlFormatter::VisitDocument(DocumentNode& node)
{
    for (const auto& child : node.children)
        if (!child->Accept(*this))
            return false;
    return true;
}

void XmlFormatter::Apply()
{
    // Each parent's child list is rebuilt once with its insertions in front of their elements, which
    // gives the same list as inserting them one by one in the order recorded.
    std::unordered_map<Node*, std::unordered_map<Node*, std::unique_ptr<TextNode>>> byParent;
    std::vector<Node*> parents;
    for (Insertion& insertion : m_insertions)
    {
        auto [entry, added] = byParent.try_emplace(insertion.parent);
        if (added)
            parents.push_back(insertion.parent);
        entry->second.emplace(insertion.element, std::move(insertion.text));
    }
    for (Node* parent : parents)
    {
        auto& pending = byParent[parent];
        std::vector<std::unique_ptr<Node>> children;
        // RemoveChild hands each child over, so the vector owns them all until AddChild gives them
        // back one at a time.
        while (!parent->GetChildren().empty())
            children.push_back(parent->RemoveChild(parent->GetChildren().front()));
        for (auto& child : children)
        {
            const auto found = pending.find(child.get());
            if (found != pending.end() && found->second)
                parent->AddChild(std::move(found->second));
            parent->AddChild(std::move(child));
        }
    }
    for (Append& append : m_appends)
        append.element->AddChild(std::move(append.text));
}

bool XmlFormatter::Format(DocumentNode& document)
{
    SpaceCutter cutter;
    // Trimming comes first, so the white space of an earlier layout does not add up with the new
    // one.
    bool ok = document.Accept(cutter) && document.Accept(*this);
    if (ok)
        Apply();
    // The records point into the document and own unused texts, so they are dropped after each
    // run, failed or not.
    m_insertions.clear();
    m_appends.clear();
    m_depth = 0;
    return ok;
}
} // namespace Library::Xml
