// The exported raise functions, the per-thread place and the translation of processor exceptions.

#include "runtime/CommonRoutines.h"
#include "runtime/Errors.h"
#include "runtime/Log.h"

#include "platform/CrashHandler.h"
#include "platform/SystemText.h"

#include <cinttypes>
#include <cstdio>

namespace
{
constexpr std::size_t PlaceCapacity = 301; // 300 characters and the terminator

struct Place
{
    char path[PlaceCapacity] = {};
    int line = 0;
};

thread_local Place t_place;
thread_local se_translator_function t_translator = nullptr;

// The RPC code of a server that is too busy: only warned about.
constexpr uint32_t RpcServerTooBusy = 1723;

struct NotificationCode
{
    uint32_t exception;
    int code;
};

constexpr NotificationCode NotificationCodes[] = {
    {0xC0000005, 60000}, {0x80000002, 60001}, {0x80000003, 60002}, {0x80000004, 60003}, {0xC000008C, 60004},
    {0xC000008D, 60005}, {0xC000008E, 60006}, {0xC000008F, 60007}, {0xC0000090, 60008}, {0xC0000091, 60009},
    {0xC0000092, 60010}, {0xC0000093, 60011}, {0xC0000094, 60012}, {0xC0000095, 60013}, {0xC0000096, 60014},
    {0xC0000006, 60015}, {0xC000001D, 60016}, {0xC0000025, 60017}, {0xC00000FD, 60018}, {0xC0000026, 60019},
    {0x80000001, 60020}, {0xC0000008, 60021},
};

const char* SourceOf(const char* path)
{
    return libv::SourceFileName(path);
}
} // namespace

// Builds the text from the record, with at most four parameters whatever count it claims. Each
// takes 19 characters, a space, "0x" and 16 digits, so four need 76 of the 81 bytes. The space in
// front of each also separates the first from "Parameters:".
CSEHError::CSEHError(const Platform::CrashRecord& record) noexcept : CError(0, nullptr)
{
    SetCode(record.code);
    char parameters[4 * 20 + 1] = {};
    std::size_t used = 0;
    const unsigned count = record.paramCount < 4 ? record.paramCount : 4;
    for (unsigned i = 0; i < count; ++i)
        used += static_cast<std::size_t>(
            std::snprintf(parameters + used, sizeof parameters - used, " 0x%016" PRIXPTR, record.params[i]));
    char text[FormattedLimit + 1];
    std::snprintf(text, sizeof text, "Exception 0x%08X occurred at address 0x%08" PRIXPTR ". Parameters:%s.",
                  record.code, record.address, parameters);
    SetText(text);
}

// Throws Error(leading arguments..., format, the call's variable arguments), from a function whose last
// named parameter is `format`.
#define NY_THROW_FORMATTED(Error, ...)                                                                       \
    va_list args;                                                                                            \
    va_start(args, format);                                                                                  \
    Error e(__VA_ARGS__, format, args);                                                                      \
    va_end(args);                                                                                            \
    throw e

extern "C"
{
    // The forms without a path and line take both from the thread's last place call; the _ex forms
    // take them from their arguments and leave the stored place alone.
    void jdraise(const char* format, ...)
    {
        NY_THROW_FORMATTED(CError, t_place.line, SourceOf(t_place.path));
    }

    void jdraise_ex(const char* sourcePath, int line, const char* format, ...)
    {
        NY_THROW_FORMATTED(CError, line, SourceOf(sourcePath));
    }

    void jdraisec(uint32_t code, const char* format, ...)
    {
        NY_THROW_FORMATTED(CError, code, t_place.line, SourceOf(t_place.path));
    }

    void jdraisec_ex(const char* sourcePath, int line, uint32_t code, const char* format, ...)
    {
        NY_THROW_FORMATTED(CError, code, line, SourceOf(sourcePath));
    }

    void jdraiseos(const char* format, ...)
    {
        NY_THROW_FORMATTED(COSError, t_place.line, SourceOf(t_place.path));
    }

    void jdraiseos_ex(const char* sourcePath, int line, const char* format, ...)
    {
        NY_THROW_FORMATTED(COSError, line, SourceOf(sourcePath));
    }

    void jdraisesoc(const char* format, ...)
    {
        NY_THROW_FORMATTED(CSocError, t_place.line, SourceOf(t_place.path));
    }

    void jdraisesoc_ex(const char* sourcePath, int line, const char* format, ...)
    {
        NY_THROW_FORMATTED(CSocError, line, SourceOf(sourcePath));
    }

#undef NY_THROW_FORMATTED

    // Copies the path, cut to 300 characters, so the caller's string need not live on; null is
    // stored as an empty path.
    void place(const char* sourcePath, int line)
    {
        // Keeps the system error code across the formatting, so that a place call between a failed
        // system call and the raise does not disturb the error to be reported.
        const int saved = Platform::LastSystemError();
        std::snprintf(t_place.path, sizeof t_place.path, "%s", sourcePath != nullptr ? sourcePath : "");
        t_place.line = line;
        Platform::SetLastSystemError(saved);
    }

    // Listed exceptions get their own number, such as 60012 for 0xC0000094. Others keep their low
    // 16 bits: 0xC0000135 becomes 0x0135, which is 309.
    int convert_error(unsigned int code)
    {
        for (const auto& entry : NotificationCodes)
            if (entry.exception == code)
                return entry.code;
        return static_cast<int>(code & 0xFFFFu);
    }

    // Turns a processor exception into a C++ CSEHError and never returns normally. With a null
    // record, a local one carrying just the code stands in; the error formats its text from it
    // before this frame is left.
    void seh_translator(unsigned int code, const Platform::CrashRecord* record)
    {
        Platform::CrashRecord own;
        if (record == nullptr)
        {
            own.code = code;
            record = &own;
        }
        if (record->code == RpcServerTooBusy)
        {
            warning("RPC error 0x%08X", record->code);
        }
        else
        {
            ExcFilterI(record);
            // The low 16 bits hold the converted code and 0x20000 is set above them, so 0xC0000094
            // is sent as 0x2EA6C. It is sent before the throw, so the notification does not depend
            // on who catches the error.
            SendVornelError(20, static_cast<uint32_t>(convert_error(record->code) & 0xFFFF) | 0x20000u, 5, 0,
                            0, true, nullptr);
        }
        throw CSEHError(*record);
    }
}

namespace libv
{
// The pointer leads into the calling thread's own buffer: the next place call on that thread
// overwrites the text, and it ends with the thread.
const char* PlacePath() noexcept
{
    return t_place.path;
}
int PlaceLine() noexcept
{
    return t_place.line;
}
se_translator_function CurrentSeTranslator() noexcept
{
    return t_translator;
}
// Affects the calling thread alone and returns the previous translator, null if none was set, so
// that a caller can put it back later.
se_translator_function SetThreadTranslator(se_translator_function translator) noexcept
{
    const se_translator_function previous = t_translator;
    t_translator = translator;
    return previous;
}
} // namespace libv
