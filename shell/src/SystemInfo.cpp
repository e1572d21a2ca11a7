#include "shell/SystemInfo.h"

#include "foundation/Utils/StringUtils.h"
#include "foundation/Xml/Buffer.h"
#include "foundation/Xml/DocumentWriter.h"
#include "foundation/Xml/Parser.h"

#include <algorithm>
#include <exception>
#include <iostream>
#include <utility>

namespace Library
{
namespace
{
using ElementPtr = std::unique_ptr<Xml::ElementNode>;
using FoundBlocks = std::vector<std::pair<std::string, ElementPtr>>;

const char* const RootName = "SystemInfo";
const char* const BlockName = "Block";
const char* const SaveTimeName = "SaveTime";

// The value of the element's first attribute of the name; empty when it has none.
std::string AttributeValue(const Xml::ElementNode& element, std::string_view name)
{
    for (const Xml::AttributeNode* attribute : element.attributes)
        if (attribute->name == name)
            return std::string(std::string_view(attribute->value));
    return {};
}

// A copy of the element and everything below it that owns its texts, so that it outlives the parsed
// document it came from. The parser bounds the depth, and so this recursion.
ElementPtr CopyElement(const Xml::ElementNode& source)
{
    auto copy = std::make_unique<Xml::ElementNode>(std::string_view(source.name));
    for (const Xml::AttributeNode* attribute : source.attributes)
        copy->AddAttribute(attribute->name, attribute->value)->asWritten = attribute->asWritten;
    for (Xml::Node* child : source.children)
    {
        if (const auto* element = Xml::NodeCast<Xml::ElementNode>(child))
            copy->AddChild(CopyElement(*element));
        else if (const auto* text = Xml::NodeCast<Xml::TextNode>(child))
            copy->AddChild(std::make_unique<Xml::TextNode>(text->text))->asWritten = text->asWritten;
        else if (const auto* cdata = Xml::NodeCast<Xml::CdataNode>(child))
            copy->AddChild(std::make_unique<Xml::CdataNode>(cdata->text));
        else if (const auto* comment = Xml::NodeCast<Xml::CommentNode>(child))
            copy->AddChild(std::make_unique<Xml::CommentNode>(comment->text));
    }
    return copy;
}

// Drops every text below the element that holds blanks only: the writer lays the report out anew, and
// such a text would be cut to nothing and still count as content, so that the element would be written
// "<x></x>" on this save and "<x/>" once read back. The parser bounds the depth; the walk keeps its own
// stack all the same.
void DropBlankTexts(Xml::ElementNode& block)
{
    std::vector<Xml::Node*> pending{&block};
    while (!pending.empty())
    {
        Xml::Node* node = pending.back();
        pending.pop_back();
        std::vector<Xml::Node*> blanks;
        for (Xml::Node* child : node->GetChildren())
        {
            if (const auto* text = Xml::NodeCast<Xml::TextNode>(child))
            {
                if (std::string_view(text->text).find_first_not_of(" \t\r\n") == std::string_view::npos)
                    blanks.push_back(child);
            }
            else if (Xml::NodeCast<Xml::ElementNode>(child) != nullptr)
                pending.push_back(child);
        }
        for (Xml::Node* blank : blanks)
            node->RemoveChild(blank);
    }
}

// "SaveTime" in the forms with three, six or no fraction digits; zero when it reads as none of them.
Utils::CDateTime ParseSaveTime(const std::string& text)
{
    for (const uint32_t form :
         {Utils::CDateTime::CompactMs, Utils::CDateTime::CompactUs, Utils::CDateTime::Compact})
        if (Utils::CDateTime::MatchesFormat(text, form))
            return Utils::CDateTime::FromString(text, form);
    return {};
}
} // namespace

// The walk over a parsed report: the root handler looks for "SystemInfo" at any depth; from there on
// the block handler takes every "Block" with a name and skips everything else.
class CSystemInfo::CFileReader : public Xml::XmlVisitor
{
public:
    bool VisitElement(Xml::ElementNode& node) override
    {
        return m_inRoot ? VisitInRoot(node) : VisitAtTop(node);
    }

    Utils::CDateTime saveTime;
    std::vector<std::pair<std::string, Xml::ElementNode*>> blocks; // in document order

private:
    bool VisitAtTop(Xml::ElementNode& node)
    {
        if (node.name == RootName)
        {
            saveTime = ParseSaveTime(AttributeValue(node, SaveTimeName));
            m_inRoot = true;
        }
        return Xml::XmlVisitor::VisitElement(node);
    }

    bool VisitInRoot(Xml::ElementNode& node)
    {
        if (node.name == BlockName)
        {
            std::string name = AttributeValue(node, "name");
            if (!name.empty())
                blocks.emplace_back(std::move(name), &node);
        }
        return true; // what lies below a block, or below any other element, is not walked
    }

    bool m_inRoot = false;
};

namespace
{
// Reads the report file: its save time and copies of its named blocks in document order. False when the
// file cannot be mapped, parsed or walked.
bool ReadReport(const std::string& path, Utils::CDateTime& saveTime, FoundBlocks& found)
{
    Xml::XmlFileBuffer file(path);
    if (!file.valid)
        return false;
    Xml::DocumentNode document;
    Xml::ParseContext context(file, document);
    if (!Xml::XmlFileBuffer::Load(context))
        return false;
    CSystemInfo::CFileReader reader;
    if (!document.Accept(reader))
        return false;
    for (const auto& [name, element] : reader.blocks)
        found.emplace_back(name, CopyElement(*element));
    saveTime = reader.saveTime;
    return true;
}
} // namespace

CSystemInfo& CSystemInfo::Instance()
{
    static CSystemInfo keeper(true);
    return keeper;
}

CSystemInfo::CSystemInfo(bool saveOnExit) : m_saveOnExit(saveOnExit) {}

CSystemInfo::~CSystemInfo()
{
    if (m_path.empty() || !m_saveOnExit)
        return;
    try
    {
        Save();
    }
    catch (const std::exception& e)
    {
        // At process exit the diagnostics log may be gone already: standard error is what is left.
        std::cerr << "The system-information report '" << m_path << "' could not be saved: " << e.what()
                  << std::endl;
    }
}

bool CSystemInfo::SetArguments(const std::vector<std::string>& arguments)
{
    if (&arguments != &m_arguments)
        m_arguments = arguments;
    return true;
}

void CSystemInfo::Open(const std::string& path)
{
    m_path = path;
    if (std::any_of(m_arguments.begin(), m_arguments.end(),
                    [](const std::string& argument) { return Utils::EqualsNoCase(argument, "new"); }))
        return;
    m_savedTime = Utils::CDateTime();
    m_blocks.clear();
    Utils::CDateTime saveTime;
    FoundBlocks found;
    if (!ReadReport(path, saveTime, found))
        return;
    for (auto& [name, element] : found)
        m_blocks.try_emplace(name, std::move(element)); // the first block of a name wins
    m_savedTime = saveTime;
}

bool CSystemInfo::Save()
{
    Thread::Lock guard(m_lock);
    if (m_blocks.empty())
        return true;
    Xml::DocumentNode document;
    auto* root =
        static_cast<Xml::ElementNode*>(document.AddChild(std::make_unique<Xml::ElementNode>(RootName)));
    root->AddAttribute(SaveTimeName, Utils::CDateTime::Now().Format(Utils::CDateTime::Compact));
    // The blocks are lent to the document for the save and taken back afterwards, with the layout the
    // formatter put into them.
    std::vector<std::pair<ElementPtr*, Xml::Node*>> lent;
    for (auto& [name, element] : m_blocks)
    {
        DropBlankTexts(*element);
        lent.emplace_back(&element, element.get());
        root->AddChild(std::move(element));
    }
    Xml::XmlFormatter formatter;
    const bool saved = formatter.Format(document) && Xml::SaveXmlFile(document, m_path, true, false);
    for (auto& [holder, node] : lent)
        holder->reset(static_cast<Xml::ElementNode*>(root->RemoveChild(node).release()));
    return saved;
}

Utils::CDateTime CSystemInfo::GetSaveTime()
{
    Thread::Lock guard(m_lock);
    return m_savedTime;
}

void CSystemInfo::DisableSaveOnExit()
{
    m_saveOnExit = false;
}

bool CSystemInfo::WriteBlock(ISystemInfoBlock& block)
{
    Thread::Lock guard(m_lock);
    const std::string name = block.GetName();
    auto element = std::make_unique<Xml::ElementNode>(BlockName);
    element->AddAttribute("name", name);
    if (!block.Write(*element))
        return false;
    m_blocks[name] = std::move(element);
    return true;
}

bool CSystemInfo::ReadBlock(ISystemInfoBlock& block)
{
    Thread::Lock guard(m_lock);
    const auto held = m_blocks.find(block.GetName());
    return held != m_blocks.end() && block.Read(*held->second, m_arguments);
}

bool CSystemInfo::RestoreBlock(ISystemInfoBlock& block)
{
    Thread::Lock guard(m_lock);
    const std::string name = block.GetName();
    const auto held = m_blocks.find(name);
    if (held == m_blocks.end())
        return false;
    Utils::CDateTime ignored;
    FoundBlocks found;
    if (!ReadReport(m_path, ignored, found))
        return false;
    for (auto& [foundName, element] : found)
        if (foundName == name)
            held->second = std::move(element); // the last block of the name wins
    return block.Restore(*held->second);
}
} // namespace Library
