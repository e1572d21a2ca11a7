#include "foundation/Xml/Node.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace Library::Xml
{
Node::~Node()
{
    // Detach the subtree level by level so that each node is destroyed with no children left;
    // the depth of the tree then never reaches the call stack.
    std::vector<std::unique_ptr<Node>> pending = std::move(children);
    while (!pending.empty())
    {
        std::unique_ptr<Node> node = std::move(pending.back());
        pending.pop_back();
        pending.insert(pending.end(), std::make_move_iterator(node->children.begin()),
                       std::make_move_iterator(node->children.end()));
        node->children.clear();
    }
}

Node* Node::AddChild(std::unique_ptr<Node> child)
{
    Node* raw = child.get();
    if (raw == nullptr)
        return nullptr;
    raw->parent = this;
    children.push_back(std::move(child));
    return raw;
}

std::unique_ptr<Node> Node::RemoveChild(Node* child)
{
    const auto at = std::find_if(children.begin(), children.end(),
                                 [child](const std::unique_ptr<Node>& node) { return node.get() == child; });
    if (child == nullptr || at == children.end())
        return nullptr;
    std::unique_ptr<Node> removed = std::move(*at);
    children.erase(at);
    removed->parent = nullptr;
    return removed;
}

bool DocumentNode::Accept(XmlVisitor& visitor)
{
    return visitor.VisitDocument(*this);
}

AttributeNode::AttributeNode(std::string name_, std::string value_)
    : name(std::move(name_)), value(std::move(value_))
{
}

bool AttributeNode::Accept(XmlVisitor& visitor)
{
    return visitor.VisitAttribute(*this);
}

ElementNode::ElementNode(std::string name_) : name(std::move(name_)) {}

std::unique_ptr<ElementNode> ElementNode::Create(const char* name_)
{
    return std::make_unique<ElementNode>(name_ != nullptr ? std::string(name_) : std::string());
}

AttributeNode* ElementNode::AddAttribute(std::string attributeName, std::string value)
{
    attributes.push_back(std::make_unique<AttributeNode>(std::move(attributeName), std::move(value)));
    return attributes.back().get();
}

ElementNode::~ElementNode()
{
    attributes.clear();
}

bool ElementNode::Accept(XmlVisitor& visitor)
{
    return visitor.VisitElement(*this);
}

TextNode::TextNode(std::string text_) : text(std::move(text_)) {}

bool TextNode::Accept(XmlVisitor& visitor)
{
    return visitor.VisitText(*this);
}

CdataNode::CdataNode(std::string text_) : text(std::move(text_)) {}

bool CdataNode::Accept(XmlVisitor& visitor)
{
    return visitor.VisitCdata(*this);
}

CommentNode::CommentNode(std::string text_) : text(std::move(text_)) {}

bool CommentNode::Accept(XmlVisitor& visitor)
{
    return visitor.VisitComment(*this);
}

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

bool XmlVisitor::VisitElement(ElementNode& node)
{
    for (const auto& attribute : node.attributes)
        if (!attribute->Accept(*this))
            return false;
    for (const auto& child : node.children)
        if (!child->Accept(*this))
            return false;
    return true;
}

bool XmlVisitor::VisitDocument(DocumentNode& node)
{
    for (const auto& child : node.children)
        if (!child->Accept(*this))
            return false;
    return true;
}
} // namespace Library::Xml
