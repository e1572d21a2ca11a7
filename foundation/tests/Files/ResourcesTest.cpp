/*
 * Checks the registry of embedded resources: byte ranges registered under a module name, a type
 * and an id, then looked up, loaded as text, replaced and removed. The registry outlives a single
 * test, so the fixture registers its three entries before each test and removes them afterwards. A
 * lookup without a module name asks for the executable's own resources, and the tests show that
 * where the bytes lie decides this, not the registered name. The last test needs no registration
 * of its own and reads what the build embedded.
 */
#include "foundation/Files/Resources.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ut = Library::Utils;

namespace
{
// Bytes of the executable, as the build embeds them, under types and ids that no built-in resource uses
// (the tests of the other files of the program read those).
const unsigned char WithInnerZero[] = {'a', 'b', 'c', 0, 'd', 'e', 'f'};
// Four bytes with no zero at the end: reading them back as a C string works because the loader
// adds one.
const unsigned char Plain[] = {'<', 'x', '/', '>'};

class ResourcesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ut::RegisterResource("kestrin", 40010, 40011, WithInnerZero, sizeof WithInnerZero, WithInnerZero);
        ut::RegisterResource("kestrin", 49998, 40003, Plain, sizeof Plain, Plain);
        // A size of 0 registers a resource that exists but has no bytes to load.
        ut::RegisterResource("kestrin", 1, 2, Plain, 0, Plain);
    }
    void TearDown() override
    {
        // The answers are ignored because a test may have removed an entry already, as the one for
        // missing resources does.
        ut::UnregisterResource("kestrin", 40010, 40011);
        ut::UnregisterResource("kestrin", 49998, 40003);
        ut::UnregisterResource("kestrin", 1, 2);
    }
};
} // namespace

TEST_F(ResourcesTest, LookupByTypeIdAndModule)
{
    // Covers a module name in other letter case, type and id swapped (40011, 40010), a module that
    // registered nothing, an unknown id, and the empty resource, which still counts as existing.
    const struct
    {
        uint16_t type;
        uint16_t id;
        const char* module;
        bool found;
    } cases[] = {
        {40010, 40011, nullptr, true},  {40010, 40011, "kestrin", true}, {40010, 40011, "KESTRIN", true},
        {49998, 40003, nullptr, true},  {40011, 40010, nullptr, false},  {40010, 40011, "zel", false},
        {40010, 40012, nullptr, false}, {1, 2, nullptr, true},
    };
    // The message puts a text in place of a null module, since streaming a null char pointer is
    // undefined.
    for (const auto& c : cases)
        EXPECT_EQ(ut::ResourceExists(c.type, c.id, c.module), c.found)
            << c.type << "/" << c.id << " in " << (c.module ? c.module : "(executable)");
}

TEST_F(ResourcesTest, TextStopsAtTheFirstZeroAndTheBufferHoldsSizePlusOne)
{
    // Starts shorter than the resource and filled with 'x', so leftovers or a missing resize would
    // show.
    std::vector<char> buffer(3, 'x');
    ASSERT_TRUE(ut::LoadResourceText(40010, 40011, buffer));
    ASSERT_EQ(buffer.size(), sizeof WithInnerZero + 1);
    EXPECT_STREQ(buffer.data(), "abc");
    // Indices 3 to 7 of the 8 are zero: "def" after the inner zero is cleared, not copied.
    for (std::size_t i = 3; i < buffer.size(); ++i)
        EXPECT_EQ(buffer[i], '\0') << i;

    ASSERT_TRUE(ut::LoadResourceText(49998, 40003, buffer, "Kestrin"));
    // The explicit length 5 keeps the ending zero in the comparison: four bytes and the added one.
    // The buffer shrinks from 8 to fit.
    EXPECT_EQ(std::string(buffer.data(), buffer.size()), std::string("<x/>\0", 5));
}

TEST_F(ResourcesTest, MissingOrEmptyResourcesLeaveTheBufferEmpty)
{
    std::vector<char> buffer(5, 'x');
    EXPECT_FALSE(ut::LoadResourceText(40010, 40099, buffer));
    EXPECT_TRUE(buffer.empty());
    // Filled again, so that the empty buffer below comes from this second failure and not from the
    // first.
    buffer.assign(5, 'x');
    EXPECT_FALSE(ut::LoadResourceText(1, 2, buffer)); // exists, but holds nothing
    EXPECT_TRUE(buffer.empty());

    EXPECT_TRUE(ut::UnregisterResource("kestrin", 40010, 40011));
    EXPECT_FALSE(ut::UnregisterResource("kestrin", 40010, 40011));
    EXPECT_FALSE(ut::ResourceExists(40010, 40011));
    EXPECT_FALSE(ut::LoadResourceText(40010, 40011, buffer));
}

TEST_F(ResourcesTest, OnlyBytesOfTheExecutableAnswerForTheExecutable)
{
    // Bytes that lie in no module (here: on the heap) belong to a named module only.
    const auto heap = std::make_unique<char[]>(4);
    std::memcpy(heap.get(), "heap", 4);
    ut::RegisterResource("plugin", 7, 8, heap.get(), 4, heap.get());
    EXPECT_FALSE(ut::ResourceExists(7, 8));
    EXPECT_TRUE(ut::ResourceExists(7, 8, "plugin"));

    // A second registration replaces the first.
    ut::RegisterResource("plugin", 7, 8, Plain, sizeof Plain);
    // Plain is static data of this program, so the entry now answers for the executable although
    // its module is still "plugin".
    EXPECT_TRUE(ut::ResourceExists(7, 8));
    std::vector<char> buffer;
    ASSERT_TRUE(ut::LoadResourceText(7, 8, buffer, "plugin"));
    EXPECT_STREQ(buffer.data(), "<x/>");
    // TearDown does not know this pair, so it is removed here.
    ut::UnregisterResource("plugin", 7, 8);
}

// The build embeds tests/data/embedded-resource.txt into this executable under (4242, 7).
TEST(EmbeddedResource, BytesEmbeddedByTheBuildAreFoundAtRunTime)
{
    EXPECT_TRUE(ut::ResourceExists(4242, 7, nullptr));
    EXPECT_TRUE(ut::ResourceExists(4242, 7, "kestrin_test"));
    std::vector<char> text;
    ASSERT_TRUE(ut::LoadResourceText(4242, 7, text));
    // The first line ends with CR LF and the second with LF alone: line ends come through
    // unchanged.
    EXPECT_STREQ(text.data(), "embedded by the build\r\nsecond line\n");
}
