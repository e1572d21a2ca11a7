#pragma once
// Errors of the network library: the categories, their names in each layer, and the last error every
// protocol and transport connection keeps (category, system code, text of at most 1023 characters),
// with the rules by which each layer composes its text.

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

using xw_error_category = int32_t;

namespace xw_common
{
inline constexpr xw_error_category XW_SUCCESS = 1024;  // an internal step succeeded; never stored
inline constexpr xw_error_category XW_ERROR_NONE = -1; // no error; storing it clears the last error
inline constexpr xw_error_category XW_ERROR_APPLICATION = -3;
inline constexpr xw_error_category XW_ERROR_SYSTEM = -4;
inline constexpr xw_error_category XW_ERROR_TRANSPORT = -5;
inline constexpr xw_error_category XW_ERROR_REFUSED = -6; // the application refused the connection
inline constexpr xw_error_category XW_ERROR_CRYPTO = -7;
inline constexpr xw_error_category XW_ERROR_NEGOTIATION = -8;
// Transport statuses, stored as categories by xw_link.
inline constexpr xw_error_category XW_STATUS_CLOSED = 0;
inline constexpr xw_error_category XW_STATUS_SHUTDOWN = 1;
inline constexpr xw_error_category XW_STATUS_TIMEOUT = 2;
inline constexpr xw_error_category XW_STATUS_QUEUE_EMPTY = 3;
inline constexpr xw_error_category XW_STATUS_CLOSED_BY_PEER = 4;

inline constexpr size_t LAST_ERROR_TEXT_SIZE = 1024; // 1023 characters and the terminator

enum class Layer
{
    Link,  // xw_link, the transport
    Proto, // xw_proto, the protocol layer
};

// The category's name in the layer ("Net error" in xw_link, "Transport level error" in xw_proto, ...).
const char* CategoryName(Layer layer, xw_error_category category);

// Composes the text of an error as the layer does. For xw_link: the message when it already begins with
// the (non-empty) category name; otherwise the name, ": " between a non-empty name and what follows
// it, the system's text of a non-zero code, a line feed when both that text and the message are
// present, and the message (so an empty message leaves the name alone, as a transport status). For
// xw_proto: "<name>: <system text>" with a non-zero code, otherwise "<name>:<line feed for -5, else a
// blank><message>". The system text is looked up in the given language.
std::string ComposeErrorText(Layer layer, xw_error_category category, uint32_t systemCode,
                             const char* message, uint16_t languageId);

// The system code a layer keeps for a category, from the thread's last error (errno): xw_link keeps it
// for -4 and -5, xw_proto for -4 only; 0 otherwise.
uint32_t SystemCodeFor(Layer layer, xw_error_category category, int threadError);

// The last error of one connection, guarded by its own mutex.
class LastError
{
public:
    LastError() = default;
    LastError(const LastError&) = delete;
    LastError& operator=(const LastError&) = delete;

    // Category -1, code 0, empty text.
    void Clear();
    // Category -1 clears and 1024 is ignored; otherwise the text is composed, kept (at most 1023
    // characters) and also written to the caller's error buffer, cut to its size (nothing when the
    // buffer is null or its size 0).
    void Set(Layer layer, xw_error_category category, uint32_t systemCode, const char* message,
             uint16_t languageId, char* errorBuffer, size_t errorSize);
    // As Set, with a printf-style message and the system code taken from errno as it was on entry.
    void SetF(Layer layer, xw_error_category category, uint16_t languageId, char* errorBuffer,
              size_t errorSize, const char* format, ...) __attribute__((format(printf, 7, 8)));
    // Stores category, code and text as they are, without composing: a server's error answer (its code
    // as the category, its text) or an empty text under -5 after one. A category of -1 or 1024 given
    // here is kept like any other and does not count as "no error". The text is cut to 1023 characters.
    void Store(xw_error_category category, uint32_t systemCode, const char* text, size_t length);

    xw_error_category Category() const;
    uint32_t SystemCode() const;
    std::string Text() const;
    // True while the error is cleared (category -1 set by Clear or Set, not by Store).
    bool IsCleared() const;
    // Copies the text cut to the buffer (and the system code); the number of characters copied.
    size_t Copy(char* buffer, size_t size, uint32_t* systemCode = nullptr) const;

private:
    mutable std::mutex m_mutex;
    xw_error_category m_category = XW_STATUS_CLOSED; // a fresh connection: category 0, code 0, no text
    uint32_t m_code = 0;
    bool m_cleared = false;
    char m_text[LAST_ERROR_TEXT_SIZE] = {};
};

// What xw_get_last_error gives for a protocol connection: its own text, or, while its own error is
// cleared, the text of its transport connection (empty without one). Always 1.
int CopyProtocolLastError(const LastError& own, const LastError* transport, char* buffer, size_t size);
} // namespace xw_common
