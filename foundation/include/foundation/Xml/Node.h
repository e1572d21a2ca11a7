#pragma once
// Document object model of the XML readers: a tree of nodes walked by a visitor with double dispatch.
//
// A parsed document keeps everything in its arena: the parser copies the input once into it, takes its
// nodes from it, and the names and texts of those nodes are views into the copy (converted there, in
// place, when the text began with the UTF-8 mark). Nodes made one by one (std::make_unique, Create,
// AddAttribute) live on the heap and own copies of their texts. A node's texts stay valid until the
// node's text is set again or the node goes; a parsed node goes with its document, also when it was
// removed from the tree.

#include "foundation/Xml/Arena.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string_view>

namespace Library::Xml
{
class XmlVisitor;
class Node;
class ElementNode;
class AttributeNode;
class DocumentNode;

namespace Detail
{
struct TreeLinks;
}

// Tag of the constructors that make a node in a document's arena, with views into the arena's texts.
struct InArena
{
};

// A node's name or text: a view of at most 4 GiB - 1 bytes, kept in 10 bytes (the address in 48 bits,
// which holds every user-space address, and the length in 32) so that two texts and a link fill an
// attribute node's 32 bytes. Reads like a std::string_view.
class NodeText
{
public:
    NodeText() = default;
    // Throws std::length_error for a text of 4 GiB or more.
    NodeText(std::string_view text) : NodeText(text.data(), text.size()) {}
    NodeText(const char* data, size_t size)
    {
        const auto address = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data));
        if (((address >> 48) | (static_cast<uint64_t>(size) >> 32)) != 0)
            Refuse(size);
        Store(address, static_cast<uint32_t>(size));
    }

    // A view whose length is below 4 GiB and whose bytes lie below the 48-bit address, as the caller
    // checked (the parser, once for its copy of the input).
    static NodeText Known(const char* data, uint32_t size)
    {
        NodeText text;
        text.Store(static_cast<uint64_t>(reinterpret_cast<uintptr_t>(data)), size);
        return text;
    }

    operator std::string_view() const { return {data(), size()}; }
    const char* data() const
    {
        uint64_t word = 0;
        std::memcpy(&word, bytes_, 8); // the address and the first two bytes of the length
        return reinterpret_cast<const char*>(static_cast<uintptr_t>(word << 16 >> 16));
    }
    size_t size() const
    {
        uint32_t length = 0;
        std::memcpy(&length, bytes_ + 6, 4);
        return length;
    }
    bool empty() const { return size() == 0; }
    const char* begin() const { return data(); }
    const char* end() const { return data() + size(); }
    char operator[](size_t index) const { return data()[index]; }
    friend bool operator==(NodeText a, std::string_view b) { return std::string_view(a) == b; }
    friend bool operator==(NodeText a, NodeText b) { return std::string_view(a) == std::string_view(b); }
    friend std::ostream& operator<<(std::ostream& out, NodeText text)
    {
        return out << std::string_view(text);
    }

private:
    [[noreturn]] static void Refuse(size_t size);
    // Bytes 0-5 the address, 6-9 the length: one word and its last two bytes.
    void Store(uint64_t address, uint32_t size)
    {
        const uint64_t word = address | static_cast<uint64_t>(size) << 48;
        const auto high = static_cast<uint16_t>(size >> 16);
        std::memcpy(bytes_, &word, 8);
        std::memcpy(bytes_ + 8, &high, 2);
    }

    unsigned char bytes_[10] = {};
};
static_assert(sizeof(NodeText) == 10 && alignof(NodeText) == 1);

// The children (or the attributes) of a node in document order: a ring through Node::next whose last
// node leads back to the first, held by its last node.
template <typename T> class NodeList
{
public:
    class Iterator
    {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = T*;
        using difference_type = std::ptrdiff_t;
        using pointer = T* const*;
        using reference = T*;

        Iterator() = default;
        Iterator(T* node, T* last) : node_(node), last_(last) {}
        T* operator*() const { return node_; }
        Iterator& operator++()
        {
            node_ = node_ == last_ ? nullptr : NodeList::Following(node_);
            return *this;
        }
        Iterator operator++(int)
        {
            Iterator before = *this;
            ++*this;
            return before;
        }
        bool operator==(const Iterator& other) const { return node_ == other.node_; }

    private:
        T* node_ = nullptr;
        T* last_ = nullptr;
    };

    Iterator begin() const { return Iterator(front(), last_); }
    Iterator end() const { return Iterator(); }
    bool empty() const { return last_ == nullptr; }
    // Counts the nodes (a walk along the list).
    size_t size() const;
    T* front() const { return last_ != nullptr ? Following(last_) : nullptr; }
    T* back() const { return last_; }
    // The node at the index (a walk along the list); the index must be below size().
    T* operator[](size_t index) const;

private:
    friend class Node;
    friend class ElementNode;
    friend class DocumentNode;
    friend struct Detail::TreeLinks;

    static T* Following(T* node);
    void PushBack(T* node);
    // Links the node in front of `before` (a node of this list), or at the end when before is null.
    void InsertBefore(T* node, T* before);
    // Unlinks the node; false when it is not in this list.
    bool Unlink(T* node);
    // Forgets every node without touching them.
    void Forget() { last_ = nullptr; }

    T* last_ = nullptr;
};

// Base of every node. A node owns its children; destroying a node destroys the whole subtree below it
// (without recursion, so a deep tree cannot exhaust the stack). A node carries its kind instead of a
// virtual table: Accept and destruction dispatch on it, and NodeCast tests it.
class Node
{
public:
    enum class Kind : uint8_t
    {
        Document,
        Element,
        Attribute,
        Text,
        Cdata,
        Comment,
    };
    static constexpr bool Holds(Kind) { return true; }

    // Destroys the node as the kind it is and frees it when it came from the heap; a node of an arena
    // is only destroyed.
    static void operator delete(Node* node, std::destroying_delete_t);
    Node(const Node&) = delete;
    Node& operator=(const Node&) = delete;

    Kind GetKind() const { return kind_; }
    // Calls the visitor's operation for this node's kind and answers its result.
    bool Accept(XmlVisitor& visitor);

    // The node whose child list holds this one: null for the document node, attribute nodes and nodes
    // not linked into a tree.
    Node* GetParent() const;
    // The children in document order; always empty for the kinds that hold none (attributes, texts,
    // CDATA sections and comments).
    NodeList<Node> GetChildren() const;
    // True for the kinds that hold children: the document and elements.
    static constexpr bool HoldsChildren(Kind kind) { return kind == Kind::Document || kind == Kind::Element; }

    // Appends the node to the children and makes this node its parent; answers the node. Throws
    // std::invalid_argument on a node that holds no children (the child is then destroyed).
    Node* AddChild(std::unique_ptr<Node> child);
    // Links the node in front of the child `before` (at the end when before is null or not a child);
    // answers the node. Throws as AddChild.
    Node* InsertChildBefore(std::unique_ptr<Node> child, Node* before);
    // Unlinks the child from the children without destroying it and clears its parent; the caller
    // takes it over. Null (and nothing changed) when it is not a child of this node.
    std::unique_ptr<Node> RemoveChild(Node* child);

private:
    template <typename T> friend class NodeList;
    friend struct Detail::TreeLinks;
    Node* next_ = nullptr; // the following node of the list that holds this one

public:
    bool enabled = true; // the document writer skips an element whose flag is false

private:
    Kind kind_;

protected:
    explicit Node(Kind kind) : kind_(kind) {}
    Node(InArena, Kind kind) : kind_(kind), inArena_(true) {}

    // Text storage of a node that owns its texts: one heap block for all its texts, or null.
    static char* NewTexts(size_t bytes);
    static void FreeTexts(const char* block);
    // Marks this node and its ancestors as holding nodes that must be destroyed one by one, up to the
    // first one already marked; a document whose mark is set destroys its tree node by node.
    void MarkRootForeign();
    // The parent field of the kinds that have one (null for attributes), and the child list of the
    // kinds that hold children (null for the others).
    Node** ParentField();
    NodeList<Node>* ChildList();
    // Destroys every node of the list (and their subtrees) with an explicit stack and empties it.
    static void DestroyChildren(NodeList<Node>& children);
    bool ownsTexts_ : 1 = false; // the first text view of the node starts a block of NewTexts

public:
    // Set on a text or attribute value that holds its XML text as written, entities and character
    // references undecoded (the parser keeps a value so when it references a character that
    // Windows-1251 lacks); the document writer writes such a value as it is. Setting the text clears it.
    bool asWritten : 1 = false;

private:
    friend class DocumentNode;
    bool inArena_ : 1 = false;
    bool foreignBelow_ : 1 = false;
};

// The node as a T when it is one (or null): NodeCast<ElementNode>(node).
template <typename T> T* NodeCast(Node* node)
{
    return node != nullptr && T::Holds(node->GetKind()) ? static_cast<T*>(node) : nullptr;
}
template <typename T> const T* NodeCast(const Node* node)
{
    return node != nullptr && T::Holds(node->GetKind()) ? static_cast<const T*>(node) : nullptr;
}

class DocumentNode : public Node
{
public:
    static constexpr bool Holds(Kind kind) { return kind == Kind::Document; }
    DocumentNode() : Node(Kind::Document) {}
    ~DocumentNode();

    // The arena that holds the document's parsed nodes and its copy of the input.
    Arena& GetArena() { return arena_; }

    Node* parent = nullptr; // always null: the document is the root of its tree
    NodeList<Node> children;

private:
    Arena arena_;
};

class AttributeNode : public Node
{
public:
    // An attribute that owns copies of the name and the value.
    AttributeNode(std::string_view name, std::string_view value);
    // An attribute of a parsed document: views into the arena.
    AttributeNode(InArena, NodeText name_, NodeText value_)
        : Node(InArena{}, Kind::Attribute), name(name_), value(value_)
    {
    }
    ~AttributeNode();
    static constexpr bool Holds(Kind kind) { return kind == Kind::Attribute; }

    // Replaces the value with a copy of the text.
    void SetValue(std::string_view text);

    NodeText name;
    NodeText value;
};

class ElementNode : public Node
{
public:
    // An element with empty attribute and child lists that owns a copy of the name.
    explicit ElementNode(std::string_view name);
    // An element of a parsed document: a view into the arena.
    ElementNode(InArena, NodeText name_) : Node(InArena{}, Kind::Element), name(name_) {}
    // The same as the first form, owned; a null name gives an empty name.
    static std::unique_ptr<ElementNode> Create(const char* name);
    // Destroys the attributes before the children.
    ~ElementNode();
    static constexpr bool Holds(Kind kind) { return kind == Kind::Element; }

    // Appends an attribute with copies of the name and the value at the end of the attribute list;
    // answers it.
    AttributeNode* AddAttribute(std::string_view attributeName, std::string_view value);

    NodeText name;
    Node* parent = nullptr;
    NodeList<Node> children;
    // In source order, duplicates kept. Attributes are never children and have no parent.
    NodeList<AttributeNode> attributes;
};

// A node that holds one text: text, CDATA section or comment.
class TextualNode : public Node
{
public:
    ~TextualNode();
    static constexpr bool Holds(Kind kind)
    {
        return kind == Kind::Text || kind == Kind::Cdata || kind == Kind::Comment;
    }
    // Replaces the text with a copy of the given one.
    void SetText(std::string_view replacement);

    NodeText text;
    Node* parent = nullptr;

protected:
    TextualNode(Kind kind, std::string_view text);
    TextualNode(InArena, Kind kind, NodeText text_) : Node(InArena{}, kind), text(text_) {}
};

class TextNode : public TextualNode
{
public:
    static constexpr bool Holds(Kind kind) { return kind == Kind::Text; }
    explicit TextNode(std::string_view text) : TextualNode(Kind::Text, text) {}
    TextNode(InArena, NodeText text_) : TextualNode(InArena{}, Kind::Text, text_) {}
};

class CdataNode : public TextualNode
{
public:
    static constexpr bool Holds(Kind kind) { return kind == Kind::Cdata; }
    explicit CdataNode(std::string_view text) : TextualNode(Kind::Cdata, text) {}
    CdataNode(InArena, NodeText text_) : TextualNode(InArena{}, Kind::Cdata, text_) {}
};

class CommentNode : public TextualNode
{
public:
    static constexpr bool Holds(Kind kind) { return kind == Kind::Comment; }
    explicit CommentNode(std::string_view text) : TextualNode(Kind::Comment, text) {}
    CommentNode(InArena, NodeText text_) : TextualNode(InArena{}, Kind::Comment, text_) {}
};

namespace Detail
{
// How the parser links the nodes it makes in a document's arena, without the checks of AddChild.
struct TreeLinks
{
    template <typename Parent> static void AppendChild(Parent& parent, Node* child)
    {
        *child->ParentField() = &parent;
        parent.children.PushBack(child);
    }
    static void AppendAttribute(ElementNode& element, AttributeNode* attribute)
    {
        element.attributes.PushBack(attribute);
    }
    // The same, when the parser knows the last child (or attribute) already: null for the first one.
    template <typename Parent> static void AppendChild(Parent& parent, Node* child, Node* last)
    {
        *child->ParentField() = &parent;
        Append(parent.children, child, last);
    }
    static void AppendAttribute(ElementNode& element, AttributeNode* attribute, AttributeNode* last)
    {
        Append(element.attributes, attribute, last);
    }

private:
    template <typename T> static void Append(NodeList<T>& list, T* node, T* last)
    {
        // The first node of the ring is last->next_ until the ring is closed here.
        node->next_ = last != nullptr ? last->next_ : node;
        if (last != nullptr)
            last->next_ = node;
        list.last_ = node;
    }
};
} // namespace Detail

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

inline Node** Node::ParentField()
{
    switch (kind_)
    {
    case Kind::Document:
        return &static_cast<DocumentNode*>(this)->parent;
    case Kind::Element:
        return &static_cast<ElementNode*>(this)->parent;
    case Kind::Text:
    case Kind::Cdata:
    case Kind::Comment:
        return &static_cast<TextualNode*>(this)->parent;
    case Kind::Attribute:
        break;
    }
    return nullptr;
}

inline NodeList<Node>* Node::ChildList()
{
    switch (kind_)
    {
    case Kind::Document:
        return &static_cast<DocumentNode*>(this)->children;
    case Kind::Element:
        return &static_cast<ElementNode*>(this)->children;
    default:
        return nullptr;
    }
}

inline Node* Node::GetParent() const
{
    Node* const* field = const_cast<Node*>(this)->ParentField();
    return field != nullptr ? *field : nullptr;
}

inline NodeList<Node> Node::GetChildren() const
{
    const NodeList<Node>* list = const_cast<Node*>(this)->ChildList();
    return list != nullptr ? *list : NodeList<Node>();
}

template <typename T> T* NodeList<T>::Following(T* node)
{
    return static_cast<T*>(node->next_);
}

template <typename T> size_t NodeList<T>::size() const
{
    size_t count = 0;
    for (auto it = begin(); it != end(); ++it)
        ++count;
    return count;
}

template <typename T> T* NodeList<T>::operator[](size_t index) const
{
    T* node = front();
    while (index-- != 0)
        node = Following(node);
    return node;
}

template <typename T> void NodeList<T>::PushBack(T* node)
{
    node->next_ = last_ != nullptr ? Following(last_) : node;
    if (last_ != nullptr)
        last_->next_ = node;
    last_ = node;
}

template <typename T> void NodeList<T>::InsertBefore(T* node, T* before)
{
    if (before == nullptr || last_ == nullptr)
    {
        PushBack(node);
        return;
    }
    // The ring is walked from the last node, so that the node before the first one is found too.
    T* at = last_;
    do
    {
        if (Following(at) == before)
        {
            node->next_ = before;
            at->next_ = node;
            return;
        }
        at = Following(at);
    } while (at != last_);
    PushBack(node);
}

template <typename T> bool NodeList<T>::Unlink(T* node)
{
    if (last_ == nullptr)
        return false;
    T* previous = last_;
    do
    {
        T* at = Following(previous);
        if (at == node)
        {
            if (at == previous)
                last_ = nullptr;
            else
            {
                previous->next_ = at->next_;
                if (last_ == at)
                    last_ = previous;
            }
            at->next_ = nullptr;
            return true;
        }
        previous = at;
    } while (previous != last_);
    return false;
}
} // namespace Library::Xml
