// Diagnostic messages: parameter store, builders, appenders and the formatted helpers.
#include "foundation/Syslog/SyslogData.h"

#include "SyslogBlockPool.h"
#include "SyslogNames.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Thread/ReportAssertion.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <type_traits>

namespace
{
// Messages here carry their parameters as typed records laid end to end in one byte block, which
// starts inside the message object and moves to the heap once outgrown. A builder makes a message
// for a level, or answers null when the log mutes that level, and an appender takes the message,
// adds a record and hands it back, so that calls chain until Submit. Readers and the text
// formatters find a record by walking from the front over the sizes of those before it. One
// process-wide flag decides whether muted messages are still made and filled.
constexpr std::array<const char*, 5> LevelNameTexts = {"Unknown", "Error", "Info", "Warning", "Debug"};
// Indexed by the same level number as LevelNameTexts, so the two lists must keep the same order
// and length: 3 is "Warning" and 'W'.
constexpr std::array<char, 5> LevelLetters = {'U', 'E', 'I', 'W', 'D'};

// Room for the longest double in fixed notation at the largest precision.
constexpr std::size_t DoubleTextSize = 320 + 256;
// The longest text a parameter keeps: its record's size must fit the 32-bit sizes of the block.
constexpr std::size_t MaxStoredText = 0xFFFFFF00u;

// Writes no terminator and does not check the caller's room. The 24 only has to exceed the longest
// 64-bit number, which takes 20 characters, so the conversion cannot run out of space.
template <typename T> char* PutDecimal(char* at, T value)
{
    return std::to_chars(at, at + 24, value).ptr;
}

// Wide enough for a 53-bit mantissa times 10^9.
__extension__ typedef unsigned __int128 UInt128;

// The index is the number of decimals. The ten entries also set the limit of PutFixed's integer
// path, 0 to 9 decimals.
constexpr uint64_t PowersOf10[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};

// A finite double as value = mantissa * 2^exponent, with its sign.
struct BinaryDouble
{
    bool negative;
    uint64_t mantissa;
    int exponent;
};

// Takes the bits of an IEEE double apart. 1.5 has the biased exponent 1023 and gives mantissa 2^52
// + 2^51 with exponent -52. Infinities and NaN would come out as ordinary numbers, so the caller
// must keep them away.
BinaryDouble Decompose(double value)
{
    uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    const auto biased = static_cast<int>((bits >> 52) & 0x7FF);
    const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
    // Zero and the subnormals have no implied leading bit, and share the exponent of the smallest
    // normal numbers.
    if (biased == 0)
        return {(bits >> 63) != 0, fraction, -1074};
    return {(bits >> 63) != 0, fraction | (uint64_t{1} << 52), biased - 1075};
}

// The value with `precision` decimals in fixed notation, as std::to_chars writes it: the exact binary
// value rounded half to even, a minus sign for every negative value (-0.000000 too); answers the end.
// Up to 9 decimals, a value whose scaled value fits 64 bits is worked out in integers, exactly; any
// other goes to std::to_chars.
char* PutFixed(char* at, double value, unsigned precision)
{
    // The precision test comes before PowersOf10 is indexed; infinities and NaN are left to
    // std::to_chars.
    if (precision < std::size(PowersOf10) && std::isfinite(value))
    {
        const BinaryDouble d = Decompose(value);
        const uint64_t scale = PowersOf10[precision];
        uint64_t whole = 0;
        uint64_t decimals = 0;
        bool exact = false;
        // The mantissa is below 2^53, so 11 is the furthest it can be shifted left without losing
        // its top bits.
        if (d.exponent >= 0 && d.exponent <= 11)
        {
            whole = d.mantissa << d.exponent; // an integer below 2^64: no decimals
            exact = true;
        }
        else if (d.exponent < 0 && d.exponent >= -120)
        {
            // The bound of 120 keeps the shifts below the 128 bits of the type. The product needs
            // at most 83 bits: 53 of mantissa and 30 for 10^9. Zero has exponent -1074 and so
            // takes the std::to_chars path.
            const auto shift = static_cast<unsigned>(-d.exponent);
            const UInt128 scaled = static_cast<UInt128>(d.mantissa) * scale;
            UInt128 rounded = scaled >> shift;
            const UInt128 rest = scaled - (rounded << shift);
            const UInt128 half = static_cast<UInt128>(1) << (shift - 1);
            // A tie goes to the even neighbour: 0.125 with 2 decimals scales to 12.5 and stays 12,
            // giving 0.12, while 0.375 scales to 37.5 and becomes 38, giving 0.38.
            if (rest > half || (rest == half && (rounded & 1) != 0))
                ++rounded;
            // Larger results, such as 1e15 with 9 decimals, leave `exact` false. Nothing has been
            // written to `at` by then, so std::to_chars starts from the same place.
            if ((rounded >> 64) == 0)
            {
                const auto units = static_cast<uint64_t>(rounded);
                whole = units / scale;
                decimals = units % scale;
                exact = true;
            }
        }
        if (exact)
        {
            // The sign comes from the sign bit and not from the rounded digits, so -0.001 with 2
            // decimals reads -0.00.
            if (d.negative)
                *at++ = '-';
            at = std::to_chars(at, at + 24, whole).ptr;
            if (precision == 0)
                return at;
            *at++ = '.';
            // Filled from the last digit back, so that leading zeros appear: 62 with 3 decimals
            // becomes 062.
            for (unsigned i = precision; i-- > 0; decimals /= 10)
                at[i] = static_cast<char>('0' + decimals % 10);
            return at + precision;
        }
    }
    // This path needs DoubleTextSize characters of room at `at`. On failure the unchanged `at` is
    // answered, so the value adds no text.
    const auto result =
        std::to_chars(at, at + DoubleTextSize, value, std::chars_format::fixed, static_cast<int>(precision));
    return result.ec == std::errc() ? result.ptr : at;
}

template <typename T> void AppendNumber(std::string& out, T value)
{
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}
} // namespace

const std::map<uint32_t, std::string>& SyslogLevelNames()
{
    // Built on the first call, once even with several threads calling; the reference stays good
    // for later calls.
    static const std::map<uint32_t, std::string> names = SyslogNames::NamesByNumber(LevelNameTexts);
    return names;
}

const std::map<std::string, uint32_t, std::less<>>& SyslogLevelsByName()
{
    static const SyslogNames::ByName levels = SyslogNames::NumbersByName(LevelNameTexts);
    return levels;
}

const std::string& SyslogLevelName(uint32_t level)
{
    const auto& names = SyslogLevelNames();
    const auto it = names.find(level);
    // A number outside the list gets the name of level 0, "Unknown".
    return it != names.end() ? it->second : names.at(0);
}

uint32_t SyslogLevelFromName(std::string_view name)
{
    // The match is exact, case included. An unlisted name gives 0, the same answer as "Unknown"
    // itself.
    return SyslogNames::NumberOf(SyslogLevelsByName(), name);
}

char SyslogLevelLetter(uint32_t level)
{
    return level < LevelLetters.size() ? LevelLetters[level] : 'U';
}

// ---------------------------------------------------------------------------------------------------
// CParamData

const char* CSyslogData::CParamData::GetText() const
{
    // For a string the answer points into the message's own block, so adding a parameter, which
    // may move the block, can leave it dangling.
    if (m_type != static_cast<uint8_t>(SyslogParamType::String))
        return "";
    return reinterpret_cast<const char*>(Value());
}

// An upper bound on what PutText writes. The line writer reserves its buffer by it, so a type
// whose text grows must raise its bound here too.
std::size_t CSyslogData::CParamData::MaxTextSize() const
{
    switch (Type())
    {
    case SyslogParamType::String:
        return m_length;
    case SyslogParamType::Double:
        return DoubleTextSize;
    case SyslogParamType::None:
        return 0;
    default:
        return 20; // the longest 64-bit number, and room for a character or Y/N
    }
}

// Writes no terminator and checks no room: the caller provides at least MaxTextSize characters and
// takes the end from the answer.
char* CSyslogData::CParamData::PutText(char* at) const
{
    switch (Type())
    {
    case SyslogParamType::Char:
        *at++ = GetChar();
        break;
    case SyslogParamType::String:
        std::memcpy(at, Value(), m_length);
        at += m_length;
        break;
    case SyslogParamType::Double:
        at = PutFixed(at, GetDouble(), m_precision);
        break;
    case SyslogParamType::Int32:
        at = PutDecimal(at, GetInt32());
        break;
    case SyslogParamType::Int16:
        at = PutDecimal(at, GetInt16());
        break;
    case SyslogParamType::UInt32:
        at = PutDecimal(at, GetUInt32());
        break;
    case SyslogParamType::UInt16:
        at = PutDecimal(at, GetUInt16());
        break;
    case SyslogParamType::UInt8:
        at = PutDecimal(at, GetUInt8());
        break;
    case SyslogParamType::Int64:
        at = PutDecimal(at, GetInt64());
        break;
    case SyslogParamType::UInt64:
        at = PutDecimal(at, GetUInt64());
        break;
    case SyslogParamType::Bool:
        *at++ = GetBool() ? 'Y' : 'N';
        break;
    case SyslogParamType::None:
        break;
    }
    return at;
}

void CSyslogData::CParamData::AppendText(std::string& out) const
{
    // A string can be far longer than the local buffer below, so it is appended straight from its
    // record.
    if (Type() == SyslogParamType::String)
    {
        out.append(reinterpret_cast<const char*>(Value()), m_length);
        return;
    }
    // The worst case fits the 576 characters: a sign, 309 digits, a point and 255 decimals make
    // 566.
    char text[DoubleTextSize];
    out.append(text, PutText(text));
}

// ---------------------------------------------------------------------------------------------------
// CSyslogData

CSyslogData::~CSyslogData()
{
    // m_params points at m_inline until the first Grow; only a block from the heap may be deleted.
    if (m_params != m_inline)
        delete[] m_params;
}

// Moves the whole store, so record pointers taken earlier are no longer valid. With a capacity of
// 64, 60 bytes used and 100 asked for, the new block has 160 bytes, since doubling to 128 would
// not do.
void CSyslogData::Grow(std::size_t bytes)
{
    // Records are only ever appended: a block of twice the size (at least what is asked) takes the
    // records so far, so that a long message grows in few steps.
    const std::size_t wanted =
        std::max<std::size_t>(std::size_t{m_capacity} * 2, std::size_t{m_used} + bytes);
    // Capacity and used size are kept in 32 bits. The throw, like a failed allocation below, comes
    // before any member changes, so the message keeps its records.
    if (wanted > std::numeric_limits<uint32_t>::max())
        throw std::length_error("diagnostic message parameters too long");
    auto* grown = new unsigned char[wanted];
    std::memcpy(grown, m_params, m_used);
    if (m_params != m_inline)
        delete[] m_params;
    m_params = grown;
    m_capacity = static_cast<uint32_t>(wanted);
}

// The text must not lie in this message's own block, because Reserve can move that block before
// the copy is made.
void CSyslogData::PutText(const char* text, std::size_t length)
{
    if (length > MaxStoredText)
        length = MaxStoredText;
    // Room for the text and its NUL, rounded up to whole 8-byte words: 0 and 7 characters take 8
    // bytes, 8 take 16. The line writer reads texts word by word and relies on this padding.
    const std::size_t padded = (length + 8) & ~std::size_t{7};
    CParamData* record = Reserve(sizeof(CParamData) + padded);
    record->m_type = static_cast<uint8_t>(SyslogParamType::String);
    record->m_length = static_cast<uint32_t>(length);
    auto* at = reinterpret_cast<char*>(record + 1);
    // The last word is cleared first, so that every byte of the padded text is defined.
    std::memset(at + padded - 8, 0, 8);
    std::memcpy(at, text, length);
    at[length] = 0;
}

void CSyslogData::AddStringN(const char* text, std::size_t length)
{
    // A null text adds no record, so the parameters that follow take an index one lower; an empty
    // text does add one.
    if (!text)
        return;
    // The log shows a text up to its first NUL: only that much is kept.
    if (const void* nul = std::memchr(text, 0, length))
        length = static_cast<std::size_t>(static_cast<const char*>(nul) - text);
    PutText(text, length);
}

namespace
{
using MessageBlocks = SyslogBlocks::CBlockPool<sizeof(CSyslogData)>;
} // namespace

// A class derived with members of its own has another size and takes its blocks from the heap.
void* CSyslogData::operator new(std::size_t size)
{
    return size == sizeof(CSyslogData) ? MessageBlocks::Take() : ::operator new(size);
}
// The size decides here as it does in operator new, so that a block returns to the place it came
// from.
void CSyslogData::operator delete(void* block, std::size_t size)
{
    if (size == sizeof(CSyslogData))
        MessageBlocks::Give(block);
    else
        ::operator delete(block);
}

// Records differ in size, so reaching one means stepping over all before it. Null is answered past
// the last parameter.
const CSyslogData::CParamData* CSyslogData::FindParam(std::size_t index) const
{
    if (index >= m_count)
        return nullptr;
    const unsigned char* at = m_params;
    for (std::size_t i = 0; i < index; ++i)
        at += reinterpret_cast<const CParamData*>(at)->RecordSize();
    return reinterpret_cast<const CParamData*>(at);
}

// Collects the leading records in one walk, where a FindParam for each would start from the front
// again. Slots beyond the answered count are not written: 3 parameters and 16 slots fill 3.
std::size_t CSyslogData::GatherParams(const CParamData** slots, std::size_t capacity) const
{
    const std::size_t filled = std::min<std::size_t>(capacity, m_count);
    const unsigned char* at = m_params;
    for (std::size_t i = 0; i < filled; ++i)
    {
        slots[i] = reinterpret_cast<const CParamData*>(at);
        at += slots[i]->RecordSize();
    }
    return filled;
}

SyslogParamType CSyslogData::GetParamType(std::size_t index) const
{
    const CParamData* p = FindParam(index);
    // None is also the answer for an index past the end.
    return p ? p->Type() : SyslogParamType::None;
}

// Each reader forwards to the CParamData getter of the same name. False means only that the index
// has no record, and `value` is then untouched; a record of another type still answers true, so
// GetText on a number gives true and "".
#define SYSLOG_DATA_READER(Name, Type)                                                                       \
    bool CSyslogData::Name(std::size_t index, Type& value) const                                             \
    {                                                                                                        \
        const CParamData* p = FindParam(index);                                                              \
        if (!p)                                                                                              \
            return false;                                                                                    \
        value = p->Name();                                                                                   \
        return true;                                                                                         \
    }

SYSLOG_DATA_READER(GetChar, char)
SYSLOG_DATA_READER(GetUInt8, uint8_t)
SYSLOG_DATA_READER(GetInt16, int16_t)
SYSLOG_DATA_READER(GetUInt16, uint16_t)
SYSLOG_DATA_READER(GetInt32, int32_t)
SYSLOG_DATA_READER(GetUInt32, uint32_t)
SYSLOG_DATA_READER(GetInt64, int64_t)
SYSLOG_DATA_READER(GetUInt64, uint64_t)
SYSLOG_DATA_READER(GetBool, bool)
SYSLOG_DATA_READER(GetText, const char*)
#undef SYSLOG_DATA_READER

bool CSyslogData::GetDouble(std::size_t index, double& value, uint8_t& precision) const
{
    // Written out because it answers two values; both stay untouched when the index has no record.
    const CParamData* p = FindParam(index);
    if (!p)
        return false;
    value = p->GetDouble();
    precision = p->Precision();
    return true;
}

void DeleteSyslogData(CSyslogData* message)
{
    delete message;
}

// ---------------------------------------------------------------------------------------------------
// Builders and appenders

namespace
{
// Relaxed order is enough everywhere, as the flag stands alone and publishes no other data.
std::atomic<bool> g_keepMutedParameters{false};

SyslogDataPtr NewMessage(SyslogLevel level, uint32_t code, const CSyslog& log)
{
    // An urgency mask of 0 means that the level is muted.
    const bool muted = log.GetUrgencyMask(level) == 0;
    // A muted message nobody renders is not made at all: the appenders and Submit pass a null one on.
    if (muted && !g_keepMutedParameters.load(std::memory_order_relaxed))
        return nullptr;
    auto message = std::make_unique<CSyslogData>(level, code);
    // The mark lets a message made only for its parameters be told from one that the log wants.
    if (muted)
        message->Disable();
    return message;
}

// The add of an appender, out of line: the muted path of the appenders stays a test and a return.
template <typename T> [[gnu::noinline]] void AddParam(CSyslogData& message, const T& value)
{
    AddSyslogParam(message, value);
}

// The flag is read again at each append, so a disabled message stops gathering parameters as soon
// as the flag is cleared. Testing for null first lets the appenders work on muted messages.
bool Accepts(const SyslogDataPtr& message)
{
    return message && (!message->IsDisabled() || g_keepMutedParameters.load(std::memory_order_relaxed));
}
} // namespace

bool SyslogKeepsParams(const SyslogDataPtr& message)
{
    return Accepts(message);
}

// Takes effect from the next builder or appender call; messages already answered as null stay
// null.
void SetKeepMutedParameters(bool keep)
{
    g_keepMutedParameters.store(keep, std::memory_order_relaxed);
}

SyslogDataPtr NewSyslogError(uint32_t code, const CSyslog& log)
{
    return NewMessage(SyslogLevel::Error, code, log);
}
SyslogDataPtr NewSyslogInfo(uint32_t code, const CSyslog& log)
{
    return NewMessage(SyslogLevel::Info, code, log);
}
SyslogDataPtr NewSyslogWarning(uint32_t code, const CSyslog& log)
{
    return NewMessage(SyslogLevel::Warning, code, log);
}

// Ownership passes in and out again. The message is returned even if the value was not taken, so a
// null one travels down the chain.
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, const std::string& value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

// Needed beside the std::string overload: without it a literal would convert to bool, which the
// language prefers to building a string.
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, const char* value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, uint16_t value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, int32_t value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, uint32_t value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

// long and long long are distinct types even where they have the same size, so both have
// overloads, signed and unsigned; a missing one would make such calls ambiguous.
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, long value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, unsigned long value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, long long value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, unsigned long long value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, double value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

// Without this overload a bool would be promoted to int and added as a number.
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, bool value)
{
    if (Accepts(message))
        AddParam(*message, value);
    return message;
}

// ---------------------------------------------------------------------------------------------------
// Formatted helpers and the assertion report, all to the global log

namespace
{
void LogFormatted(SyslogLevel level, uint32_t code, const char* format, va_list args)
{
    // Tested before the formatting, so a muted level costs no vsnprintf. The keep flag is not
    // asked, so a muted text is dropped here even while it is set.
    if (g_Syslog.GetUrgencyMask(level) == 0)
        return;
    char text[2048];
    text[0] = 0;
    // At most 2047 characters are kept and a longer text is cut. The finished text then goes in as
    // a single parameter of the message.
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    // Any level but Error is built as Info; the two callers pass just these.
    auto message =
        level == SyslogLevel::Error ? NewSyslogError(code, g_Syslog) : NewSyslogInfo(code, g_Syslog);
    CSyslog::Submit(AppendSyslogParam(std::move(message), static_cast<const char*>(text)), g_Syslog);
}
} // namespace

void LogErrorFormatted(uint32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    // LogFormatted uses up the argument list, so it must not be read again after this call.
    LogFormatted(SyslogLevel::Error, code, format, args);
    va_end(args);
}

void LogInfoFormatted(uint32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    LogFormatted(SyslogLevel::Info, code, format, args);
    va_end(args);
}

namespace Library::Thread
{
// Being noexcept, it would end the process if an exception got out, hence the catch of everything
// around both building and submitting.
void ReportAssertion(const char* text, const char* file, unsigned line) noexcept
{
    try
    {
        std::string param;
        param.reserve(64);
        param += '"';
        param += text ? text : "";
        param += "\" in file ";
        param += file ? file : "";
        param += ", line ";
        AppendNumber(param, line);
        param += '.';
        CSyslog::Submit(AppendSyslogParam(NewSyslogError(Syslog::Error::AssertionFailed, g_Syslog), param),
                        g_Syslog);
    }
    catch (...)
    {
        // A report that cannot be built (out of memory) is given up; the caller goes on.
    }
}
} // namespace Library::Thread
