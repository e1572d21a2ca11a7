#pragma once
// Document object model of the XML readers: a tree of nodes owned by a document node, walked by a
// visitor with double dispatch.

#include <memory>
#include <string>
#include <vector>

namespace Library::Xml
{
class XmlVisitor;
class AttributeNode;

// Base of every node. A node owns its children; destroying a node destroys the whole subtree below it
// (without recursion, so a deep tree cannot exhaust the stack).
class Node
{
public:
    virtual ~Node();
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    // Calls the visitor's operation for this node's kind and answers its result.
    virtual bool Accept(XmlVisitor& visitor) = 0;

    // Appends the node to the children and makes this node its parent; answers the node.
    Node* AddChild(std::unique_ptr<Node> child);
    // Unlinks the child from the children without destroying it and clears its parent; the caller
    // takes it over. Null (and nothing changed) when it is not a child of this node.
    std::unique_ptr<Node> RemoveChild(Node* child);

    Node* parent = nullptr;                      // null for the document node and attribute nodes
    std::vector<std::unique_ptr<Node>> children; // in document order
    bool enabled = true;                         // the document writer skips an element whose flag is false

protected:
    Node() = default;
};

class DocumentNode : public Node
{
public:
    DocumentNode() = default;
    bool Accept(XmlVisitor& visitor) override;
};

class AttributeNode : public Node
{
public:
    AttributeNode(std::string name, std::string value);
    bool Accept(XmlVisitor& visitor) override;

    std::string name;
    std::string value;
};

class ElementNode : public Node
{
public:
    // An element with empty attribute and child lists.
    explicit ElementNode(std::string name);
    // The same, owned; a null name gives an empty name.
    static std::unique_ptr<ElementNode> Create(const char* name);
    // Destroys the attributes before the children.
    ~ElementNode() override;
    bool Accept(XmlVisitor& visitor) override;

    // Appends an attribute with the name and the value at the end of the attribute list; answers it.
    AttributeNode* AddAttribute(std::string attributeName, std::string value);

    std::string name;
    // In source order, duplicates kept. Attributes are never children: their parent stays null.
    std::vector<std::unique_ptr<AttributeNode>> attributes;
};

class TextNode : public Node
{
public:
    explicit TextNode(std::string text);
    bool Accept(XmlVisitor& visitor) override;

    std::string text;
};

class CdataNode : public Node
{
public:
    explicit CdataNode(std::string text);
    bool Accept(XmlVisitor& visitor) override;

    std::string text;
};

class CommentNode : public Node
{
public:
    explicit CommentNode(std::string text);
    bool Accept(XmlVisitor& visitor) override;

    std::string text;
};

// Visitor of the tree. Every operation answers true to go on with the walk. The defaults do nothing,
// except for elements (attributes in order, then children in order) and the document (children in
// order); both stop with false at the first node that answers false.
class XmlVisitor
{
public:
    virtual ~XmlVisitor() = default;
    virtual bool VisitText(TextNode& node);
    virtual bool VisitCdata(CdataNode& node);
    virtual bool VisitComment(CommentNode& node);
    virtual bool VisitAttribute(AttributeNode& node);
    virtual bool VisitElement(ElementNode& node);
    virtual bool VisitDocument(DocumentNode& node);
};
} // namespace Library::Xml
