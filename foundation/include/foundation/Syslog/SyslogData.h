#pragma once
// Diagnostic messages: one catalog entry named by level and code, with typed parameters that fill the
// numbered placeholders of the entry's text. A call site builds a message in one chain that hands the
// owning pointer along (a builder, one appender per placeholder in placeholder order) and hands the last
// owner to CSyslog::Submit of a diagnostics log.

#include "common/SyslogParamType.h"
#include "foundation/Utils/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>

class CSyslog;

// Level of a message: the top byte of its id.
enum class SyslogLevel : uint32_t
{
    Unknown = 0,
    Error = 1,
    Info = 2,
    Warning = 3,
    Debug = 4,
};

// Level -> "Unknown", "Error", "Info", "Warning", "Debug"; built once, never changed.
const std::map<uint32_t, std::string>& SyslogLevelNames();
// Name -> level, compared exactly.
const std::map<std::string, uint32_t, std::less<>>& SyslogLevelsByName();
// The name of a level; "Unknown" for a level without an entry.
const std::string& SyslogLevelName(uint32_t level);
// The level of a name; 0 for a name without an entry (case matters).
uint32_t SyslogLevelFromName(std::string_view name);
// E, I, W, D for the levels 1 to 4; U for any other value.
char SyslogLevelLetter(uint32_t level);

// Message id: level << 24 | code (code in the low 24 bits).
constexpr uint32_t MakeSyslogId(SyslogLevel level, uint32_t code)
{
    return (static_cast<uint32_t>(level) << 24) | (code & 0x00FFFFFFu);
}

class CSyslogData
{
public:
    // One parameter: a record of the message's parameter block, its value right behind it (a number in
    // 8 bytes, a text with its closing NUL, both padded to 8 bytes). The records of a message lie one
    // after the other in the order they were added.
    class CParamData
    {
    public:
        SyslogParamType Type() const { return static_cast<SyslogParamType>(m_type); }
        uint8_t Precision() const { return m_precision; }

        char GetChar() const { return Load<char>(); }
        uint8_t GetUInt8() const { return Load<uint8_t>(); }
        int16_t GetInt16() const { return Load<int16_t>(); }
        uint16_t GetUInt16() const { return Load<uint16_t>(); }
        int32_t GetInt32() const { return Load<int32_t>(); }
        uint32_t GetUInt32() const { return Load<uint32_t>(); }
        int64_t GetInt64() const { return Load<int64_t>(); }
        uint64_t GetUInt64() const { return Load<uint64_t>(); }
        bool GetBool() const { return Load<uint8_t>() != 0; }
        double GetDouble() const { return Load<double>(); }
        // The stored characters, NUL-terminated; "" when the parameter is no text.
        const char* GetText() const;
        // The number of stored characters; 0 when the parameter is no text.
        std::size_t TextLength() const { return m_length; }
        // The bytes readable from GetText on of a text: its characters, then NULs up to a multiple of 8.
        std::size_t PaddedTextSize() const { return (m_length + 8) & ~std::size_t{7}; }
        // Appends the value as the log shows it: the text as stored, a double in fixed notation with
        // its precision, a decimal number, Y or N for a boolean; nothing for an empty slot.
        void AppendText(std::string& out) const;
        // The most characters the value takes as the log shows it.
        std::size_t MaxTextSize() const;
        // Writes the value as AppendText does at `at` (room for MaxTextSize characters); answers the end.
        char* PutText(char* at) const;

    private:
        friend class CSyslogData;
        template <typename T> T Load() const
        {
            T value{};
            std::memcpy(&value, Value(), sizeof value);
            return value;
        }
        const unsigned char* Value() const { return reinterpret_cast<const unsigned char*>(this + 1); }
        // Bytes of the record with its value.
        std::size_t RecordSize() const { return sizeof(CParamData) + ((m_length + 8) & ~std::size_t{7}); }

        uint8_t m_type = 0;
        uint8_t m_precision = 0;
        uint16_t m_reserved = 0;
        // Characters of a text (without its NUL); 0 for a number, whose value takes 8 bytes.
        uint32_t m_length = 0;
    };

    // A message of `level` for catalog `code`: enabled, no parameters, stamp zero, thread id 0.
    CSyslogData(SyslogLevel level, uint32_t code) : m_id(MakeSyslogId(level, code)) {}
    ~CSyslogData();
    CSyslogData(const CSyslogData&) = delete;
    CSyslogData& operator=(const CSyslogData&) = delete;
    // Blocks reused from message to message: a log line in the steady state allocates nothing.
    static void* operator new(std::size_t size);
    static void operator delete(void* block, std::size_t size);

    uint32_t GetId() const { return m_id; }
    uint32_t GetLevel() const { return m_id >> 24; }
    uint32_t GetCode() const { return m_id & 0x00FFFFFFu; }
    uint32_t GetThreadId() const { return m_threadId; }
    const Library::Utils::CDateTime& GetStamp() const { return m_stamp; }
    // The number of parameters added.
    uint32_t GetParamCount() const { return m_count; }
    // True when the parameters outgrew the message's own block and moved to the heap.
    bool HasHeapParams() const { return m_params != m_inline; }
    // Stamps the message when it is submitted.
    void SetSubmitted(const Library::Utils::CDateTime& stamp, uint32_t threadId)
    {
        m_stamp = stamp;
        m_threadId = threadId;
    }

    bool IsDisabled() const { return m_enabled == 0; }
    void Disable() { m_enabled = 0; }

    // Each adder appends one parameter in the next number; they do not look at the enabled flag.
    void AddChar(char value) { PutNumber(SyslogParamType::Char, value); }
    void AddUInt8(uint8_t value) { PutNumber(SyslogParamType::UInt8, value); }
    void AddInt16(int16_t value) { PutNumber(SyslogParamType::Int16, value); }
    void AddUInt16(uint16_t value) { PutNumber(SyslogParamType::UInt16, value); }
    void AddInt32(int32_t value) { PutNumber(SyslogParamType::Int32, value); }
    void AddUInt32(uint32_t value) { PutNumber(SyslogParamType::UInt32, value); }
    void AddInt64(int64_t value) { PutNumber(SyslogParamType::Int64, value); }
    void AddUInt64(uint64_t value) { PutNumber(SyslogParamType::UInt64, value); }
    void AddBool(bool value) { PutNumber(SyslogParamType::Bool, static_cast<uint8_t>(value ? 1 : 0)); }
    void AddDouble(double value, uint8_t decimals) { PutNumber(SyslogParamType::Double, value, decimals); }
    // A null pointer adds nothing.
    void AddString(const char* text)
    {
        if (text)
            PutText(text, std::strlen(text));
    }
    // The text up to `length` characters or its first NUL; a null pointer adds nothing.
    void AddStringN(const char* text, std::size_t length);

    // Readers by 0-based index. GetParamType gives None when the index holds nothing; the typed readers
    // answer false then, and otherwise true with the value. They do not check the type.
    SyslogParamType GetParamType(std::size_t index) const;
    bool GetChar(std::size_t index, char& value) const;
    bool GetUInt8(std::size_t index, uint8_t& value) const;
    bool GetInt16(std::size_t index, int16_t& value) const;
    bool GetUInt16(std::size_t index, uint16_t& value) const;
    bool GetInt32(std::size_t index, int32_t& value) const;
    bool GetUInt32(std::size_t index, uint32_t& value) const;
    bool GetInt64(std::size_t index, int64_t& value) const;
    bool GetUInt64(std::size_t index, uint64_t& value) const;
    bool GetBool(std::size_t index, bool& value) const;
    bool GetDouble(std::size_t index, double& value, uint8_t& precision) const;
    bool GetText(std::size_t index, const char*& value) const;

    // The parameter at a 0-based index, or null when it holds nothing.
    const CParamData* FindParam(std::size_t index) const;
    // The parameters from index 0 on, up to `capacity` of them, in one walk: slot i gets the parameter
    // of index i. Answers how many slots were filled.
    std::size_t GatherParams(const CParamData** slots, std::size_t capacity) const;

private:
    // The lists of waiting messages link them through m_next.
    friend class CSyslogQueue;
    friend class CSyslogInbox;

    // Bytes of parameters a message holds in its own block; more move to one heap block.
    static constexpr std::size_t InlineBytes = 320;

    // Room for a record of `bytes` at the end of the parameters, counted as one more parameter.
    CParamData* Reserve(std::size_t bytes)
    {
        if (m_capacity - m_used < bytes)
            Grow(bytes);
        auto* record = new (m_params + m_used) CParamData;
        m_used += static_cast<uint32_t>(bytes);
        ++m_count;
        return record;
    }
    void Grow(std::size_t bytes);
    template <typename T> void PutNumber(SyslogParamType type, T value, uint8_t precision = 0)
    {
        static_assert(std::is_trivially_copyable_v<T> && sizeof(T) <= 8);
        CParamData* record = Reserve(sizeof(CParamData) + 8);
        record->m_type = static_cast<uint8_t>(type);
        record->m_precision = precision;
        unsigned char* at = m_params + m_used - 8;
        std::memset(at, 0, 8);
        std::memcpy(at, &value, sizeof value);
    }
    void PutText(const char* text, std::size_t length);

    uint32_t m_id = 0;
    uint32_t m_threadId = 0;
    Library::Utils::CDateTime m_stamp;
    uint32_t m_count = 0;
    uint32_t m_used = 0;
    uint32_t m_capacity = InlineBytes;
    uint8_t m_enabled = 1;
    unsigned char* m_params = m_inline;
    // The next message of the list that holds it while it waits for the log's writer.
    CSyslogData* m_next = nullptr;
    // Not cleared: only the bytes of the records added are ever read.
    alignas(8) unsigned char m_inline[InlineBytes];
};

using SyslogDataPtr = std::unique_ptr<CSyslogData>;

// Builders: a message of that level for the code. When the log's mask for the level is 0 the message is
// muted: null, or, while SetKeepMutedParameters is on, a message marked disabled.
SyslogDataPtr NewSyslogError(uint32_t code, const CSyslog& log);
SyslogDataPtr NewSyslogInfo(uint32_t code, const CSyslog& log);
SyslogDataPtr NewSyslogWarning(uint32_t code, const CSyslog& log);

// Whether the appenders below keep parameters of the message: false for a null message and for a muted
// one (unless SetKeepMutedParameters is on), so that a caller can skip computing them.
bool SyslogKeepsParams(const SyslogDataPtr& message);

// While set, the appenders below fill muted messages too, so that a sink in front of the log (the
// monitoring agent's list of recent messages) can render their text; the log still drops them.
void SetKeepMutedParameters(bool keep);

// Appenders: add the value unless the message is muted (or null), then hand the owner on. A character
// array takes the C string overload; a std::string is cut at its first NUL.
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, const std::string& value);
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, const char* value);
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, uint16_t value);
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, int32_t value);
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, uint32_t value);
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, long value);
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, unsigned long value);
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, long long value);
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, unsigned long long value);
// Added with 6 decimals.
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, double value);
SyslogDataPtr AppendSyslogParam(SyslogDataPtr message, bool value);

// The adders the appenders use, by the value's type, for a caller that has tested SyslogKeepsParams
// once for the whole message.
inline void AddSyslogParam(CSyslogData& message, const std::string& value)
{
    message.AddStringN(value.data(), value.size());
}
inline void AddSyslogParam(CSyslogData& message, const char* value)
{
    message.AddString(value);
}
inline void AddSyslogParam(CSyslogData& message, uint16_t value)
{
    message.AddUInt16(value);
}
inline void AddSyslogParam(CSyslogData& message, int32_t value)
{
    message.AddInt32(value);
}
inline void AddSyslogParam(CSyslogData& message, uint32_t value)
{
    message.AddUInt32(value);
}
inline void AddSyslogParam(CSyslogData& message, long value)
{
    message.AddInt64(static_cast<int64_t>(value));
}
inline void AddSyslogParam(CSyslogData& message, unsigned long value)
{
    message.AddUInt64(static_cast<uint64_t>(value));
}
inline void AddSyslogParam(CSyslogData& message, long long value)
{
    message.AddInt64(static_cast<int64_t>(value));
}
inline void AddSyslogParam(CSyslogData& message, unsigned long long value)
{
    message.AddUInt64(static_cast<uint64_t>(value));
}
inline void AddSyslogParam(CSyslogData& message, double value)
{
    message.AddDouble(value, 6);
}
inline void AddSyslogParam(CSyslogData& message, bool value)
{
    message.AddBool(value);
}

// Destroys a message with its parameters.
void DeleteSyslogData(CSyslogData* message);

// Formats the text printf-style (at most 2047 characters) and reports it to the global diagnostics
// log under the given catalog code of level Error (respectively Info). When the level is off in the
// global log, nothing is formatted. Outside texts go in as a "%s" argument, never as the format.
void LogErrorFormatted(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogInfoFormatted(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
