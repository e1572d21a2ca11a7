#pragma once
// Texts into cleared text fields of wire records, as the client library's setters copy them: at most the
// field's size less one characters, up to the text's first zero byte; the field's other bytes stay zero.
// The texts of a record's fill are mostly short or empty, so each is copied by character or by word
// rather than measured first.

#include "Containers/ZeroBytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace TS::WireTexts
{
// Stores the words of `from` from `at` on while a whole word lies below `limit`, moving `at` past them;
// true once a word held a zero byte, which is stored with its bytes from that zero cleared (the text
// ended there).
[[gnu::always_inline]] inline bool PutWordsToZero(char* field, const char* from, std::size_t& at,
                                                  std::size_t limit)
{
    for (; at + 8 <= limit; at += 8)
    {
        uint64_t word;
        std::memcpy(&word, from + at, sizeof word);
        if (const uint64_t zeros = ZeroBytes::Flags(word))
        {
            word = ZeroBytes::BelowFirst(word, zeros);
            std::memcpy(field + at, &word, sizeof word);
            return true;
        }
        std::memcpy(field + at, &word, sizeof word);
    }
    return false;
}

// A zero-ended text, character by character.
template <std::size_t N> void PutText(char (&field)[N], const char* text)
{
    for (std::size_t i = 0; i + 1 < N && text[i] != '\0'; ++i)
        field[i] = text[i];
}

// A text of known length (a std::string's): its characters up to the first zero byte among them. From
// eight characters on by words: each word's bytes from a zero on are cleared before it is stored, and the
// last word is the text's last eight characters, over bytes already stored unchanged. Four to seven
// characters without a zero byte go as their first four and last four (the short codes and names many
// securities have); others character by character. Inlined: a call would cost about what a short text's
// copy does, and the fills put a few of them per record.
template <std::size_t N> [[gnu::always_inline]] inline void PutText(char (&field)[N], std::string_view text)
{
    const std::size_t n = std::min(text.size(), N - 1);
    const char* from = text.data();
    if (n < 8)
    {
        if (n >= 4)
        {
            uint32_t head;
            uint32_t tail;
            std::memcpy(&head, from, sizeof head);
            std::memcpy(&tail, from + n - 4, sizeof tail);
            if (ZeroBytes::Flags(uint64_t{tail} << 32 | head) == 0)
            {
                std::memcpy(field, &head, sizeof head);
                std::memcpy(field + n - 4, &tail, sizeof tail);
                return;
            }
        }
        for (std::size_t i = 0; i < n && from[i] != '\0'; ++i)
            field[i] = from[i];
        return;
    }
    std::size_t at = 0;
    if (PutWordsToZero(field, from, at, n))
        return;
    if (at < n)
    {
        uint64_t word;
        std::memcpy(&word, from + n - 8, sizeof word);
        if (const uint64_t zeros = ZeroBytes::Flags(word))
            word = ZeroBytes::BelowFirst(word, zeros);
        std::memcpy(field + n - 8, &word, sizeof word);
    }
}

// A fixed text field of N bytes (a CFixedText<N - 1>'s, or any field of N readable bytes) into a field of
// the same size: its characters up to the first zero byte, at most N - 1, by words. The bytes after the
// zero are not copied, whatever they hold. Inlined: the fills put several codes each, most of them
// empty or a word or two long, and the call would cost about what the copy does.
template <std::size_t N> [[gnu::always_inline]] inline void PutFixed(char (&field)[N], const char* bytes)
{
    if constexpr (N <= 8)
        PutText(field, bytes);
    else
    {
        if (bytes[0] == '\0')
            return;
        // The words wholly before the field's last byte ...
        std::size_t at = 0;
        if (PutWordsToZero(field, bytes, at, N - 1))
            return;
        // ... then the last eight bytes, over bytes stored unchanged; the last byte is the field's zero, so
        // the text ends within them.
        uint64_t word;
        std::memcpy(&word, bytes + N - 8, sizeof word);
        word &= ~(uint64_t{0xFF} << 56);
        word = ZeroBytes::BelowFirst(word, ZeroBytes::Flags(word));
        std::memcpy(field + N - 8, &word, sizeof word);
    }
}
} // namespace TS::WireTexts
