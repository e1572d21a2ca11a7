// Diagnostic messages: parameter store, builders, appenders and the formatted helpers.
#include "foundation/Syslog/SyslogData.h"

#include "SyslogBlockPool.h"
#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Thread/ReportAssertion.h"

#include <array>
#include <atomic>
#include <charconv>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <type_traits>

namespace
{
constexpr std::array<const char*, 5> LevelNameTexts = {"Unknown", "Error", "Info", "Warning", "Debug"};
constexpr std::array<char, 5> LevelLetters = {'U', 'E', 'I', 'W', 'D'};

// The last byte of the value area tells the text forms apart: an inline text always ends with a NUL
// inside the area, so that byte is 0; a heap text sets it to this marker.
constexpr unsigned char HeapTextMarker = 0xFF;
constexpr std::size_t HeapMarkerIndex = CSyslogData::CParamData::ValueSize - 1;

template <typename T> void AppendNumber(std::string& out, T value)
{
    char buf[32];
    const auto result = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, result.ptr);
}
} // namespace

const std::map<uint32_t, std::string>& SyslogLevelNames()
{
    static const std::map<uint32_t, std::string> names = []
    {
        std::map<uint32_t, std::string> m;
        for (uint32_t i = 0; i < LevelNameTexts.size(); ++i)
            m.emplace(i, LevelNameTexts[i]);
        return m;
    }();
    return names;
}

const std::map<std::string, uint32_t, std::less<>>& SyslogLevelsByName()
{
    static const std::map<std::string, uint32_t, std::less<>> levels = []
    {
        std::map<std::string, uint32_t, std::less<>> m;
        for (uint32_t i = 0; i < LevelNameTexts.size(); ++i)
            m.emplace(LevelNameTexts[i], i);
        return m;
    }();
    return levels;
}

const std::string& SyslogLevelName(uint32_t level)
{
    const auto& names = SyslogLevelNames();
    const auto it = names.find(level);
    return it != names.end() ? it->second : names.at(0);
}

uint32_t SyslogLevelFromName(std::string_view name)
{
    const auto& levels = SyslogLevelsByName();
    const auto it = levels.find(name);
    return it != levels.end() ? it->second : 0;
}

char SyslogLevelLetter(uint32_t level)
{
    return level < LevelLetters.size() ? LevelLetters[level] : 'U';
}

// ---------------------------------------------------------------------------------------------------
// CParamData

CSyslogData::CParamData::~CParamData()
{
    ReleaseText();
}

void CSyslogData::CParamData::ReleaseText()
{
    if (IsHeapText())
    {
        char* heap = nullptr;
        std::memcpy(&heap, m_value, sizeof heap);
        delete[] heap;
    }
    std::memset(m_value, 0, sizeof m_value);
}

template <typename T> void CSyslogData::CParamData::Store(SyslogParamType type, T value)
{
    static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= ValueSize);
    ReleaseText();
    std::memcpy(m_value, &value, sizeof value);
    m_precision = 0;
    m_type = static_cast<uint8_t>(type);
}

template <typename T> T CSyslogData::CParamData::Load() const
{
    T value{};
    std::memcpy(&value, m_value, sizeof value);
    return value;
}

void CSyslogData::CParamData::SetChar(char value)
{
    Store(SyslogParamType::Char, value);
}
void CSyslogData::CParamData::SetUInt8(uint8_t value)
{
    Store(SyslogParamType::UInt8, value);
}
void CSyslogData::CParamData::SetInt16(int16_t value)
{
    Store(SyslogParamType::Int16, value);
}
void CSyslogData::CParamData::SetUInt16(uint16_t value)
{
    Store(SyslogParamType::UInt16, value);
}
void CSyslogData::CParamData::SetInt32(int32_t value)
{
    Store(SyslogParamType::Int32, value);
}
void CSyslogData::CParamData::SetUInt32(uint32_t value)
{
    Store(SyslogParamType::UInt32, value);
}
void CSyslogData::CParamData::SetInt64(int64_t value)
{
    Store(SyslogParamType::Int64, value);
}
void CSyslogData::CParamData::SetUInt64(uint64_t value)
{
    Store(SyslogParamType::UInt64, value);
}
void CSyslogData::CParamData::SetBool(bool value)
{
    Store(SyslogParamType::Bool, static_cast<uint8_t>(value ? 1 : 0));
}

void CSyslogData::CParamData::SetDouble(double value, uint8_t precision)
{
    Store(SyslogParamType::Double, value);
    m_precision = precision;
}

void CSyslogData::CParamData::SetText(const char* text, std::size_t length)
{
    ReleaseText();
    if (length < ValueSize)
    {
        std::memcpy(m_value, text, length);
        m_value[length] = 0;
    }
    else
    {
        char* heap = new char[length + 1]();
        std::memcpy(heap, text, length);
        std::memcpy(m_value, &heap, sizeof heap);
        m_value[HeapMarkerIndex] = HeapTextMarker;
    }
    m_precision = 0;
    m_type = static_cast<uint8_t>(SyslogParamType::String);
}

char CSyslogData::CParamData::GetChar() const
{
    return Load<char>();
}
uint8_t CSyslogData::CParamData::GetUInt8() const
{
    return Load<uint8_t>();
}
int16_t CSyslogData::CParamData::GetInt16() const
{
    return Load<int16_t>();
}
uint16_t CSyslogData::CParamData::GetUInt16() const
{
    return Load<uint16_t>();
}
int32_t CSyslogData::CParamData::GetInt32() const
{
    return Load<int32_t>();
}
uint32_t CSyslogData::CParamData::GetUInt32() const
{
    return Load<uint32_t>();
}
int64_t CSyslogData::CParamData::GetInt64() const
{
    return Load<int64_t>();
}
uint64_t CSyslogData::CParamData::GetUInt64() const
{
    return Load<uint64_t>();
}
bool CSyslogData::CParamData::GetBool() const
{
    return Load<uint8_t>() != 0;
}
double CSyslogData::CParamData::GetDouble() const
{
    return Load<double>();
}

bool CSyslogData::CParamData::IsHeapText() const
{
    return m_type == static_cast<uint8_t>(SyslogParamType::String) &&
           m_value[HeapMarkerIndex] == HeapTextMarker;
}

const char* CSyslogData::CParamData::GetText() const
{
    if (m_type != static_cast<uint8_t>(SyslogParamType::String))
        return "";
    if (IsHeapText())
    {
        const char* heap = nullptr;
        std::memcpy(&heap, m_value, sizeof heap);
        return heap;
    }
    return reinterpret_cast<const char*>(m_value);
}

void CSyslogData::CParamData::AppendText(std::string& out) const
{
    switch (Type())
    {
    case SyslogParamType::Char:
        out.push_back(GetChar());
        break;
    case SyslogParamType::String:
        out.append(GetText());
        break;
    case SyslogParamType::Double:
    {
        // Fixed notation with exactly `precision` decimals (1.5 at 6 gives 1.500000); large enough for
        // the longest double at the largest precision.
        char buf[320 + 256];
        const auto result =
            std::to_chars(buf, buf + sizeof buf, GetDouble(), std::chars_format::fixed, m_precision);
        if (result.ec == std::errc())
            out.append(buf, result.ptr);
        break;
    }
    case SyslogParamType::Int32:
        AppendNumber(out, GetInt32());
        break;
    case SyslogParamType::Int16:
        AppendNumber(out, GetInt16());
        break;
    case SyslogParamType::UInt32:
        AppendNumber(out, GetUInt32());
        break;
    case SyslogParamType::UInt16:
        AppendNumber(out, GetUInt16());
        break;
    case SyslogParamType::UInt8:
        AppendNumber(out, GetUInt8());
        break;
    case SyslogParamType::Int64:
        AppendNumber(out, GetInt64());
        break;
    case SyslogParamType::UInt64:
        AppendNumber(out, GetUInt64());
        break;
    case SyslogParamType::Bool:
        out.push_back(GetBool() ? 'Y' : 'N');
        break;
    case SyslogParamType::None:
        break;
    }
}

// ---------------------------------------------------------------------------------------------------
// CSyslogData

CSyslogData::CSyslogData(SyslogLevel level, uint32_t code) : m_id(MakeSyslogId(level, code)) {}

CSyslogData::~CSyslogData()
{
    // The overflow list goes first, from its head, without recursing through the links.
    while (m_overflow)
        m_overflow = std::move(m_overflow->next);
}

void CSyslogData::SetSubmitted(const Library::Utils::CDateTime& stamp, uint32_t threadId)
{
    m_stamp = stamp;
    m_threadId = threadId;
}

CSyslogData::CParamData& CSyslogData::NextSlot()
{
    if (m_inlineCount < 2)
        return m_inline[m_inlineCount++];
    auto node = std::make_unique<CDynParamData>();
    CDynParamData* raw = node.get();
    if (m_overflowTail)
        m_overflowTail->next = std::move(node);
    else
        m_overflow = std::move(node);
    m_overflowTail = raw;
    ++m_overflowCount;
    return *raw;
}

void CSyslogData::AddChar(char value)
{
    NextSlot().SetChar(value);
}
void CSyslogData::AddUInt8(uint8_t value)
{
    NextSlot().SetUInt8(value);
}
void CSyslogData::AddInt16(int16_t value)
{
    NextSlot().SetInt16(value);
}
void CSyslogData::AddUInt16(uint16_t value)
{
    NextSlot().SetUInt16(value);
}
void CSyslogData::AddInt32(int32_t value)
{
    NextSlot().SetInt32(value);
}
void CSyslogData::AddUInt32(uint32_t value)
{
    NextSlot().SetUInt32(value);
}
void CSyslogData::AddInt64(int64_t value)
{
    NextSlot().SetInt64(value);
}
void CSyslogData::AddUInt64(uint64_t value)
{
    NextSlot().SetUInt64(value);
}
void CSyslogData::AddBool(bool value)
{
    NextSlot().SetBool(value);
}
void CSyslogData::AddDouble(double value, uint8_t decimals)
{
    NextSlot().SetDouble(value, decimals);
}

void CSyslogData::AddString(const char* text)
{
    if (text)
        NextSlot().SetText(text, std::strlen(text));
}

void CSyslogData::AddStringN(const char* text, std::size_t length)
{
    if (text)
        NextSlot().SetText(text, length);
}

namespace
{
using MessageBlocks = SyslogBlocks::CBlockPool<sizeof(CSyslogData)>;
using NodeBlocks = SyslogBlocks::CBlockPool<sizeof(CSyslogData::CDynParamData)>;
} // namespace

// A class derived with members of its own has another size and takes its blocks from the heap.
void* CSyslogData::operator new(std::size_t size)
{
    return size == sizeof(CSyslogData) ? MessageBlocks::Take() : ::operator new(size);
}
void CSyslogData::operator delete(void* block, std::size_t size)
{
    if (size == sizeof(CSyslogData))
        MessageBlocks::Give(block);
    else
        ::operator delete(block);
}
void* CSyslogData::CDynParamData::operator new(std::size_t size)
{
    return size == sizeof(CDynParamData) ? NodeBlocks::Take() : ::operator new(size);
}
void CSyslogData::CDynParamData::operator delete(void* block, std::size_t size)
{
    if (size == sizeof(CDynParamData))
        NodeBlocks::Give(block);
    else
        ::operator delete(block);
}

const CSyslogData::CParamData* CSyslogData::FindParam(std::size_t index) const
{
    const CParamData* slot = nullptr;
    if (index < 2)
        slot = &m_inline[index];
    else
    {
        const CDynParamData* node = m_overflow.get();
        for (std::size_t i = 2; node && i < index; ++i)
            node = node->next.get();
        slot = node;
    }
    return slot && slot->Type() != SyslogParamType::None ? slot : nullptr;
}

std::size_t CSyslogData::GatherParams(const CParamData** slots, std::size_t capacity) const
{
    const auto held = [](const CParamData* slot)
    { return slot->Type() != SyslogParamType::None ? slot : nullptr; };
    std::size_t filled = 0;
    for (; filled < 2 && filled < capacity; ++filled)
        slots[filled] = held(&m_inline[filled]);
    for (const CDynParamData* node = m_overflow.get(); node != nullptr && filled < capacity;
         node = node->next.get())
        slots[filled++] = held(node);
    return filled;
}

SyslogParamType CSyslogData::GetParamType(std::size_t index) const
{
    const CParamData* p = FindParam(index);
    return p ? p->Type() : SyslogParamType::None;
}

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
std::atomic<bool> g_keepMutedParameters{false};

SyslogDataPtr NewMessage(SyslogLevel level, uint32_t code, const CSyslog& log)
{
    const bool muted = log.GetUrgencyMask(level) == 0;
    // A muted message nobody renders is not made at all: the appenders and Submit pass a null one on.
    if (muted && !g_keepMutedParameters.load(std::memory_order_relaxed))
        return nullptr;
    auto message = std::make_unique<CSyslogData>(level, code);
    if (muted)
        message->Disable();
    return message;
}

bool Accepts(const SyslogDataPtr& message)
{
    return message && (!message->IsDisabled() || g_keepMutedParameters.load(std::memory_order_relaxed));
}
} // namespace

bool SyslogKeepsParams(const SyslogDataPtr& message)
{
    return Accepts(message);
}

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

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, const std::string& value)
{
    if (Accepts(message))
        message->AddString(value.c_str());
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, const char* value)
{
    if (Accepts(message))
        message->AddString(value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, uint16_t value)
{
    if (Accepts(message))
        message->AddUInt16(value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, int32_t value)
{
    if (Accepts(message))
        message->AddInt32(value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, uint32_t value)
{
    if (Accepts(message))
        message->AddUInt32(value);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, long value)
{
    if (Accepts(message))
        message->AddInt64(static_cast<int64_t>(value));
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, unsigned long value)
{
    if (Accepts(message))
        message->AddUInt64(static_cast<uint64_t>(value));
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, long long value)
{
    if (Accepts(message))
        message->AddInt64(static_cast<int64_t>(value));
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, unsigned long long value)
{
    if (Accepts(message))
        message->AddUInt64(static_cast<uint64_t>(value));
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, double value)
{
    if (Accepts(message))
        message->AddDouble(value, 6);
    return message;
}

SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, bool value)
{
    if (Accepts(message))
        message->AddBool(value);
    return message;
}

// ---------------------------------------------------------------------------------------------------
// Formatted helpers and the assertion report, all to the global log

namespace
{
void LogFormatted(SyslogLevel level, uint32_t code, const char* format, va_list args)
{
    if (g_Syslog.GetUrgencyMask(level) == 0)
        return;
    char text[2048];
    text[0] = 0;
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    auto message =
        level == SyslogLevel::Error ? NewSyslogError(code, g_Syslog) : NewSyslogInfo(code, g_Syslog);
    CSyslog::Submit(AppendSyslogParam(std::move(message), static_cast<const char*>(text)), g_Syslog);
}
} // namespace

void LogErrorFormatted(uint32_t code, const char* format, ...)
{
    va_list args;
    va_start(args, format);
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
