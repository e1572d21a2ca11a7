#pragma once
// Reused memory blocks of one size for the diagnostics messages. A message is
// built on the reporting thread and destroyed on the log's writer thread, so a plain free list per
// thread would only fill up on the writer: each thread keeps a short list of its own and trades whole
// lists of Batch blocks with one shared stock under a lock, which costs a lock per Batch messages instead
// of an allocation and a cross-thread free per block. The stock keeps as many blocks as were ever in
// flight at once (the longest queue of the log) for the life of the process.

#include <cstddef>
#include <mutex>
#include <new>

namespace SyslogBlocks
{
template <std::size_t Size> class CBlockPool
{
public:
    // A block of Size bytes: the thread's list, else a list from the stock, else a new one.
    static void* Take()
    {
        Local& local = t_local;
        if (local.head == nullptr && !t_exited && local.Refill())
            Arm(local);
        if (local.head == nullptr)
            return ::operator new(Size);
        Free* block = local.head;
        local.head = block->next;
        --local.count;
        return block;
    }

    // Keeps the block for reuse (after the thread's end of life it goes back to the heap).
    static void Give(void* memory)
    {
        if (t_exited)
        {
            ::operator delete(memory);
            return;
        }
        Local& local = t_local;
        Arm(local);
        Free* block = static_cast<Free*>(memory);
        block->next = local.head;
        local.head = block;
        if (++local.count >= 2 * Batch)
            local.SpillBatch();
    }

private:
    static constexpr std::size_t Batch = 64;

    struct Local;
    // The first block a thread holds arms the hand-back of its list at the thread's end.
    static void Arm(Local& local)
    {
        if (local.ownerArmed)
            return;
        local.ownerArmed = true;
        t_returner.armed = true;
    }

    struct Free
    {
        Free* next;
        Free* nextList; // in the stock: the next list
        std::size_t length;
    };
    static_assert(Size >= sizeof(Free), "a block must hold the list links");

    // The lists of free blocks that any thread may take; made once, never destroyed, so that a block
    // given back late in the process end still finds it.
    struct Stock
    {
        std::mutex lock;
        Free* lists = nullptr;
    };
    static Stock& TheStock()
    {
        static Stock* const stock = new Stock;
        return *stock;
    }

    // Trivially destructible, so that it stays readable while other thread-local objects are destroyed.
    struct Local
    {
        Free* head;
        std::size_t count;
        bool ownerArmed;

        // Takes one list of the stock; false when it has none.
        bool Refill()
        {
            Stock& stock = TheStock();
            const std::lock_guard<std::mutex> guard(stock.lock);
            if (stock.lists == nullptr)
                return false;
            head = stock.lists;
            count = head->length;
            stock.lists = head->nextList;
            return true;
        }
        // Hands the first Batch blocks of the list to the stock.
        void SpillBatch()
        {
            Free* first = head;
            Free* last = first;
            for (std::size_t i = 1; i < Batch; ++i)
                last = last->next;
            head = last->next;
            count -= Batch;
            last->next = nullptr;
            Hand(first, Batch);
        }
        // Hands the whole list to the stock.
        void HandAll()
        {
            if (head != nullptr)
                Hand(head, count);
            head = nullptr;
            count = 0;
        }
        static void Hand(Free* list, std::size_t length)
        {
            list->length = length;
            Stock& stock = TheStock();
            const std::lock_guard<std::mutex> guard(stock.lock);
            list->nextList = stock.lists;
            stock.lists = list;
        }
    };

    // Gives the thread's list back to the stock when the thread ends; from then on the thread uses the
    // heap directly.
    struct Returner
    {
        bool armed = false;
        ~Returner()
        {
            if (!armed)
                return;
            t_exited = true;
            t_local.HandAll();
        }
    };

    static thread_local Local t_local;
    static thread_local bool t_exited;
    static thread_local Returner t_returner;
};

template <std::size_t Size> thread_local typename CBlockPool<Size>::Local CBlockPool<Size>::t_local{};
template <std::size_t Size> thread_local bool CBlockPool<Size>::t_exited = false;
template <std::size_t Size> thread_local typename CBlockPool<Size>::Returner CBlockPool<Size>::t_returner{};
} // namespace SyslogBlocks
