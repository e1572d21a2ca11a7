#pragma once
// The body of the server's answer to a transport request, from its start magic to its end magic: the
// answer's id and payload, or an error or information answer. Read from any byte source: the socket for
// a plain answer, the decrypted bytes for an encrypted one.

#include "Connection.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>

namespace xw_link
{
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // Exactly n bytes into out, or the status of the failed read.
    virtual IoResult Read(void* out, size_t n) = 0;
};

// Bytes in memory; reading past their end is marked, not done.
class MemorySource final : public ByteSource
{
public:
    MemorySource(const unsigned char* data, size_t size) : m_data(data), m_size(size) {}
    IoResult Read(void* out, size_t n) override;
    bool Overrun() const { return m_overrun; }
    bool Consumed() const { return m_position == m_size; }

private:
    const unsigned char* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_overrun = false;
};

// What reading an answer found.
struct ParsedAnswer
{
    uint32_t id = 0;
    uint32_t values[2] = {0, 0};
    bool wrongId = false; // an id that was not expected; nothing after it was read
    ServerAnswer message; // for ids 3 and 4
};

// True for the error and information answers, which may come at any time.
bool IsMessage(uint32_t id);

// Names a failed read in an answer's error text.
using ReadFailureText = std::function<std::string(const IoResult&)>;

// Reads one 4-byte value; a failed read leaves label and the failure's name in error.
IoResult ReadAnswerValue(ByteSource& source, uint32_t& value, const char* label, std::string& error,
                         const ReadFailureText& readFailure);

// Reads an answer's body. Ids in expected and the error and information answers are taken with their
// payload; any other id is marked wrongId and nothing after it is read. A fault leaves its text in error.
IoResult ReadAnswerBody(ByteSource& source, std::initializer_list<uint32_t> expected, ParsedAnswer& answer,
                        std::string& error, const ReadFailureText& readFailure);

// The decrypted body of an encrypted answer: ReadAnswerBody over exactly these bytes, which it must use up.
IoResult ReadDecryptedAnswerBody(const unsigned char* data, size_t size,
                                 std::initializer_list<uint32_t> expected, ParsedAnswer& answer,
                                 std::string& error, const ReadFailureText& readFailure);
} // namespace xw_link
