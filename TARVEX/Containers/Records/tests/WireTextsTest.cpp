// The word copies of texts into cleared wire-record fields give the bytes the character copy gives (at
// most the field's size less one characters, up to the text's first zero byte) and write nothing outside
// the field: over a table of texts of every length around the word size, with zero bytes inside them,
// bytes of the high half, and stale bytes after a fixed text's zero.

#include "Containers/WireTexts.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace WireTextsCases
{
namespace
{
constexpr unsigned char Guard = 0xA5;

// A cleared field of N bytes between guard bytes.
template <std::size_t N> struct Guarded
{
    Guarded()
    {
        std::memset(before, Guard, sizeof before);
        std::memset(field, 0, sizeof field);
        std::memset(after, Guard, sizeof after);
    }
    unsigned char before[16];
    char field[N];
    unsigned char after[16];
};

// The character copy: at most N - 1 characters of the first n, up to a zero byte.
template <std::size_t N> Guarded<N> ByCharacter(const char* text, std::size_t n)
{
    Guarded<N> g;
    for (std::size_t i = 0; i < n && i + 1 < N && text[i] != '\0'; ++i)
        g.field[i] = text[i];
    return g;
}

template <std::size_t N> void ExpectSame(const Guarded<N>& got, const Guarded<N>& expected)
{
    EXPECT_EQ(std::memcmp(&got, &expected, sizeof got), 0)
        << "got \"" << std::string(got.field, N) << "\", expected \"" << std::string(expected.field, N)
        << "\"";
}

// Texts of every length up to `longest`, each as is, with a zero byte at one of its places and with
// bytes of the high half in it.
std::vector<std::string> TextsUpTo(std::size_t longest)
{
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= longest; ++length)
    {
        std::string text;
        for (std::size_t i = 0; i < length; ++i)
            text.push_back(static_cast<char>('a' + i % 26));
        texts.push_back(text);
        // A zero at every place of the short texts, every third place of the longer ones.
        for (std::size_t zero = 0; zero < length; zero += length <= 9 ? 1 : 3)
        {
            std::string cut = text;
            cut[zero] = '\0';
            texts.push_back(cut);
        }
        std::string high = text;
        for (std::size_t i = 0; i < length; i += 2)
            high[i] = static_cast<char>(i % 4 == 0 ? 0x80 : 0xFF);
        texts.push_back(high);
        // A byte one above zero after a zero (a false flag of the word test lies above a true one).
        if (length >= 2)
        {
            std::string ones = text;
            ones[length / 2] = '\0';
            ones[length / 2 + 1 < length ? length / 2 + 1 : length / 2] = '\x01';
            texts.push_back(ones);
        }
    }
    return texts;
}

template <std::size_t N> void CheckKnownLength()
{
    SCOPED_TRACE("field of " + std::to_string(N));
    for (const std::string& text : TextsUpTo(N + 9))
    {
        SCOPED_TRACE("text of " + std::to_string(text.size()));
        Guarded<N> got;
        TS::WireTexts::PutText(got.field, std::string_view(text));
        ExpectSame(got, ByCharacter<N>(text.c_str(), text.size()));
    }
}

// A fixed field of N bytes holding the text, then stale bytes (not zero) after its zero.
template <std::size_t N> void CheckFixed()
{
    SCOPED_TRACE("field of " + std::to_string(N));
    for (const std::string& text : TextsUpTo(N))
    {
        SCOPED_TRACE("text of " + std::to_string(text.size()));
        for (const char stale : {'\0', 'Z', '\xFF'})
        {
            char source[N];
            std::memset(source, stale, sizeof source);
            std::memcpy(source, text.data(), std::min(text.size(), N));
            if (text.size() < N)
                source[text.size()] = '\0';
            Guarded<N> got;
            TS::WireTexts::PutFixed(got.field, source);
            ExpectSame(got, ByCharacter<N>(source, N));
        }
    }
}

TEST(WireTexts, TextsOfKnownLengthAreCopiedAsByCharacter)
{
    CheckKnownLength<7>();
    CheckKnownLength<8>();
    CheckKnownLength<9>();
    CheckKnownLength<13>();
    CheckKnownLength<16>();
    CheckKnownLength<17>();
    CheckKnownLength<33>();
    CheckKnownLength<129>();
}

TEST(WireTexts, FixedTextsAreCopiedAsByCharacterWithoutTheirStaleBytes)
{
    CheckFixed<7>();
    CheckFixed<8>();
    CheckFixed<9>();
    CheckFixed<13>();
    CheckFixed<16>();
    CheckFixed<17>();
    CheckFixed<31>();
    CheckFixed<33>();
}
} // namespace
} // namespace WireTextsCases
