#pragma once
// Exceptions of the XML streams: a file that could not be opened, and a parse that failed with a code
// and the place where it failed.

#include <cstdint>
#include <exception>
#include <stdexcept>
#include <string>

namespace Library::XmlIo
{
class CInput;

// Error codes of the stream reader.
enum ParseErrorCode : int32_t
{
    ParseErrorNone = 0,          // "no error"
    ParseErrorNotWellFormed = 1, // "not well-formed"
    ParseErrorInvalidValue = 2,  // "invalid value"
    ParseErrorPrematureEof = 3,  // "premature eof"
};

// The text of a reader error code; "unknown error" for a code outside 0-3.
const char* ParseErrorText(int32_t code) noexcept;

// A stream whose file could not be opened.
class CFileException : public std::runtime_error
{
public:
    explicit CFileException(const std::string& message) : std::runtime_error(message) {}
};

// A failed parse. Line and column are 1-based, position counts the bytes consumed.
class CParseException : public std::exception
{
public:
    CParseException(int32_t code, uint64_t line, uint64_t column, uint64_t position) noexcept
        : m_code(code), m_line(line), m_column(column), m_position(position)
    {
    }
    // Code, line, column and position of the reader.
    CParseException(int32_t code, const CInput& input) noexcept;

    const char* what() const noexcept override { return ParseErrorText(m_code); }

    int32_t Code() const noexcept { return m_code; }
    uint64_t Line() const noexcept { return m_line; }
    uint64_t Column() const noexcept { return m_column; }
    uint64_t Position() const noexcept { return m_position; }

private:
    int32_t m_code;
    uint64_t m_line;
    uint64_t m_column;
    uint64_t m_position;
};

// A value the caller found unusable, at the reader's place or at a given line and column.
class CInvalidValue : public CParseException
{
public:
    explicit CInvalidValue(const CInput& input) noexcept;
    CInvalidValue(const CInput& input, uint64_t line, uint64_t column) noexcept;
};
} // namespace Library::XmlIo
