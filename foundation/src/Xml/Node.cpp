/*
 * Gives the nodes of the tree their lifetime, their links and their dispatch by kind, and the
 * visitor its default walk. A node lies either in a document's arena or on the heap, and its texts
 * are either views or a block it owns. A parsed tree can go with the arena in one step, so each
 * change here that brings in heap memory marks the node and its ancestors, and the mark tells the
 * document that it must destroy its nodes one by one. Deletion and Accept both switch on the kind
 * to reach the right class.
 */
#include "foundation/Xml/Node.h"

#include <cstring>
#include <stdexcept>
#include <utility>
#include <vector>

namespace Library::Xml
{
// The sizes the tree's memory is planned with (a parsed document holds about one node per 13 input
// bytes).
static_assert(sizeof(void*) != 8 || (sizeof(ElementNode) == 48 && sizeof(AttributeNode) == 32 &&
                                     sizeof(TextNode) == 32 && sizeof(CommentNode) == 32));

// NodeText -----------------------------------------------------------------------------------------------

void NodeText::Refuse(size_t size)
{
    // The caller has found that the text does not fit; a size within 32 bits leaves the address as
    // the reason.
    if (size > UINT32_MAX)
        throw std::length_error("XML node text of 4 GiB or more");
    throw std::length_error("XML node text beyond a 48-bit address");
}

// Node ---------------------------------------------------------------------------------------------------

void Node::operator delete(Node* node, std::destroying_delete_t)
{
    // This form of delete gets the node still alive and must run the destructor itself. The flag
    // is read first, because the node is gone once its destructor has run.
    const bool fromHeap = !node->inArena_;
    switch (node->kind_)
    {
    case Kind::Document:
        static_cast<DocumentNode*>(node)->~DocumentNode();
        break;
    case Kind::Element:
        static_cast<ElementNode*>(node)->~ElementNode();
        break;
    case Kind::Attribute:
        static_cast<AttributeNode*>(node)->~AttributeNode();
        break;
    case Kind::Text:
        static_cast<TextNode*>(node)->~TextNode();
        break;
    case Kind::Cdata:
        static_cast<CdataNode*>(node)->~CdataNode();
        break;
    case Kind::Comment:
        static_cast<CommentNode*>(node)->~CommentNode();
        break;
    }
    // An arena node's memory is given back with the arena, not here.
    if (fromHeap)
        ::operator delete(node);
}

bool Node::Accept(XmlVisitor& visitor)
{
    switch (kind_)
    {
    case Kind::Document:
        return visitor.VisitDocument(static_cast<DocumentNode&>(*this));
    case Kind::Element:
        return visitor.VisitElement(static_cast<ElementNode&>(*this));
    case Kind::Attribute:
        return visitor.VisitAttribute(static_cast<AttributeNode&>(*this));
    case Kind::Text:
        return visitor.VisitText(static_cast<TextNode&>(*this));
    case Kind::Cdata:
        return visitor.VisitCdata(static_cast<CdataNode&>(*this));
    case Kind::Comment:
        return visitor.VisitComment(static_cast<CommentNode&>(*this));
    }
    return true;
}

void Node::DestroyChildren(NodeList<Node>& children)
{
    if (children.empty())
        return;
    // Detach the subtree level by level so that each node is destroyed with no children left; the depth
    // of the tree then never reaches the call stack.
    std::vector<Node*> pending;
    for (Node* child : children)
        pending.push_back(child);
    children.Forget();
    while (!pending.empty())
    {
        Node* node = pending.back();
        pending.pop_back();
        if (NodeList<Node>* below = node->ChildList())
        {
            for (Node* child : *below)
                pending.push_back(child);
            // With its list emptied, the node's destructor finds no children and DestroyChildren
            // returns at once instead of recursing.
            below->Forget();
        }
        delete node;
    }
}

char* Node::NewTexts(size_t bytes)
{
    return new char[bytes == 0 ? 1 : bytes];
}

namespace
{
// Copies the text to the block and answers the byte after it.
char* Put(char* block, std::string_view text)
{
    // An empty view may hold a null pointer, which memcpy does not take even for zero bytes.
    if (!text.empty())
        std::memcpy(block, text.data(), text.size());
    return block + text.size();
}
} // namespace

void Node::FreeTexts(const char* block)
{
    delete[] block;
}

void Node::MarkRootForeign()
{
    // A node is marked only after its ancestors were: the walk stops at the first mark, so building a
    // tree node by node costs a constant time per node.
    for (Node* node = this; node != nullptr && !node->foreignBelow_; node = node->GetParent())
        node->foreignBelow_ = true;
}

Node* Node::AddChild(std::unique_ptr<Node> child)
{
    return InsertChildBefore(std::move(child), nullptr);
}

Node* Node::InsertChildBefore(std::unique_ptr<Node> child, Node* before)
{
    if (child == nullptr)
        return nullptr;
    NodeList<Node>* children = ChildList();
    Node** parentOfChild = child->ParentField();
    if (children == nullptr || parentOfChild == nullptr)
        throw std::invalid_argument("XML node that cannot hold this child");
    // Ownership passes only after the checks, so on a throw above the child still belongs to its
    // unique_ptr, which deletes it.
    Node* raw = child.release();
    *parentOfChild = this;
    // A before that is not a child of this node counts as null, which appends, as AddChild does.
    children->InsertBefore(raw, before != nullptr && before->GetParent() == this ? before : nullptr);
    MarkRootForeign();
    return raw;
}

std::unique_ptr<Node> Node::RemoveChild(Node* child)
{
    NodeList<Node>* children = ChildList();
    if (child == nullptr || children == nullptr || child->GetParent() != this || !children->Unlink(child))
        return nullptr;
    *child->ParentField() = nullptr;
    // A node from the arena keeps its memory there, so it must not outlive its document.
    return std::unique_ptr<Node>(child);
}

// DocumentNode -------------------------------------------------------------------------------------------

DocumentNode::~DocumentNode()
{
    // A tree of parsed nodes only holds views into the arena: it goes with the arena's pages. Nodes
    // added or changed one by one must be destroyed, and the walk must end before the arena goes.
    if (foreignBelow_)
        DestroyChildren(children);
    else
        children.Forget();
}

// AttributeNode ------------------------------------------------------------------------------------------

AttributeNode::AttributeNode(std::string_view name_, std::string_view value_) : Node(Kind::Attribute)
{
    // One block holds both texts, name first: "id" and "7" take three bytes, the name at 0 and the
    // value at 2. Freeing the name's pointer therefore frees both.
    char* block = NewTexts(name_.size() + value_.size());
    Put(Put(block, name_), value_);
    name = {block, name_.size()};
    value = {block + name_.size(), value_.size()};
    ownsTexts_ = true;
}

AttributeNode::~AttributeNode()
{
    if (ownsTexts_)
        FreeTexts(name.data());
}

void AttributeNode::SetValue(std::string_view text)
{
    // The new block is filled before the old one goes, because the name, and possibly the given
    // text, lies in the old one.
    char* block = NewTexts(name.size() + text.size());
    Put(Put(block, name), text);
    if (ownsTexts_)
        FreeTexts(name.data());
    name = {block, name.size()};
    value = {block + name.size(), text.size()};
    ownsTexts_ = true;
    // The new value is plain text, so the saver must escape it.
    asWritten = false;
    MarkRootForeign();
}

// ElementNode --------------------------------------------------------------------------------------------

ElementNode::ElementNode(std::string_view name_) : Node(Kind::Element)
{
    char* block = NewTexts(name_.size());
    Put(block, name_);
    name = {block, name_.size()};
    ownsTexts_ = true;
}

std::unique_ptr<ElementNode> ElementNode::Create(const char* name_)
{
    // A null name gives an element with an empty name.
    return std::make_unique<ElementNode>(name_ != nullptr ? std::string_view(name_) : std::string_view());
}

AttributeNode* ElementNode::AddAttribute(std::string_view attributeName, std::string_view value)
{
    auto* attribute = new AttributeNode(attributeName, value);
    attributes.PushBack(attribute);
    // The attribute is on the heap, so dropping the arena alone would leak it.
    MarkRootForeign();
    return attribute;
}

ElementNode::~ElementNode()
{
    const NodeList<AttributeNode> owned = attributes;
    attributes.Forget();
    for (auto it = owned.begin(); it != owned.end();)
    {
        AttributeNode* attribute = *it;
        ++it; // before the node goes
        delete static_cast<Node*>(attribute);
    }
    DestroyChildren(children);
    if (ownsTexts_)
        FreeTexts(name.data());
}

// Textual nodes ------------------------------------------------------------------------------------------

TextualNode::TextualNode(Kind kind, std::string_view text_) : Node(kind)
{
    char* block = NewTexts(text_.size());
    Put(block, text_);
    text = {block, text_.size()};
    ownsTexts_ = true;
}

TextualNode::~TextualNode()
{
    if (ownsTexts_)
        FreeTexts(text.data());
}

void TextualNode::SetText(std::string_view replacement)
{
    // The replacement may be a view into the present text, as when SpaceCutter trims it, so it is
    // copied before the old block is freed.
    char* block = NewTexts(replacement.size());
    Put(block, replacement);
    if (ownsTexts_)
        FreeTexts(text.data());
    text = {block, replacement.size()};
    ownsTexts_ = true;
    asWritten = false;
    MarkRootForeign();
}

// XmlVisitor ---------------------------------------------------------------------------------------------

bool XmlVisitor::VisitText(TextNode&)
{
    return true;
}

bool XmlVisitor::VisitCdata(CdataNode&)
{
    return true;
}

bool XmlVisitor::VisitComment(CommentNode&)
{
    return true;
}

bool XmlVisitor::VisitAttribute(AttributeNode&)
{
    return true;
}

// Attributes come before children, and the first false ends the walk. A visitor that overrides
// this reaches both only by its own calls, and each level of elements takes a level of the call
// stack.
bool XmlVisitor::VisitElement(ElementNode& node)
{
    for (AttributeNode* attribute : node.attributes)
        if (!attribute->Accept(*this))
            return false;
    for (Node* child : node.children)
        if (!child->Accept(*this))
            return false;
    return true;
}

bool XmlVisitor::VisitDocument(DocumentNode& node)
{
    for (Node* child : node.children)
        if (!child->Accept(*this))
            return false;
    return true;
}
} // namespace Library::Xml
