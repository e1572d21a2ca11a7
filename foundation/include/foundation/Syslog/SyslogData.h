#pragma once
// Diagnostic messages: one catalog entry named by level and code, with typed parameters that fill the
// numbered placeholders of the entry's text. A call site builds a message in one chain that hands the
// owning pointer along (a builder, one appender per placeholder in placeholder order) and hands the last
// owner to CSyslog::Submit of a diagnostics log.

#include "foundation/Utils/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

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

// Kinds of parameter values; 0 means the slot holds nothing.
enum class SyslogParamType : uint8_t
{
    None = 0,
    Char = 1,
    String = 2,
    Double = 3,
    Int32 = 4,
    Int16 = 5,
    UInt32 = 6,
    UInt16 = 7,
    UInt8 = 8,
    Int64 = 9,
    UInt64 = 10,
    Bool = 11,
};

class CSyslogData
{
public:
    // One parameter. A number sits at the start of a 32-byte area; a text shorter than 32 characters is
    // copied into the area, a longer one is an owned heap copy that the area points to.
    class CParamData
    {
    public:
        static constexpr std::size_t ValueSize = 32;

        CParamData() = default;
        virtual ~CParamData();
        CParamData(const CParamData&) = delete;
        CParamData& operator=(const CParamData&) = delete;

        SyslogParamType Type() const { return static_cast<SyslogParamType>(m_type); }
        uint8_t Precision() const { return m_precision; }

        void SetChar(char value);
        void SetUInt8(uint8_t value);
        void SetInt16(int16_t value);
        void SetUInt16(uint16_t value);
        void SetInt32(int32_t value);
        void SetUInt32(uint32_t value);
        void SetInt64(int64_t value);
        void SetUInt64(uint64_t value);
        void SetBool(bool value);
        void SetDouble(double value, uint8_t precision);
        // Copies `length` characters (the caller has checked the pointer).
        void SetText(const char* text, std::size_t length);

        char GetChar() const;
        uint8_t GetUInt8() const;
        int16_t GetInt16() const;
        uint16_t GetUInt16() const;
        int32_t GetInt32() const;
        uint32_t GetUInt32() const;
        int64_t GetInt64() const;
        uint64_t GetUInt64() const;
        bool GetBool() const;
        double GetDouble() const;
        // The stored characters, NUL-terminated; "" when the slot holds no text.
        const char* GetText() const;
        // True when the text is held as a heap copy.
        bool IsHeapText() const;
        // Appends the value as the log shows it: the text as stored, a double in fixed notation with
        // its precision, a decimal number, Y or N for a boolean; nothing for an empty slot.
        void AppendText(std::string& out) const;

    private:
        template <typename T> void Store(SyslogParamType type, T value);
        template <typename T> T Load() const;
        void ReleaseText();

        alignas(8) unsigned char m_value[ValueSize] = {};
        uint8_t m_precision = 0;
        uint8_t m_type = 0;
    };

    // A parameter of the overflow list (parameters 3, 4, ...).
    class CDynParamData : public CParamData
    {
    public:
        // Blocks reused from message to message (see SyslogBlockPool.h).
        static void* operator new(std::size_t size);
        static void operator delete(void* block, std::size_t size);

        std::unique_ptr<CDynParamData> next;
    };

    // A message of `level` for catalog `code`: enabled, no parameters, stamp zero, thread id 0.
    CSyslogData(SyslogLevel level, uint32_t code);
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
    uint32_t GetInlineCount() const { return m_inlineCount; }
    uint32_t GetOverflowCount() const { return m_overflowCount; }
    // Stamps the message when it is submitted.
    void SetSubmitted(const Library::Utils::CDateTime& stamp, uint32_t threadId);

    bool IsDisabled() const { return m_enabled == 0; }
    void Disable() { m_enabled = 0; }

    // Each adder appends one parameter in the next number; they do not look at the enabled flag.
    void AddChar(char value);
    void AddUInt8(uint8_t value);
    void AddInt16(int16_t value);
    void AddUInt16(uint16_t value);
    void AddInt32(int32_t value);
    void AddUInt32(uint32_t value);
    void AddInt64(int64_t value);
    void AddUInt64(uint64_t value);
    void AddBool(bool value);
    void AddDouble(double value, uint8_t decimals);
    // A null pointer adds nothing.
    void AddString(const char* text);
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
    // of index i (null when it holds nothing). Answers how many slots were filled.
    std::size_t GatherParams(const CParamData** slots, std::size_t capacity) const;

private:
    CParamData& NextSlot();

    uint32_t m_threadId = 0;
    Library::Utils::CDateTime m_stamp;
    uint32_t m_inlineCount = 0;
    uint32_t m_overflowCount = 0;
    uint8_t m_enabled = 1;
    uint32_t m_id = 0;
    std::unique_ptr<CDynParamData> m_overflow;
    CDynParamData* m_overflowTail = nullptr;
    CParamData m_inline[2];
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

// Destroys a message: the overflow list from its head in list order, then the inline slots.
void DeleteSyslogData(CSyslogData* message);

// Formats the text printf-style (at most 2047 characters) and reports it to the global diagnostics
// log under the given catalog code of level Error (respectively Info). When the level is off in the
// global log, nothing is formatted. Outside texts go in as a "%s" argument, never as the format.
void LogErrorFormatted(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
void LogInfoFormatted(uint32_t code, const char* format, ...) __attribute__((format(printf, 2, 3)));
