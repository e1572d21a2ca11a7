// Parameter values: the text rules of the four stored representations and the 128-position mask.

#include "Containers/ParValue.h"
#include "Containers/ParMask.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Pins down how parameter values turn text into their stored form and back, how values of one name
// share a single interned string, and how the position mask keeps its bits and top byte in step.
// Conversion cases are tables feeding parameterised tests: a fresh value gets SetFromString, then
// GetValue is compared, or GetStored where the stored and presented types differ. Failed
// conversions must leave the earlier value in place. The mask tests compare whole bit arrays with
// a mask built by one Set per position.
struct IntCase
{
    const char* text;
    int expected;
};

class IntText : public ::testing::TestWithParam<IntCase>
{
};

TEST_P(IntText, ReadsAsAtoiDoes)
{
    TS::CIntParValue v("lotsize", 5);
    v.SetFromString(GetParam().text);
    EXPECT_EQ(v.GetValue(), GetParam().expected);
}

// Reading stops at the first character that cannot continue the number, so "12.9" gives 12 and
// "abc" gives 0. Numbers past the range clamp to the nearest limit, while -2147483648 is itself
// the minimum and fits.
INSTANTIATE_TEST_SUITE_P(Cases, IntText,
                         ::testing::Values(IntCase{"42", 42}, IntCase{"  \t-17x", -17}, IntCase{"+8", 8},
                                           IntCase{"abc", 0}, IntCase{"", 0}, IntCase{"12.9", 12},
                                           IntCase{"99999999999", std::numeric_limits<int>::max()},
                                           IntCase{"-99999999999", std::numeric_limits<int>::min()},
                                           IntCase{"-2147483648", std::numeric_limits<int>::min()}));

struct UIntCase
{
    const char* text;
    unsigned int stored;
};

class UIntText : public ::testing::TestWithParam<UIntCase>
{
};

TEST_P(UIntText, ReadsAsA32BitStrtoulDoes)
{
    TS::CUIntParValue v("flags");
    v.SetFromString(GetParam().text);
    EXPECT_EQ(v.GetStored(), GetParam().stored);
    // GetValue presents the same 32 bits as a signed int, so a stored 4294967294 reads as -2.
    EXPECT_EQ(v.GetValue(), static_cast<int>(GetParam().stored));
}

// A minus sign negates modulo 2^32, so "-1" is stored as 4294967295. The range applies to the
// digits before the sign: 4294967296 does not fit, so it and its negative both saturate to
// 4294967295 instead of wrapping to 0.
INSTANTIATE_TEST_SUITE_P(Cases, UIntText,
                         ::testing::Values(UIntCase{"-1", 4294967295u}, UIntCase{"4294967295", 4294967295u},
                                           UIntCase{"4294967296", 4294967295u},
                                           UIntCase{"-4294967296", 4294967295u}, UIntCase{" 7", 7u},
                                           UIntCase{"-2", 4294967294u}));

TEST(ParValue, UnsignedValuesReadBackAsSigned)
{
    TS::CUIntParValue v("flags");
    v.SetFromString("-1");
    EXPECT_EQ(v.GetValue(), -1);
    EXPECT_EQ(v.ToString(), "4294967295");
    v.SetValue(-2);
    EXPECT_EQ(v.GetStored(), 4294967294u);
}

TEST(ParValue, Int64ValuesAreMantissasAndTheSaturatedMaximumThrows)
{
    TS::CInt64ParValue v("strike");
    v.SetFromString("-12345678901234");
    // Exact comparison with a double holds because this mantissa is far below 2^53.
    EXPECT_EQ(v.GetValue(), -12345678901234.0);
    EXPECT_EQ(v.ToString(), "-12345678901234");
    // The first text is the int64 maximum itself. It fits the type but equals the saturated
    // result, so it is refused just like the second, which really overflows.
    for (const char* text : {"9223372036854775807", "99999999999999999999"})
    {
        EXPECT_THROW(v.SetFromString(text), std::out_of_range) << text;
        EXPECT_EQ(v.GetStored(), -12345678901234) << text;
    }
    try
    {
        v.SetFromString("9223372036854775807");
    }
    catch (const std::out_of_range& e)
    {
        // The exception's message is exactly the refused text.
        EXPECT_STREQ(e.what(), "9223372036854775807");
    }
    // 2^40 does not fit 32 bits, so this shows that SetValue keeps a wide integer whole.
    v.SetValue(int64_t{1} << 40);
    EXPECT_EQ(v.GetStored(), int64_t{1} << 40);
}

TEST(ParValue, DoublesReadWithoutLocaleAndThrowOutOfRange)
{
    TS::CDoubleParValue v("coupon");
    v.SetFromString(" 2.5");
    EXPECT_EQ(v.GetValue(), 2.5);
    EXPECT_EQ(v.ToString(), "2.500000");
    v.SetFromString("+1e3");
    EXPECT_EQ(v.GetValue(), 1000.0);
    v.SetFromString("-0.125abc");
    EXPECT_EQ(v.GetValue(), -0.125);
    v.SetValue(2);
    // Underflow is refused like overflow: 1e-400 lies below the smallest double and must throw,
    // not read as 0. The 2 set just before has to survive each failure.
    for (const char* text : {"1e400", "-1e400", "1e-400"})
    {
        EXPECT_THROW(v.SetFromString(text), std::out_of_range) << text;
        EXPECT_EQ(v.GetValue(), 2.0) << text;
    }
    // Text without a number is not an error; it replaces the 2 with 0.
    v.SetFromString("none");
    EXPECT_EQ(v.GetValue(), 0.0);
    v.SetValue(-3);
    EXPECT_EQ(v.ToString(), "-3.000000");
}

// Every value of a name shares one copy of it, whoever made the name and from what.
TEST(ParValueName, ValuesOfOneNameShareOneCopyThatOutlivesTheirText)
{
    // The temporary string dies at the end of this statement, so the value cannot rely on its
    // buffer for the name.
    const TS::CIntParValue fromTemporary(std::string("share") + "dname");
    const TS::CUIntParValue fromLiteral("sharedname");
    const TS::CDoubleParValue fromHandle(TS::CParName::Of<"sharedname">());
    EXPECT_EQ(fromTemporary.GetName(), "sharedname");
    // Addresses are compared, not characters, since equal text alone would not prove that the copy
    // is shared.
    EXPECT_EQ(&fromTemporary.GetName(), &fromLiteral.GetName());
    EXPECT_EQ(&fromTemporary.GetName(), &fromHandle.GetName());
    TS::CNamedParValue<unsigned int, int, "sharedname"> ofTheType;
    EXPECT_EQ(&ofTheType.GetName(), &fromLiteral.GetName());
    ofTheType.SetFromString("-1"); // the text rules of its representation
    EXPECT_EQ(ofTheType.GetStored(), 4294967295u);
    EXPECT_NE(&TS::CParName::Intern("sharedname2").Text(), &fromLiteral.GetName());
    // A name differing only after a zero byte is a name of its own.
    EXPECT_NE(&TS::CParName::Intern(std::string("shared\0name", 11)).Text(),
              &TS::CParName::Intern("shared").Text());
}

TEST(ParValueName, ThreadsNamingAtOnceGetTheSameCopy)
{
    constexpr int Threads = 4;
    constexpr int Names = 200;
    // One slot per thread, all created before the threads start, so each thread appends only to
    // its own vector and needs no lock.
    std::vector<std::vector<const std::string*>> seen(Threads);
    std::vector<std::thread> threads;
    for (int t = 0; t < Threads; ++t)
        threads.emplace_back(
            [&seen, t]
            {
                for (int i = 0; i < Names; ++i)
                    seen[t].push_back(&TS::CParName::Intern("concurrent" + std::to_string(i)).Text());
            });
    // The joins must come before the comparisons, which read what the threads wrote.
    for (std::thread& thread : threads)
        thread.join();
    // The vectors hold pointers, so equality means the same interned string at every index, not
    // merely equal text.
    for (int t = 1; t < Threads; ++t)
        EXPECT_EQ(seen[t], seen[0]);
    EXPECT_EQ(*seen[0][7], "concurrent7");
}

// Each stored kind names itself, so that a container may read it in place; ValueOf reads what GetValue
// presents.
TEST(ParValue, EachStoredKindNamesItsStore)
{
    TS::CIntParValue i("i", -3);
    TS::CUIntParValue u("u", 4000000000u);
    TS::CInt64ParValue l("l", -9000000000LL);
    TS::CDoubleParValue d("d", 0.5);
    EXPECT_EQ(i.GetStore(), TS::ParValueStore::Int);
    EXPECT_EQ(u.GetStore(), TS::ParValueStore::UInt);
    EXPECT_EQ(l.GetStore(), TS::ParValueStore::Int64);
    EXPECT_EQ(d.GetStore(), TS::ParValueStore::Double);
    // ValueOf is given the object's address; its template arguments are the stored type, then the
    // presented one. For u, 4000000000 is presented as -294967296 on both sides.
    EXPECT_EQ((TS::CParValueBase<int, int>::ValueOf(&i)), i.GetValue());
    EXPECT_EQ((TS::CParValueBase<unsigned int, int>::ValueOf(&u)), u.GetValue());
    EXPECT_EQ((TS::CParValueBase<int64_t, double>::ValueOf(&l)), l.GetValue());
    EXPECT_EQ((TS::CParValueBase<double, double>::ValueOf(&d)), d.GetValue());
}

TEST(ParMask, PositionsBeyond127AreRefused)
{
    TS::CParMask m;
    EXPECT_TRUE(m.Set(127));
    // The top is the index of the highest byte in use: 127 / 8 = 15. An empty mask also reports 0.
    EXPECT_EQ(m.GetTop(), 15u);
    const TS::CParMask before = m;
    EXPECT_FALSE(m.Set(128));
    EXPECT_FALSE(m.Test(128));
    EXPECT_EQ(std::memcmp(before.GetBits(), m.GetBits(), TS::CParMask::Bytes), 0);
    m.Clear();
    EXPECT_FALSE(m.Test(127));
    EXPECT_EQ(m.GetTop(), 0u);
}

TEST(ParMask, SetFirstMarksAtMost128PositionsAndTracksTheTopByte)
{
    TS::CParMask m;
    // The result is the count asked for, not the number of positions marked.
    EXPECT_EQ(m.SetFirst(200), 200u);
    EXPECT_TRUE(m.Test(127));
    EXPECT_EQ(m.GetTop(), 15u);
    // SetFirst replaces the earlier positions, so the top falls from 15 to 8 / 8 = 1.
    EXPECT_EQ(m.SetFirst(9), 9u);
    EXPECT_TRUE(m.Test(8));
    EXPECT_FALSE(m.Test(9));
    EXPECT_EQ(m.GetTop(), 1u);
    m.Set(3);
    EXPECT_EQ(m.GetTop(), 1u);
}
// Assign and SetFirst give the bits and the top byte that Clear and one Set per position give.
TEST(ParMask, AssignAndSetFirstAgreeWithSetPositionByPosition)
{
    // The sets straddle byte and word borders; {120, 3} sets the lower position last, which must
    // not lower the top.
    const std::vector<std::vector<std::size_t>> sets = {
        {}, {0}, {7}, {8}, {63}, {64}, {0, 127}, {5, 70, 71}, {56, 57, 58, 59, 60, 61, 62, 63}, {120, 3},
    };
    for (const auto& positions : sets)
    {
        TS::CParMask bySet;
        TS::CParMask::Words words{};
        for (std::size_t p : positions)
        {
            bySet.Set(p);
            // Position 70 lands in word 1 at bit 6.
            words[p / 64] |= uint64_t{1} << (p % 64);
        }
        TS::CParMask assigned;
        assigned.Set(99); // whatever it held before goes
        assigned.Assign(words);
        EXPECT_EQ(std::memcmp(bySet.GetBits(), assigned.GetBits(), TS::CParMask::Bytes), 0);
        EXPECT_EQ(bySet.GetTop(), assigned.GetTop());
    }
    for (std::size_t n : {0u, 1u, 8u, 9u, 63u, 64u, 65u, 127u, 128u, 300u})
    {
        TS::CParMask bySet;
        for (std::size_t p = 0; p < n && p < TS::CParMask::Positions; ++p)
            bySet.Set(p);
        TS::CParMask first;
        // A stale high position, which SetFirst(n) must clear whenever n is 120 or less.
        first.Set(120);
        EXPECT_EQ(first.SetFirst(n), n);
        EXPECT_EQ(std::memcmp(bySet.GetBits(), first.GetBits(), TS::CParMask::Bytes), 0) << n;
        EXPECT_EQ(bySet.GetTop(), first.GetTop()) << n;
    }
}
} // namespace
