#pragma once

// The runtime's error classes and the exported functions that raise them, the per-thread place, and
// the translation of processor exceptions (delivered as signals) into errors.

#include <cstdarg>
#include <cstdint>
#include <exception>

namespace Platform
{
struct CrashRecord;
}

namespace vesk
{
// Base of the runtime's errors: a description, owned or not.
class Exception : public std::exception
{
public:
    Exception() noexcept = default;
    // Takes a copy of the text when `copy`, else shares the caller's text (which must outlive it).
    Exception(const char* description, bool copy);
    Exception(const Exception& other) noexcept;
    Exception& operator=(const Exception& other) noexcept;
    ~Exception() override;
    const char* what() const noexcept override;

private:
    void CopyFrom(const Exception& other) noexcept;
    void Release() noexcept;

    const char* m_description = "";
    bool m_owned = false;
};
} // namespace vesk

// An error with a code and a text of at most 4095 characters.
class CEmptyError : public vesk::Exception
{
public:
    static constexpr std::size_t TextCapacity = 4096;
    // The limit of a formatted text.
    static constexpr std::size_t FormattedLimit = 4094;

    CEmptyError() noexcept;
    // Code 0 and the formatted text (at most 4094 characters).
    explicit CEmptyError(const char* format, ...) __attribute__((format(printf, 2, 3)));
    CEmptyError(const CEmptyError& other) noexcept;
    CEmptyError& operator=(const CEmptyError& other) noexcept;
    ~CEmptyError() override = default;
    const char* what() const noexcept override { return m_text; }
    // The text, as what() gives it.
    const char* GetErrorDesc() const noexcept { return m_text; }
    uint32_t Code() const noexcept { return m_code; }

protected:
    void SetCode(uint32_t code) noexcept { m_code = code; }
    // Formats into the text, cut to 4094 characters; a null format leaves it empty.
    void Format(const char* format, va_list args) noexcept;
    // Replaces the text (cut to 4094 characters).
    void SetText(const char* text) noexcept;

private:
    uint32_t m_code = 0;
    char m_text[TextCapacity] = {};
};

// An error with the source file name (at most 511 characters, no folders) and line of its raising.
class CError : public CEmptyError
{
public:
    static constexpr std::size_t SourceCapacity = 512;

    CError(int line, const char* source, const char* format, va_list args) noexcept;
    CError(uint32_t code, int line, const char* source, const char* format, va_list args) noexcept;
    CError(const CError& other) noexcept;
    CError& operator=(const CError& other) noexcept;
    ~CError() override = default;
    const char* Source() const noexcept { return m_source; }
    uint32_t Line() const noexcept { return m_line; }

protected:
    CError(int line, const char* source) noexcept;

private:
    char m_source[SourceCapacity] = {};
    uint32_t m_line = 0;
};

// "(source at line): message OS error description is '<text of the last system error>'."
class COSError : public CError
{
public:
    COSError(int line, const char* source, const char* format, va_list args) noexcept;
};

// "(source at line): message <text of the last socket error>."
class CSocError : public CError
{
public:
    CSocError(int line, const char* source, const char* format, va_list args) noexcept;
};

// A processor exception: its code, address and parameters.
class CSEHError : public CError
{
public:
    explicit CSEHError(const Platform::CrashRecord& record) noexcept;
};

extern "C"
{
    // The translator of processor exceptions a thread installs.
    typedef void (*se_translator_function)(unsigned int code, const Platform::CrashRecord* record);

    // Raise a CError (code 0) at the thread's place / at the given source position.
    [[noreturn]] void jdraise(const char* format, ...) __attribute__((format(printf, 1, 2)));
    [[noreturn]] void jdraise_ex(const char* sourcePath, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Raise a CError with a code.
    [[noreturn]] void jdraisec(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
    [[noreturn]] void jdraisec_ex(const char* sourcePath, int line, uint32_t code, const char* format, ...)
        __attribute__((format(printf, 4, 5)));
    // Raise a COSError (the last system error described).
    [[noreturn]] void jdraiseos(const char* format, ...) __attribute__((format(printf, 1, 2)));
    [[noreturn]] void jdraiseos_ex(const char* sourcePath, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Raise a CSocError (the last socket error described).
    [[noreturn]] void jdraisesoc(const char* format, ...) __attribute__((format(printf, 1, 2)));
    [[noreturn]] void jdraisesoc_ex(const char* sourcePath, int line, const char* format, ...)
        __attribute__((format(printf, 3, 4)));

    // Sets the calling thread's place (path up to 300 characters, line), keeping its last system error.
    void place(const char* sourcePath, int line);
    // The notification code of a Windows exception code; the low 16 bits of any other code.
    int convert_error(unsigned int code);
    // Reports the exception (a warning for the busy-server RPC code) and throws CSEHError.
    [[noreturn]] void seh_translator(unsigned int code, const Platform::CrashRecord* record);
    // Makes the function the calling thread's translator; returns the previous one.
    se_translator_function util_set_se_translator(se_translator_function translator);
}

namespace libv
{
// The calling thread's place: the path last given to `place` (empty) and its line (0).
const char* PlacePath() noexcept;
int PlaceLine() noexcept;
// The calling thread's translator (null when none was set).
se_translator_function CurrentSeTranslator() noexcept;
// Makes the function the calling thread's translator without the alternate signal stack that
// util_set_se_translator gives the thread: the runtime's own threads use it, since that stack is a
// per-thread object that would keep the library loaded while they run.
se_translator_function SetThreadTranslator(se_translator_function translator) noexcept;
} // namespace libv
