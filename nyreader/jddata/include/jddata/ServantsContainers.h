#pragma once

// The page-file toolkit's two small containers: a height-balanced search tree from 32-bit keys to file
// positions, and a two-level list of page pointers whose entries never set read as all ones.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

namespace FileWorkLibrary
{
// A position in a file as two 32-bit halves; both all ones mean none.
struct file_point
{
    uint32_t low = 0xFFFFFFFF;
    uint32_t high = 0xFFFFFFFF;

    static file_point Of(uint64_t position)
    {
        return {static_cast<uint32_t>(position), static_cast<uint32_t>(position >> 32)};
    }
    uint64_t Value() const { return (static_cast<uint64_t>(high) << 32) | low; }
    bool IsNone() const { return low == 0xFFFFFFFF && high == 0xFFFFFFFF; }
};
} // namespace FileWorkLibrary

namespace ServantsLibrary
{

class TTree
{
public:
    struct Node
    {
        uint32_t key = 0;
        FileWorkLibrary::file_point value;
        uint32_t word = 1;
        std::unique_ptr<Node> greater;
        std::unique_ptr<Node> smaller;
        int balance = 0; // height of the greater subtree less that of the smaller one
    };

    // Adds the key, or gives an existing key the new value.
    void Insert(uint32_t key, FileWorkLibrary::file_point value);
    // The node with the key, or null.
    const Node* Find(uint32_t key) const;
    // The node with the key (found set), else the last node visited on the way down, null when empty.
    const Node* Search(uint32_t key, bool& found) const;
    // Frees every node.
    void Empty();
    // Visits every node, smaller keys first.
    void Walk(const std::function<void(const Node&)>& visitor) const;

    std::size_t Count() const noexcept { return m_count; }
    // The greatest depth an insertion reached (the root is depth 0), -1 when nothing was inserted.
    int MaxDepth() const noexcept { return m_maxDepth; }
    const Node* Root() const noexcept { return m_root.get(); }

private:
    // Inserts below `link`; answers whether the subtree grew in height.
    bool InsertAt(std::unique_ptr<Node>& link, uint32_t key, FileWorkLibrary::file_point value, int depth);

    std::unique_ptr<Node> m_root;
    std::size_t m_count = 0;
    int m_maxDepth = -1;
};

template <typename T> class TNList
{
public:
    static constexpr std::size_t ChunkSize = std::size_t{1} << 10;

    // Stores the value at the index, adding chunks up to it.
    void Set(std::size_t index, T value) { Slot(index) = value; }
    // The entry at the index (all ones when never set), adding chunks up to it.
    T Get(std::size_t index) { return Slot(index); }
    // Frees every chunk.
    void Free()
    {
        m_chunks.clear();
        m_bound = 0;
    }
    std::size_t Bound() const noexcept { return m_bound; }
    std::size_t Chunks() const noexcept { return m_chunks.size(); }

private:
    T& Slot(std::size_t index)
    {
        if (index + 1 > m_bound)
            m_bound = index + 1;
        while (m_chunks.size() <= index / ChunkSize)
        {
            auto chunk = std::make_unique<Chunk>();
            std::memset(static_cast<void*>(chunk->entries), 0xFF, sizeof chunk->entries);
            m_chunks.push_back(std::move(chunk));
        }
        return m_chunks[index / ChunkSize]->entries[index % ChunkSize];
    }

    struct Chunk
    {
        T entries[ChunkSize];
    };
    std::vector<std::unique_ptr<Chunk>> m_chunks;
    std::size_t m_bound = 0;
};

} // namespace ServantsLibrary
