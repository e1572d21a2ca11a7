/*
 * Builds the text of a line in a target store, value by value. A plain stream appends characters
 * directly through reserve and commit; once a separator, prefix or suffix is set, writeUnlessPlain
 * sends the value to write, which assembles a printf format. Both paths first enlarge the target
 * to the most the value may take, then shrink it to what was really written, so that written and
 * the target's size agree after each insertion.
 */
#include "Printout/OutputStream.h"

#include <charconv>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace memutil
{
inline namespace zel_internal
{

// The arguments are dropped and a plain int is thrown, so a handler for std::exception does not
// catch it; DataPrintout catches it with a catch-all.
void RAISE_OutputStream_overflow(int, int, int)
{
    throw 1;
}
void RAISE_StackAlloc_bad_pointer()
{
    throw 1;
}
void RAISE_StackAlloc_out_of_memory(int, int)
{
    throw 1;
}

namespace
{

// Holds the assembled format with its NUL, not the value. With a name and "%.2f", 3 + 4 characters
// and the NUL are taken, which leaves 12 for separator, prefix and suffix together.
constexpr int SCRATCH = 20;
constexpr int DOUBLE_ROOM = 30;

// Appends a piece to the format scratch, raising when it and its NUL no longer fit.
void AppendPiece(char* scratch, int& used, const char* piece)
{
    const int length = static_cast<int>(std::strlen(piece));
    if (used + length + 1 > SCRATCH)
        RAISE_OutputStream_overflow(length, used, SCRATCH);
    // The NUL is copied too but not counted in used, so the next piece overwrites it and the
    // format is terminated after every step.
    std::memcpy(scratch + used, piece, static_cast<size_t>(length) + 1);
    used += length;
}

// What printf receives for a value: narrow integers widened by their own signedness.
template <typename T> auto Promoted(T value)
{
    // A short of -1 becomes an int and prints as -1, while an unsigned short of 65535 becomes an
    // unsigned and prints as 65535.
    if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, double>)
        return value;
    else if constexpr (sizeof(T) < sizeof(int))
        return static_cast<std::conditional_t<std::is_signed_v<T>, int, unsigned>>(value);
    else
        return value;
}

} // namespace

char* OutputStream::reserve(int room)
{
    // The extra character matches the NUL that write needs, so both paths reach the store's limit
    // at the same point. With 65,530 characters written, an int asks for 11 + 1 more and raises,
    // even if it has one digit; written is then unchanged.
    target->resize(static_cast<int>(written) + room + 1);
    return target->get(static_cast<int>(written));
}

void OutputStream::commit(const char* end)
{
    // Measured before the resize, because resizing to zero releases the data that get(0) points
    // to.
    written = end - target->get(0);
    target->resize(static_cast<int>(written));
}

// Separator, prefix and suffix become part of the format itself, while the name is passed as an
// argument. Example: separator ", ", name "qty", value 5, "%d" and room 11 reserve 12 + 2 + 4 = 18
// characters, and ", qty=5" adds 7 to written.
template <typename T> void OutputStream::write(const char* name, T value, const char* format, int room)
{
    if constexpr (std::is_same_v<T, const char*>)
        if (value == nullptr)
            value = "{null}";
    char scratch[SCRATCH] = {};
    int used = 0;
    int reservation = room + 1;
    // The separator goes between values, so the first value of a stream gets none.
    if (separator != nullptr && started)
    {
        AppendPiece(scratch, used, separator);
        reservation += static_cast<int>(std::strlen(separator));
    }
    started = true;
    if (name != nullptr)
    {
        AppendPiece(scratch, used, "%s=");
        reservation += static_cast<int>(std::strlen(name)) + 1;
    }
    if (prefix != nullptr)
    {
        AppendPiece(scratch, used, prefix);
        reservation += static_cast<int>(std::strlen(prefix));
    }
    AppendPiece(scratch, used, format);
    if (suffix != nullptr)
    {
        AppendPiece(scratch, used, suffix);
        reservation += static_cast<int>(std::strlen(suffix));
    }
    // Raises when the reservation does not fit the store, before any character is written.
    target->resize(static_cast<int>(written) + reservation);
    char* at = target->get(static_cast<int>(written));
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    if (name != nullptr)
        std::snprintf(at, static_cast<size_t>(reservation), scratch, name, Promoted(value));
    else
        std::snprintf(at, static_cast<size_t>(reservation), scratch, Promoted(value));
#pragma GCC diagnostic pop
    at[reservation - 1] = '\0';
    // Counts what was stored; the return value of snprintf would be the uncut length when the text
    // is longer than the reservation.
    written += static_cast<int64_t>(std::strlen(at));
    target->resize(static_cast<int>(written));
}

// The template's body is visible in this source alone, so each type passed to write needs an
// instance here. long has none because its insertion casts to long long first.
template void OutputStream::write(const char*, char, const char*, int);
template void OutputStream::write(const char*, unsigned char, const char*, int);
template void OutputStream::write(const char*, short, const char*, int);
template void OutputStream::write(const char*, unsigned short, const char*, int);
template void OutputStream::write(const char*, int, const char*, int);
template void OutputStream::write(const char*, unsigned int, const char*, int);
template void OutputStream::write(const char*, long long, const char*, int);
template void OutputStream::write(const char*, unsigned long long, const char*, int);
template void OutputStream::write(const char*, double, const char*, int);
template void OutputStream::write(const char*, const char*, const char*, int);

template <typename T> bool OutputStream::writeUnlessPlain(T value, const char* format, int room)
{
    // A disabled stream does not even become started, so a separator is not put before the first
    // value written after it is enabled again.
    if (disabled())
        return true;
    if (!plain())
    {
        write<T>(nullptr, value, format, room);
        return true;
    }
    // Set on the plain path too, so that a separator set later appears before the next value.
    started = true;
    return false;
}

void OutputStream::writeText(const char* text, size_t length)
{
    // The general form measures the text itself; a text holding a NUL ends there, as "%s" would.
    if (writeUnlessPlain<const char*>(text, "%s", static_cast<int>(length)))
        return;
    char* at = reserve(static_cast<int>(length));
    std::memcpy(at, text, length);
    commit(at + length);
}

OutputStream& OutputStream::operator<<(const char* text)
{
    // Replaced before strlen, which must not receive null; write makes the same replacement for
    // its direct callers.
    if (text == nullptr)
        text = "{null}";
    writeText(text, std::strlen(text));
    return *this;
}

// Both character types print as the character, not as a number. A NUL byte still marks the stream
// as started.
#define ZEL_STREAM_CHAR(T)                                                                                   \
    OutputStream& OutputStream::operator<<(T value)                                                          \
    {                                                                                                        \
        if (writeUnlessPlain<T>(value, "%c", 1))                                                             \
            return *this;                                                                                    \
        if (value != 0) /* a NUL byte writes nothing */                                                      \
        {                                                                                                    \
            char* at = reserve(1);                                                                           \
            at[0] = static_cast<char>(value);                                                                \
            commit(at + 1);                                                                                  \
        }                                                                                                    \
        return *this;                                                                                        \
    }
ZEL_STREAM_CHAR(char)
ZEL_STREAM_CHAR(unsigned char)
#undef ZEL_STREAM_CHAR

#define ZEL_STREAM_INTEGER(T, W, FORMAT, ROOM)                                                               \
    OutputStream& OutputStream::operator<<(T value)                                                          \
    {                                                                                                        \
        if (writeUnlessPlain<W>(static_cast<W>(value), FORMAT, ROOM))                                        \
            return *this;                                                                                    \
        char* at = reserve(ROOM);                                                                            \
        commit(std::to_chars(at, at + ROOM, value).ptr);                                                     \
        return *this;                                                                                        \
    }
ZEL_STREAM_INTEGER(short, short, "%d", 6)
ZEL_STREAM_INTEGER(unsigned short, unsigned short, "%u", 6)
ZEL_STREAM_INTEGER(int, int, "%d", 11)
ZEL_STREAM_INTEGER(unsigned int, unsigned int, "%u", 11)
ZEL_STREAM_INTEGER(long, long long, "%lld", 20)
ZEL_STREAM_INTEGER(unsigned long, unsigned long long, "%llu", 20)
ZEL_STREAM_INTEGER(long long, long long, "%lld", 20)
ZEL_STREAM_INTEGER(unsigned long long, unsigned long long, "%llu", 20)
#undef ZEL_STREAM_INTEGER

OutputStream& OutputStream::operator<<(double value)
{
    if (writeUnlessPlain<double>(value, "%.2f", DOUBLE_ROOM))
        return *this;
    // "%.2f" of a double may need over 300 characters; only the first 30 are kept.
    char full[400];
    // The largest double has 309 digits before the point, so sign, point and two decimals still
    // fit in 400.
    const auto result = std::to_chars(full, full + sizeof full, value, std::chars_format::fixed, 2);
    const size_t length = result.ec == std::errc() ? static_cast<size_t>(result.ptr - full) : 0;
    // Cuts from the right, as the size limit of snprintf does in write: a value near 1.5e40 has 41
    // digits before its point, so its first 30 digits appear and the point is lost.
    const size_t kept = length < DOUBLE_ROOM ? length : DOUBLE_ROOM;
    char* at = reserve(DOUBLE_ROOM);
    std::memcpy(at, full, kept);
    commit(at + kept);
    return *this;
}

} // namespace zel_internal
} // namespace memutil
