/*
 * Feeds small configuration texts to vParseCfg and compares what its callback receives, or what
 * the call returns, with expected results. Parse wraps a text in a memory stream and hands over
 * the buffers and the special characters of a Grammar; Collect turns each callback into an Entry
 * in the caller's vector. The first two tests compare entries, the third compares error codes, and
 * the last calls vParseCfg directly to see a callback stop the reading.
 */
#include "MordalTesting.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
struct Entry
{
    long offset;
    std::string key;
    std::string value;
    bool operator==(const Entry&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Entry& e)
{
    return out << '{' << e.offset << ", \"" << e.key << "\", \"" << e.value << "\"}";
}

// A heading arrives with the key pointer vCfgHeading, so it is recognised by comparing addresses,
// not text. The answer 0 lets the parser go on to the next entry.
int Collect(long offset, const char* key, const char* value, void* user)
{
    auto* entries = static_cast<std::vector<Entry>*>(user);
    entries->push_back({offset, key == vCfgHeading ? "<heading>" : key, value});
    return 0;
}

// The special characters, in the order vParseCfg takes them. The defaults describe the plain
// grammar of the first test; the tests that need groups, continuations or escapes fill in the
// fields left at zero.
struct Grammar
{
    char separator = '=';
    char comment = '#';
    char groupOpen = 0;
    char groupClose = 0;
    char groupKeep = 0;
    char continuationStart = 0;
    char continuationEnd = 0;
    char escape = 0;
    char join = 0;
    char headingOpen = '[';
    char headingClose = ']';
};

int Parse(const std::string& text, std::vector<Entry>& entries, const Grammar& g = {}, int valueSize = 256)
{
    // The stream takes a writable pointer, so it gets a private copy, which has to outlive it: the
    // stream is closed before the copy goes out of scope.
    std::string copy = text;
    vStream* stream = vMemStream(copy.data(), static_cast<uint32_t>(copy.size()),
                                 static_cast<uint32_t>(copy.size()), vDummyRealloc);
    char line[256];
    // Room for 15 characters and the terminator, so a key of 20 letters comes back as A to O.
    char key[16];
    std::vector<char> value(static_cast<std::size_t>(valueSize));
    const int result =
        vParseCfg(stream, line, sizeof line, key, sizeof key, value.data(), valueSize, Collect, &entries,
                  g.separator, g.comment, g.groupOpen, g.groupClose, g.groupKeep, g.continuationStart,
                  g.continuationEnd, g.escape, g.join, g.headingOpen, g.headingClose);
    stream->close(stream);
    return result;
}
} // namespace

TEST(MordalParseCfg, EntriesWithTheirOffsets)
{
    const struct
    {
        const char* name;
        std::string text;
        std::vector<Entry> entries;
    } cases[] = {
        {"plain lines, CR LF and blank lines",
         "A=1\r\n\n  \t\nB = two words  \n",
         {{0, "A", "1"}, {10, "B", "two words"}}},
        {"later separators are ordinary", "K=a=b\n", {{0, "K", "a=b"}}},
        {"comment ends the line, not inside quotes", "K='x # y' # z\n", {{0, "K", "x # y"}}},
        {"double quotes around the key and the value", "\"Key\" = \"v\"\n", {{0, "Key", "v"}}},
        {"a text without separator joins the next line", "AB\nC=1\n", {{0, "ABC", "1"}}},
        {"an empty value takes the next line", "ARMOR=\nCOMPRESS=ON\n", {{0, "ARMOR", "COMPRESS=ON"}}},
        {"a key longer than its buffer is cut", "ABCDEFGHIJKLMNOPQRST=1\n", {{0, "ABCDEFGHIJKLMNO", "1"}}},
        {"headings with nested pairs", "[a[b]c]\nK=v\n", {{0, "<heading>", "a[b]c"}, {8, "K", "v"}}},
        {"an empty heading is not reported", "[]\nK=v\n", {{3, "K", "v"}}},
        {"byte 26 first on a line ends the text",
         "A=1\n\x1a"
         "B=2\n",
         {{0, "A", "1"}}},
        {"no line end at the end", "A=1", {{0, "A", "1"}}},
    };
    for (const auto& c : cases)
    {
        std::vector<Entry> entries;
        EXPECT_EQ(Parse(c.text, entries), 0) << c.name;
        EXPECT_EQ(entries, c.entries) << c.name;
    }
}

TEST(MordalParseCfg, GroupsContinuationsAndEscapes)
{
    Grammar g;
    g.groupOpen = '{';
    g.groupClose = '}';
    g.groupKeep = '+';
    // With a space set here, a line that begins with a tab counts as a continuation too.
    g.continuationStart = ' ';
    g.continuationEnd = '\\';
    g.escape = '^';
    // Stands between the joined parts: "a" and "b" on two lines give "a,b".
    g.join = ',';
    const struct
    {
        const char* name;
        std::string text;
        std::vector<Entry> entries;
    } cases[] = {
        {"a dropped group", "K=a{dropped}b\n", {{0, "K", "ab"}}},
        {"a kept group loses only its delimiters", "K=a{+kept}b\n", {{0, "K", "akeptb"}}},
        {"nested groups", "K=a{x{y}z}b\n", {{0, "K", "ab"}}},
        {"a tab continues the entry", "K=a\n\tb\nL=c\n", {{0, "K", "a,b"}, {7, "L", "c"}}},
        {"an ending backslash continues", "K=a\\\nb\n", {{0, "K", "a,b"}}},
        {"an escape makes the next character ordinary", "K=a^#b^{c\n", {{0, "K", "a#b{c"}}},
        {"the stream ends waiting for a continuation", "K=a\\\n", {}},
    };
    for (const auto& c : cases)
    {
        std::vector<Entry> entries;
        EXPECT_EQ(Parse(c.text, entries, g), 0) << c.name;
        EXPECT_EQ(entries, c.entries) << c.name;
    }
}

TEST(MordalParseCfg, Errors)
{
    Grammar g;
    g.groupOpen = '{';
    g.groupClose = '}';
    const struct
    {
        const char* name;
        std::string text;
        int result;
        // The last case shrinks the value buffer: ten digits do not fit in 8 bytes and the call
        // fails, whereas a key that is too long is merely cut.
        int valueSize;
    } cases[] = {
        {"a group closed that was not open", "K=a}\n", -254, 256},
        {"a new entry while a group is open", "K={a\nL=b\n", -254, 256},
        {"an entry ending inside a quote", "K='abc\nL=1\n", -253, 256},
        {"a value longer than its buffer", "K=0123456789\n", -256, 8},
    };
    for (const auto& c : cases)
    {
        std::vector<Entry> entries;
        EXPECT_EQ(Parse(c.text, entries, g, c.valueSize), c.result) << c.name;
    }
}

TEST(MordalParseCfg, TheCallbacksFirstNonZeroAnswerStopsTheReading)
{
    std::string text = "A=1\nB=2\nC=3\n";
    vStream* stream = vMemStream(text.data(), static_cast<uint32_t>(text.size()),
                                 static_cast<uint32_t>(text.size()), vDummyRealloc);
    char line[64], key[16], value[64];
    int seen = 0;
    // The callback counts its calls through the user pointer and answers 77 at the second. That
    // answer must come back as the result, and a count of 2 shows that C=3 was not delivered.
    const int result = vParseCfg(
        stream, line, sizeof line, key, sizeof key, value, sizeof value,
        [](long, const char*, const char*, void* user) { return ++*static_cast<int*>(user) == 2 ? 77 : 0; },
        &seen, '=', '#', 0, 0, 0, 0, 0, 0, 0, 0, 0);
    stream->close(stream);
    EXPECT_EQ(result, 77);
    EXPECT_EQ(seen, 2);
}
