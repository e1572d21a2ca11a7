#pragma once
// Errors of the network library: the categories, the last error every protocol and transport connection
// keeps (category, system code, text of at most 1023 characters), and the transport's names and rules
// by which it composes its texts. A layer above passes its own rules (ErrorRules).

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

using xw_error_category = int32_t;

namespace xw_shared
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

// How one layer of the network library keeps and composes the texts of its errors.
struct ErrorRules
{
    // The system code kept for a category, from the thread's last error (errno).
    uint32_t (*systemCode)(xw_error_category category, int threadError);
    // The composed text; nullopt when a system code has no system text.
    std::optional<std::string> (*compose)(xw_error_category category, uint32_t systemCode,
                                          const char* message, uint16_t languageId);
};

// One entry of a layer's table of category names.
struct CategoryName
{
    xw_error_category category;
    const char* name;
};
// The name a layer's table gives the category; "Unknown error" for a category the table lacks.
const char* CategoryNameIn(std::span<const CategoryName> names, xw_error_category category);

// The system's text for a code in the given language, or nullopt when the system has none.
std::optional<std::string> SystemText(uint32_t systemCode, uint16_t languageId);

// The transport's rules.
// The category's name ("Net error" for -5, the transport statuses by their texts, ...).
const char* LinkCategoryName(xw_error_category category);
// The thread's error is kept for -4 and -5; 0 otherwise.
uint32_t LinkSystemCode(xw_error_category category, int threadError);
// The message when it already begins with the (non-empty) category name; otherwise the name, ": "
// between a non-empty name and what follows it, the system's text of a non-zero code, a line feed when
// both that text and the message are present, and the message (so an empty message leaves the name
// alone, as a transport status). Nullopt when a non-zero code has no system text.
std::optional<std::string> ComposeLinkErrorText(xw_error_category category, uint32_t systemCode,
                                                const char* message, uint16_t languageId);
inline constexpr ErrorRules LINK_ERRORS{LinkSystemCode, ComposeLinkErrorText};

// The last error of one connection, guarded by its own mutex.
class LastError
{
public:
    LastError() = default;
    LastError(const LastError&) = delete;
    LastError& operator=(const LastError&) = delete;

    // Category -1, code 0, empty text.
    void Clear();
    // Category -1 clears and 1024 is ignored; otherwise category and code are kept and the text is
    // composed by the layer's rules, kept (at most 1023 characters) and also written to the caller's
    // error buffer, cut to its size (nothing when the buffer is null or its size 0). When the code has no
    // system text, the caller's buffer is emptied and the kept text stays as it was.
    void Set(const ErrorRules& rules, xw_error_category category, uint32_t systemCode, const char* message,
             uint16_t languageId, char* errorBuffer, size_t errorSize);
    // As Set, with a printf-style message and the system code taken from errno as it was on entry.
    void SetF(const ErrorRules& rules, xw_error_category category, uint16_t languageId, char* errorBuffer,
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
} // namespace xw_shared
