#pragma once
// What the library's files share and do not export: the pieces of the thread context, text copies,
// wiping, and the stream helpers the readers and writers of the library use.

#include "mordal32/Mordal32.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace mordal
{
struct RandomPool;

// Zeroes a buffer in a way the compiler keeps.
void Wipe(void* data, std::size_t size) noexcept;

// A counted heap copy of text (null for null or when memory is short).
char* CopyText(const char* text);
// Frees (after wiping) the old text of a settings field and stores a copy of value (null clears it).
void ReplaceText(char** field, const char* value);
// True when the text is null or empty.
inline bool IsEmpty(const char* text)
{
    return text == nullptr || *text == '\0';
}

// True when the text is null or holds nothing but blanks (white space: spaces, tabs, line ends).
inline bool IsBlank(const char* text)
{
    if (text != nullptr)
        for (; *text != '\0'; ++text)
            if (*text != ' ' && (*text < '\t' || *text > '\r'))
                return false;
    return true;
}

// The calling thread's I/O error word: the system error of its last stream step, 0 after success.
int IoError() noexcept;
void SetIoError(int error) noexcept;
// The result a read reports when the data ends early (starts at 0; 17 or 128 around packet parsing).
int PacketEndResult() noexcept;
void SetPacketEndResult(int result) noexcept;
// This thread's random pool, created with the context; null when the context cannot be made.
RandomPool* ThreadPool() noexcept;
// The next of the four scratch streams of this thread's ring (made on first use), rewound for reading
// and writing; null when memory is short.
vStream* NextScratchStream();
// True when the stream is one of this thread's scratch streams (which are never closed by their users).
bool IsScratchStream(const vStream* stream) noexcept;

// Pool pieces the context needs: a new pool, saving its seed, and dropping it.
RandomPool* NewPool();
void SavePoolSeed();
void DeletePool(RandomPool* pool) noexcept;

// Joins a folder and a file name the way the library's settings spell paths.
std::string JoinPath(const std::string& folder, const char* name);

// Shows a message through the vvMessage hook (printf-style).
vResult ShowMessage(int kind, const char* title, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
} // namespace mordal
