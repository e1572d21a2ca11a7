#pragma once
// The error of the scheme loaders and of the name-to-value tables: an error kind and a message that
// begins with the kind's text. A message is built by appending pieces, then thrown by value.

#include <cstdint>
#include <exception>
#include <string>

namespace TS::Exception
{
// Error kinds; each has a fixed text (ParserErrorKindText).
enum ParserErrorKind : uint32_t
{
    UnexpectedError = 0,
    ParsingError = 1,
    LoadingSchemeError = 2,
    XmlInterpreterError = 3,
    ValidationError = 4,
    ClientSchemeError = 5,
};

// Text of a kind; null for a kind the table does not hold.
const char* ParserErrorKindText(uint32_t kind) noexcept;

class ExLogParser : public std::exception
{
public:
    // The message starts as the kind's text and ". "; an unknown kind gives
    // "Unknown error code [<kind>]" and ". ".
    explicit ExLogParser(uint32_t kind);
    ExLogParser(const ExLogParser&) = default;
    ExLogParser& operator=(const ExLogParser&) = default;
    ~ExLogParser() override;

    // Appends a piece to the message and answers the exception, so that pieces chain before the throw.
    ExLogParser& Append(const std::string& piece);
    ExLogParser& Append(const char* piece);

    uint32_t Kind() const noexcept { return m_kind; }
    // The whole message, valid while the exception lives.
    const char* what() const noexcept override;

private:
    uint32_t m_kind;
    std::string m_text;
};
} // namespace TS::Exception
