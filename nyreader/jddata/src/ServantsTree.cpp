// The AVL tree of the index pages: insertion with single and double rotations.

#include "jddata/ServantsContainers.h"

#include <utility>

namespace ServantsLibrary
{
namespace
{
using NodePtr = std::unique_ptr<TTree::Node>;

// Rotations keep the balance factors of the nodes they move right for the insertion cases.
void RotateTowardsSmaller(NodePtr& link) // the greater child becomes the root
{
    // The child's smaller subtree lies between the two keys, so it passes to the old root. With 10
    // above 20 and 15 below 20, 20 becomes the root, 10 its smaller child and 15 the greater child
    // of 10. The link is the parent's own pointer, so the parent needs no update.
    NodePtr child = std::move(link->greater);
    link->greater = std::move(child->smaller);
    child->smaller = std::move(link);
    link = std::move(child);
}

void RotateTowardsGreater(NodePtr& link) // the smaller child becomes the root
{
    NodePtr child = std::move(link->smaller);
    link->smaller = std::move(child->greater);
    child->greater = std::move(link);
    link = std::move(child);
}

// Rebalances a node whose greater side is two levels higher.
void FixGreaterHeavy(NodePtr& link)
{
    // Balance is the greater side's height minus the smaller side's. The references stay valid
    // through the rotations, which move pointers and not nodes.
    TTree::Node& child = *link->greater;
    if (child.balance >= 0)
    {
        link->balance = 0;
        child.balance = 0;
        RotateTowardsSmaller(link);
        return;
    }
    TTree::Node& grand = *child.smaller;
    // The grandchild becomes the root and its subtrees are split between the other two. If its
    // greater side was higher, the shorter smaller side goes to the old root, which ends at -1.
    link->balance = grand.balance > 0 ? -1 : 0;
    child.balance = grand.balance < 0 ? 1 : 0;
    grand.balance = 0;
    RotateTowardsGreater(link->greater);
    RotateTowardsSmaller(link);
}

// The mirror image: inserting 30, 10 and 20 brings 30 to -2 with child 10 at 1, and the double
// rotation puts 20 above 10 and 30.
void FixSmallerHeavy(NodePtr& link)
{
    TTree::Node& child = *link->smaller;
    if (child.balance <= 0)
    {
        link->balance = 0;
        child.balance = 0;
        RotateTowardsGreater(link);
        return;
    }
    TTree::Node& grand = *child.greater;
    link->balance = grand.balance < 0 ? 1 : 0;
    child.balance = grand.balance > 0 ? -1 : 0;
    grand.balance = 0;
    RotateTowardsSmaller(link->smaller);
    RotateTowardsGreater(link);
}
} // namespace

// Returns whether this subtree grew higher, not whether a key was added; the caller adjusts its
// balance only on true.
bool TTree::InsertAt(NodePtr& link, uint32_t key, FileWorkLibrary::file_point value, int depth)
{
    if (!link)
    {
        link = std::make_unique<Node>();
        link->key = key;
        link->value = value;
        ++m_count;
        if (depth > m_maxDepth)
            m_maxDepth = depth;
        return true;
    }
    if (key == link->key)
    {
        link->value = value;
        return false;
    }
    const bool greater = key > link->key;
    if (!InsertAt(greater ? link->greater : link->smaller, key, value, depth + 1))
        return false;
    link->balance += greater ? 1 : -1;
    // The new node filled the lower side, so the height is unchanged and the nodes above keep
    // their balance.
    if (link->balance == 0)
        return false;
    if (link->balance == 2)
    {
        // The rotation brings the subtree back to its height before the insertion, so growth stops
        // here.
        FixGreaterHeavy(link);
        return false;
    }
    if (link->balance == -2)
    {
        FixSmallerHeavy(link);
        return false;
    }
    return true;
}

void TTree::Insert(uint32_t key, FileWorkLibrary::file_point value)
{
    InsertAt(m_root, key, value, 0);
}

const TTree::Node* TTree::Find(uint32_t key) const
{
    bool found = false;
    const Node* node = Search(key, found);
    return found ? node : nullptr;
}

// For a missing key, returns the last node visited, under which the key would be inserted; null
// means an empty tree.
const TTree::Node* TTree::Search(uint32_t key, bool& found) const
{
    found = false;
    const Node* last = nullptr;
    for (const Node* node = m_root.get(); node;)
    {
        last = node;
        if (key == node->key)
        {
            found = true;
            return node;
        }
        node = key > node->key ? node->greater.get() : node->smaller.get();
    }
    return last;
}

void TTree::Empty()
{
    // Iteratively, so a deep tree does not exhaust the stack.
    std::vector<NodePtr> pending;
    if (m_root)
        pending.push_back(std::move(m_root));
    while (!pending.empty())
    {
        NodePtr node = std::move(pending.back());
        pending.pop_back();
        // Children are moved out first, so destroying the node does not recurse into them.
        if (node->greater)
            pending.push_back(std::move(node->greater));
        if (node->smaller)
            pending.push_back(std::move(node->smaller));
    }
    m_count = 0;
    // The root is inserted at depth 0, so -1 stands for no nodes.
    m_maxDepth = -1;
}

// Visits the nodes in ascending key order, with its own stack instead of recursion. The visitor
// must not change the tree, as the stack holds plain pointers to its nodes.
void TTree::Walk(const std::function<void(const Node&)>& visitor) const
{
    std::vector<const Node*> stack;
    const Node* node = m_root.get();
    while (node || !stack.empty())
    {
        while (node)
        {
            stack.push_back(node);
            node = node->smaller.get();
        }
        node = stack.back();
        stack.pop_back();
        visitor(*node);
        node = node->greater.get();
    }
}

} // namespace ServantsLibrary
