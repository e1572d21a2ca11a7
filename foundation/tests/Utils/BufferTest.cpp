/*
 * Pins down the observable contract of Library::Buffer: its contents, its exact capacity after
 * each kind of growth, and the state left by copy, move, Clear and Free. The two helpers build a
 * buffer in a known state and turn its bytes into a string for comparison. Capacities are compared
 * as exact numbers, so a change to the growth policy fails here even when the stored bytes stay
 * right.
 */
#include "foundation/Utils/Buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using Library::Buffer;

namespace
{

// An empty buffer can have a null Data(), so that pointer is kept away from the string
// constructor.
std::string Bytes(const Buffer& b)
{
    return b.Size() == 0 ? std::string() : std::string(reinterpret_cast<const char*>(b.Data()), b.Size());
}

// A buffer of `capacity` bytes and `step`, holding `size` bytes 'x'.
Buffer Filled(uint64_t capacity, uint64_t step, uint64_t size)
{
    // The size must not exceed the capacity, otherwise Append grows the buffer and the requested
    // capacity is lost.
    Buffer b(capacity, step);
    const std::string fill(size, 'x');
    b.Append(fill.data(), fill.size());
    return b;
}

} // namespace

TEST(Buffer, ConstructorsSetSizeCapacityAndStep)
{
    const Buffer empty;
    EXPECT_EQ(empty.Data(), nullptr);
    EXPECT_EQ(empty.Size(), 0u);
    EXPECT_EQ(empty.Capacity(), 0u);
    EXPECT_EQ(empty.Step(), 0u);

    const Buffer sized(64, 16);
    EXPECT_NE(sized.Data(), nullptr);
    EXPECT_EQ(sized.Size(), 0u);
    EXPECT_EQ(sized.Capacity(), 64u);
    EXPECT_EQ(sized.Step(), 16u);

    // A capacity of zero allocates nothing, whatever the step.
    const Buffer none(0, 16);
    EXPECT_EQ(none.Data(), nullptr);
    EXPECT_EQ(none.Capacity(), 0u);

    // Building from a range allocates exactly its length and leaves the step at 0.
    const Buffer range("abc", 3);
    EXPECT_EQ(Bytes(range), "abc");
    EXPECT_EQ(range.Capacity(), 3u);
    EXPECT_EQ(range.Step(), 0u);

    // A null pointer wins over the stated length: the result is empty, not 5 bytes long.
    const Buffer nullRange(nullptr, 5);
    EXPECT_EQ(nullRange.Size(), 0u);
}

TEST(Buffer, CopyTakesCapacityAndBytesMoveEmptiesSource)
{
    Buffer source = Filled(100, 8, 10);
    Buffer copy(source);
    EXPECT_EQ(Bytes(copy), std::string(10, 'x'));
    EXPECT_EQ(copy.Capacity(), 100u);
    // Different addresses show a deep copy; sharing the block would let one buffer change the
    // other.
    EXPECT_NE(copy.Data(), source.Data());

    // The target starts smaller than the source, so assignment has to replace its storage and take
    // over the capacity of 100.
    Buffer assigned("zz", 2);
    assigned = source;
    EXPECT_EQ(Bytes(assigned), Bytes(source));
    EXPECT_EQ(assigned.Capacity(), 100u);
    assigned = assigned; // self-assignment keeps the value
    EXPECT_EQ(Bytes(assigned), Bytes(source));

    Buffer moved(std::move(source));
    EXPECT_EQ(Bytes(moved), std::string(10, 'x'));
    EXPECT_EQ(source.Data(), nullptr); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(source.Size(), 0u);
    EXPECT_EQ(source.Capacity(), 0u);

    Buffer target("q", 1);
    target = std::move(moved);
    EXPECT_EQ(Bytes(target), std::string(10, 'x'));
    EXPECT_EQ(moved.Size(), 0u); // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(moved.Data(), nullptr);
}

TEST(Buffer, GrowthRules)
{
    // Each row starts from a buffer with `size` bytes used, runs one operation with `n`, and names
    // the capacity expected afterwards.
    struct Case
    {
        const char* name;
        uint64_t capacity, step, size;
        enum
        {
            Append,
            AppendByte,
            Extend
        } op;
        uint64_t n;
        uint64_t expectedCapacity;
    };
    // Append grows to the larger of twice the capacity and the needed size: 1000 + 100 passes 1024
    // and gives 2048, while 10 + 50 = 60 passes 2 * 10 and gives 60. AppendByte adds the step, or
    // 1 when the step is 0. Extend grows to the size plus the larger of step and n, so 8 used of
    // 10 with n = 5 gives 13, not 15.
    const std::vector<Case> cases = {
        {"append 100 at 1000/1024 doubles once", 1024, 1024, 1000, Case::Append, 100, 2048},
        {"append that fits keeps capacity", 1024, 1024, 1000, Case::Append, 24, 1024},
        {"append beyond twice takes the needed size", 10, 0, 10, Case::Append, 50, 60},
        {"append to an empty buffer", 0, 0, 0, Case::Append, 7, 7},
        {"append ignores the step", 4, 1000, 4, Case::Append, 1, 8},
        {"append byte with step 16", 4, 16, 4, Case::AppendByte, 1, 20},
        {"append byte with step 1 grows by one", 4, 1, 4, Case::AppendByte, 1, 5},
        {"append byte with step 0 grows by one", 0, 0, 0, Case::AppendByte, 1, 1},
        {"append byte with room keeps capacity", 8, 16, 4, Case::AppendByte, 1, 8},
        {"extend smaller than the step", 4, 16, 4, Case::Extend, 3, 20},
        {"extend equal to the step takes n", 4, 16, 4, Case::Extend, 16, 20},
        {"extend larger than the step takes n", 4, 2, 4, Case::Extend, 9, 13},
        {"extend past partial room grows", 10, 0, 8, Case::Extend, 5, 13},
        {"extend within room keeps capacity", 10, 0, 4, Case::Extend, 6, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Buffer b = Filled(c.capacity, c.step, c.size);
        // The growth figures mean nothing unless the buffer really starts at the capacity of the
        // row.
        ASSERT_EQ(b.Capacity(), c.capacity);
        switch (c.op)
        {
        case Case::Append:
        {
            const std::string more(c.n, 'y');
            b.Append(more.data(), more.size());
            EXPECT_EQ(Bytes(b), std::string(c.size, 'x') + more);
            break;
        }
        case Case::AppendByte:
            b.AppendByte('y');
            EXPECT_EQ(Bytes(b), std::string(c.size, 'x') + "y");
            break;
        case Case::Extend:
        {
            uint8_t* p = b.Extend(c.n);
            ASSERT_NE(p, nullptr);
            // Data() is read after Extend because growth may move the block; the result points at
            // the first new byte.
            EXPECT_EQ(p, b.Data() + c.size);
            std::memset(p, 'y', c.n);
            // Extend has already counted the n bytes in Size(), so the caller must fill them
            // before they are read.
            EXPECT_EQ(Bytes(b), std::string(c.size, 'x') + std::string(c.n, 'y'));
            break;
        }
        }
        EXPECT_EQ(b.Capacity(), c.expectedCapacity);
    }
}

TEST(Buffer, EmptyAppendsAndExtendsChangeNothing)
{
    // Five bytes are free, so the calls below would show up in the size if they were carried out.
    Buffer b = Filled(8, 4, 3);
    b.Append(nullptr, 5);
    b.Append("abc", 0);
    EXPECT_EQ(b.Extend(0), nullptr);
    EXPECT_EQ(b.Size(), 3u);
    EXPECT_EQ(b.Capacity(), 8u);
}

TEST(Buffer, AppendOfItsOwnBytesSurvivesReallocation)
{
    Buffer b("abcd", 4); // full: the next append reallocates
    // The source lies inside the block being replaced, so its bytes must be copied before that
    // block is released.
    b.Append(b.Data() + 1, 3);
    EXPECT_EQ(Bytes(b), "abcdbcd");
    // Seven bytes are used, and two more would pass the doubled capacity of 8; reserving 64 rules
    // out a second reallocation.
    b.Reserve(64);
    b.Append(b.Data(), 2); // fits: no reallocation
    EXPECT_EQ(Bytes(b), "abcdbcdab");
}

TEST(Buffer, ReserveClearFreeTruncate)
{
    Buffer b = Filled(8, 0, 5);
    // Reserve does not shrink, and when it grows it takes the requested number.
    b.Reserve(4);
    EXPECT_EQ(b.Capacity(), 8u);
    b.Reserve(100);
    EXPECT_EQ(b.Capacity(), 100u);
    EXPECT_EQ(Bytes(b), "xxxxx");

    // Truncating beyond the size must not expose unwritten bytes, so 9 leaves the size at 5.
    b.Truncate(9);
    EXPECT_EQ(b.Size(), 5u);
    b.Truncate(2);
    EXPECT_EQ(Bytes(b), "xx");

    // Clear keeps the allocation for reuse, whereas Free below gives it up and returns to a null
    // pointer and zero capacity.
    b.Clear();
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Capacity(), 100u);
    EXPECT_NE(b.Data(), nullptr);

    b.Free();
    EXPECT_EQ(b.Size(), 0u);
    EXPECT_EQ(b.Capacity(), 0u);
    EXPECT_EQ(b.Data(), nullptr);
    b.AppendByte('z'); // usable again after Free
    EXPECT_EQ(Bytes(b), "z");
}

TEST(Buffer, DropFront)
{
    struct Case
    {
        uint64_t n;
        const char* rest;
    };
    // Dropping 100 of 6 bytes counts as dropping them all.
    const std::vector<Case> cases = {{0, "abcdef"}, {2, "cdef"}, {5, "f"}, {6, ""}, {100, ""}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.n);
        Buffer b = Filled(64, 8, 0);
        b.Append("abcdef", 6);
        b.DropFront(c.n);
        EXPECT_EQ(Bytes(b), c.rest);
        // Dropping nothing leaves the capacity of 64 alone; otherwise the storage is cut to the
        // remainder, so n = 2 leaves 4.
        if (c.n != 0)
        {
            EXPECT_EQ(b.Capacity(), std::strlen(c.rest)); // exactly the remaining size
        }
    }
}
