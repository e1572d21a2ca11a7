// The class file's reader: head, version, header, record slots and the two blocks of each class.

#include "jddata/ClassStorage.h"

#include "jddata/DescriptorLayout.h"
#include "runtime/Errors.h"

#include <cstdio>
#include <cstring>
#include <tuple>
#include <type_traits>
#include <utility>

namespace jddata
{
namespace
{
constexpr char HeadText[8] = {'C', 'L', 'A', 'S', 'S', 'E', 'S', '\0'};
// The list's length error: a count with its top bit set cannot be honoured.
constexpr const char* VectorTooLong = "vector too long";

// The bytes of the file's read window ahead of its position, read in place: a read that the bytes left
// cannot honour marks the source failed and reads nothing, and so does every read after it.
class WindowBytes
{
public:
    explicit WindowBytes(BoundedFile& file) : m_start(file.Ahead(m_left)), m_next(m_start) {}

    [[gnu::always_inline]] bool Read(void* destination, std::size_t count)
    {
        if (count > m_left)
            return Fail();
        std::memcpy(destination, m_next, count);
        m_next += count;
        m_left -= count;
        return true;
    }
    template <typename T> [[gnu::always_inline]] bool ReadValue(T& value)
    {
        unsigned char bytes[sizeof(T)];
        if (!Read(bytes, sizeof(T)))
            return false;
        value = LittleEndian<T>(bytes);
        return true;
    }
    // Whether the count bytes are left, for the unchecked reads that follow.
    bool Holds(std::size_t count) const { return count <= m_left; }
    // Reads the caller knows are left (Holds): inlined, their offsets fold into one move at the end.
    [[gnu::always_inline]] void ReadUnchecked(void* destination, std::size_t count)
    {
        std::memcpy(destination, m_next, count);
        m_next += count;
        m_left -= count;
    }
    template <typename T> [[gnu::always_inline]] void ReadValueUnchecked(T& value)
    {
        unsigned char bytes[sizeof(T)];
        ReadUnchecked(bytes, sizeof(T));
        value = LittleEndian<T>(bytes);
    }
    // The next count bytes in place, or null (and failed) when fewer are left.
    const char* Take(std::size_t count)
    {
        if (count > m_left)
            return Fail(), nullptr;
        const auto* at = reinterpret_cast<const char*>(m_next);
        m_next += count;
        m_left -= count;
        return at;
    }
    uint64_t Remaining() const { return m_left; }
    bool Failed() const { return m_failed; }
    bool Fail()
    {
        m_failed = true;
        m_left = 0;
        return false;
    }
    std::size_t Used() const { return static_cast<std::size_t>(m_next - m_start); }

private:
    std::size_t m_left = 0;
    const unsigned char* m_start;
    const unsigned char* m_next;
    bool m_failed = false;
};

// The bytes of a security entry's fields of fixed size (every field but the names and the second list).
#define NY_FIXED_SIZE(kind, member) +NY_FIXED_SIZE_##kind(member)
#define NY_FIXED_SIZE_U8(member) sizeof(SECURITY_DESC::member)
#define NY_FIXED_SIZE_U16(member) sizeof(SECURITY_DESC::member)
#define NY_FIXED_SIZE_I16(member) sizeof(SECURITY_DESC::member)
#define NY_FIXED_SIZE_U32(member) sizeof(SECURITY_DESC::member)
#define NY_FIXED_SIZE_I32(member) sizeof(SECURITY_DESC::member)
#define NY_FIXED_SIZE_U64(member) sizeof(SECURITY_DESC::member)
#define NY_FIXED_SIZE_I64(member) sizeof(SECURITY_DESC::member)
#define NY_FIXED_SIZE_F64(member) sizeof(SECURITY_DESC::member)
#define NY_FIXED_SIZE_TEXT(member) sizeof(SECURITY_DESC::member)
#define NY_FIXED_SIZE_NAMES(member) 0
#define NY_FIXED_SIZE_LIST(member) 0
constexpr std::size_t SecurityFixedBytes = 0 NY_SECURITY_FILE_LAYOUT(NY_FIXED_SIZE);
#undef NY_FIXED_SIZE
#undef NY_FIXED_SIZE_U8
#undef NY_FIXED_SIZE_U16
#undef NY_FIXED_SIZE_I16
#undef NY_FIXED_SIZE_U32
#undef NY_FIXED_SIZE_I32
#undef NY_FIXED_SIZE_U64
#undef NY_FIXED_SIZE_I64
#undef NY_FIXED_SIZE_F64
#undef NY_FIXED_SIZE_TEXT
#undef NY_FIXED_SIZE_NAMES
#undef NY_FIXED_SIZE_LIST
// With the two counts (names and second list), the entry's least size.
static_assert(SecurityFixedBytes + 2 * sizeof(uint32_t) == SecurityEntryMinSize);

// Reads the fields of one block from the file or from the window's bytes (a read they cannot honour fails
// the source and the entry is read again from the file). From the file, a read beyond its end leaves the
// fields not yet read as they are and marks the block cut short (`Ended`), and the reads after it do
// nothing; a count or length beyond its limit raises the block's format error.
template <typename Source> class BlockReader
{
public:
    static constexpr bool FromFile = std::is_same_v<Source, BoundedFile>;

    BlockReader(Source& source, const char* blockName) : m_source(source), m_blockName(blockName) {}

    // Inlined: an entry is some fifty of these.
    [[gnu::always_inline]] void Value(auto& value)
    {
        if (!m_source.ReadValue(value))
            End();
    }
    template <std::size_t N> [[gnu::always_inline]] void Field(char (&text)[N])
    {
        if (!m_source.Read(text, N))
            End();
        text[N - 1] = 0;
    }
    // A counted text: the bytes up to the first zero among them, or all of them.
    void Text(std::string& text)
    {
        uint32_t length = 0;
        Value(length);
        if (length == 0 || Ended())
            return text.clear();
        if (length > MaxTextLength)
            return Fail();
        if (length > m_source.Remaining())
            return End();
        if constexpr (FromFile)
        {
            text.resize(length);
            if (!m_source.Read(text.data(), length))
                End();
            text.resize(std::strlen(text.c_str()));
        }
        else if (const char* bytes = m_source.Take(length))
            text.assign(bytes, ::strnlen(bytes, length));
    }
    // A count of entries, each at least minEntrySize bytes long, within the limit and what is left of the
    // file; 0 after a failed read.
    uint32_t Count(std::size_t minEntrySize, uint32_t limit)
    {
        uint32_t count = 0;
        Value(count);
        if (Ended())
            return 0;
        if ((count & 0x80000000u) != 0)
        {
            if constexpr (FromFile)
                jdraise_ex(__FILE__, __LINE__, "%s", VectorTooLong);
            else
                return m_source.Fail(), 0;
        }
        if (count > limit)
            return Fail(), 0;
        if (static_cast<uint64_t>(count) * minEntrySize > m_source.Remaining())
            return End(), 0;
        return count;
    }
    void Fail()
    {
        if constexpr (FromFile)
            jdraise_ex(__FILE__, __LINE__, "%s has invalid record format", m_blockName);
        else
            m_source.Fail();
    }
    // The file ends inside the block.
    void End()
    {
        if constexpr (FromFile)
            m_ended = true;
        else
            m_source.Fail();
    }
    bool Ended() const
    {
        if constexpr (FromFile)
            return m_ended;
        else
            return m_source.Failed();
    }

    void Read(PARAMS_DESC& param)
    {
        Value(param.par_id);
        Value(param.flags);
        Value(param.scale);
        Field(param.db_name);
        param.names.resize(Count(ParamNameMinSize, MaxNameEntries));
        for (PARAM_NAME& name : param.names)
        {
            Value(name.lang);
            Text(name.long_name);
            Text(name.short_name);
            Text(name.enum_text);
        }
        Value(param.par_info);
        Value(param.par_info_ex);
    }

    void Read(SECURITY_DESC& security)
    {
        if constexpr (FromFile)
            ReadByFields(security);
        else
            ReadFixedRuns(security);
    }

private:
    // Every field with its own check.
    void ReadByFields(SECURITY_DESC& security)
    {
#define NY_READ_U8(member) Value(security.member);
#define NY_READ_U16(member) Value(security.member);
#define NY_READ_I16(member) Value(security.member);
#define NY_READ_U32(member) Value(security.member);
#define NY_READ_I32(member) Value(security.member);
#define NY_READ_U64(member) Value(security.member);
#define NY_READ_I64(member) Value(security.member);
#define NY_READ_F64(member) Double(security.member);
#define NY_READ_TEXT(member) Field(security.member);
#define NY_READ_NAMES(member) Names(security.member);
#define NY_READ_LIST(member) List(security.member);
#define NY_READ_FIELD(kind, member) NY_READ_##kind(member)
        NY_SECURITY_FILE_LAYOUT(NY_READ_FIELD)
#undef NY_READ_FIELD
#undef NY_READ_U8
#undef NY_READ_U16
#undef NY_READ_I16
#undef NY_READ_U32
#undef NY_READ_I32
#undef NY_READ_U64
#undef NY_READ_I64
#undef NY_READ_F64
#undef NY_READ_TEXT
#undef NY_READ_NAMES
#undef NY_READ_LIST
    }

    // The same fields from the window, the runs of fixed fields between the counted parts without a
    // check each: the window is known to hold every fixed field still to come before each run.
    void ReadFixedRuns(SECURITY_DESC& security)
    {
        std::size_t fixedLeft = SecurityFixedBytes;
        if (!m_source.Holds(fixedLeft))
            return Fail();
#define NY_READ_VALUE(member)                                                                                \
    m_source.ReadValueUnchecked(security.member);                                                            \
    fixedLeft -= sizeof security.member;
#define NY_READ_U8(member) NY_READ_VALUE(member)
#define NY_READ_U16(member) NY_READ_VALUE(member)
#define NY_READ_I16(member) NY_READ_VALUE(member)
#define NY_READ_U32(member) NY_READ_VALUE(member)
#define NY_READ_I32(member) NY_READ_VALUE(member)
#define NY_READ_U64(member) NY_READ_VALUE(member)
#define NY_READ_I64(member) NY_READ_VALUE(member)
#define NY_READ_F64(member)                                                                                  \
    {                                                                                                        \
        uint64_t raw = 0;                                                                                    \
        m_source.ReadValueUnchecked(raw);                                                                    \
        std::memcpy(&security.member, &raw, sizeof raw);                                                     \
        fixedLeft -= sizeof raw;                                                                             \
    }
#define NY_READ_TEXT(member)                                                                                 \
    m_source.ReadUnchecked(security.member, sizeof security.member);                                         \
    security.member[sizeof security.member - 1] = 0;                                                         \
    fixedLeft -= sizeof security.member;
#define NY_READ_NAMES(member)                                                                                \
    Names(security.member);                                                                                  \
    if (!m_source.Holds(fixedLeft))                                                                          \
        return Fail();
#define NY_READ_LIST(member)                                                                                 \
    List(security.member);                                                                                   \
    if (!m_source.Holds(fixedLeft))                                                                          \
        return Fail();
#define NY_READ_FIELD(kind, member) NY_READ_##kind(member)
        NY_SECURITY_FILE_LAYOUT(NY_READ_FIELD)
#undef NY_READ_FIELD
#undef NY_READ_VALUE
#undef NY_READ_U8
#undef NY_READ_U16
#undef NY_READ_I16
#undef NY_READ_U32
#undef NY_READ_I32
#undef NY_READ_U64
#undef NY_READ_I64
#undef NY_READ_F64
#undef NY_READ_TEXT
#undef NY_READ_NAMES
#undef NY_READ_LIST
    }

    [[gnu::always_inline]] void Double(double& value)
    {
        uint64_t raw = 0;
        Value(raw);
        std::memcpy(&value, &raw, sizeof value);
    }
    void Names(std::vector<SECURITY_NAME>& names)
    {
        names.resize(Count(SecurityNameMinSize, MaxNameEntries));
        for (SECURITY_NAME& name : names)
        {
            Value(name.lang);
            Text(name.long_name);
            Text(name.short_name);
        }
    }
    void List(std::vector<SECURITY_LIST_ENTRY>& list)
    {
        list.resize(Count(SecondListEntrySize, MaxSecondListEntries));
        for (SECURITY_LIST_ENTRY& entry : list)
        {
            Field(entry.code1);
            Field(entry.code2);
            Field(entry.code3);
            Value(entry.value64);
            Value(entry.value16);
            Value(entry.value32);
        }
    }

    Source& m_source;
    const char* m_blockName;
    bool m_ended = false;
};

constexpr const char* SecuritiesBlock = "securitiesSize";
constexpr const char* ParamsBlock = "paramsSize";

// Clears the entry as a fresh one is, keeping the memory of its lists.
template <typename Entry, typename... Lists> void Cleared(Entry& entry, Lists Entry::*... lists)
{
    auto kept = std::make_tuple(std::move(entry.*lists)...);
    entry = Entry{};
    std::apply([&](auto&... list) { ((list.clear(), entry.*lists = std::move(list)), ...); }, kept);
}
void Cleared(SECURITY_DESC& security)
{
    Cleared(security, &SECURITY_DESC::names, &SECURITY_DESC::second_list);
}
void Cleared(PARAMS_DESC& param)
{
    Cleared(param, &PARAMS_DESC::names);
}

// The members the layout does not read keep a fresh entry's values; a read over an entry sets them so.
void ClearUnread(SECURITY_DESC& security)
{
    security.reserved_unread = SECURITY_DESC{}.reserved_unread;
}
void ClearUnread(PARAMS_DESC&) {}

// Reads the entry in place from the window when the window holds all of it: every member the layout
// reads is written over (a list to its new count, a text of no bytes emptied), so the entry ends as the
// file's read over a cleared entry would leave it. False, with the file's position unmoved, otherwise.
template <typename Entry> bool ReadFromWindow(BoundedFile& file, Entry& entry)
{
    WindowBytes bytes(file);
    BlockReader<WindowBytes> reader(bytes, nullptr);
    reader.Read(entry);
    if (bytes.Failed())
        return false;
    ClearUnread(entry);
    file.Skip(bytes.Used());
    return true;
}

// Reads the block's entries over those of the list: a reload of a file of the same shape allocates
// nothing for its entries and their lists.
// False when the file ends inside the block: the entries keep what was read, the rest as fresh ones.
template <typename Entry>
bool ReadEntries(BoundedFile& file, const char* blockName, int32_t count, std::vector<Entry>& list,
                 bool fromWindow)
{
    BlockReader<BoundedFile> reader(file, blockName);
    list.resize(static_cast<std::size_t>(count));
    for (Entry& entry : list)
    {
        if (reader.Ended())
        {
            Cleared(entry);
            continue;
        }
        if (fromWindow && ReadFromWindow(file, entry))
            continue;
        Cleared(entry);
        reader.Read(entry);
    }
    return !reader.Ended();
}
} // namespace

ClassStorage::ClassStorage(const std::string& path)
{
    Open(path);
}

bool ClassStorage::Open(const std::string& path)
{
    m_open = false;
    m_ended = false;
    m_version = 0;
    m_count = 0;
    m_index = 0;
    m_firstSlot = FirstSlotOffset;
    m_path = path;
    m_file.Close();
    if (m_file.Open(path) != 0)
    {
        std::fprintf(stderr, "Failed to open %s\n", path.c_str());
        return false;
    }
    char head[HeadSize];
    if (!m_file.Read(head, sizeof head))
        jdraise_ex(__FILE__, __LINE__, "ny-file '%s' has invalid format", path.c_str());
    if (std::memcmp(head, HeadText, sizeof HeadText) != 0)
        jdraise_ex(__FILE__, __LINE__, "ny-file '%s' has invalid head", path.c_str());
    uint32_t version = 0;
    if (!m_file.ReadValue(version))
        jdraise_ex(__FILE__, __LINE__, "'%s' has invalid format", path.c_str());
    if (version != FormatVersion)
        jdraise_ex(__FILE__, __LINE__, "'%s' has invalid format version %#x", path.c_str(), version);
    m_version = version;
    unsigned char header[HeaderSize];
    if (!m_file.Read(header, sizeof header))
        jdraise_ex(__FILE__, __LINE__, "class.ny has invalid format");
    m_count = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
              static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
    m_firstSlot = m_file.Tell();
    m_open = true;
    return true;
}

void ClassStorage::Close()
{
    m_file.Close();
    m_open = false;
}

bool ClassStorage::ReadNext(STORE_CLASS_DESC& record)
{
    if (m_index >= m_count)
        return false;
    if (m_ended || !m_file.Read(record.bytes, STORE_CLASS_DESC::Size))
        jdraise_ex(__FILE__, __LINE__, "STORE_CLASS_DESC has an invalid record format (index=%d)",
                   static_cast<int>(m_index));
    const uint16_t magic = record.magic();
    if (magic != 0 && magic != UsedSlotMagic)
        jdraise_ex(__FILE__, __LINE__, "STORE_CLASS_DESC has an invalid record magic (index=%d)",
                   static_cast<int>(m_index));
    record.Terminate();
    ++m_index;
    return magic != 0;
}

ClassStorage::Block ClassStorage::EnterBlock(int32_t count, uint32_t offset, std::size_t minEntrySize,
                                             const char* blockName)
{
    if (count == 0 || offset == NoBlock)
        return Block::None;
    uint32_t size = 0;
    // A file that ended inside a block before stays failed: the word is not readable, wherever the
    // block lies.
    if (m_ended || !m_file.Seek(offset) || !m_file.ReadValue(size))
        jdraise_ex(__FILE__, __LINE__, "%s has invalid record format", blockName);
    if (count < 0)
        jdraise_ex(__FILE__, __LINE__, "%s", VectorTooLong);
    // More entries than what is left of the file can hold: their reads would run into its end.
    if (static_cast<uint64_t>(count) * minEntrySize > m_file.Remaining())
    {
        m_ended = true;
        return Block::Ended;
    }
    return Block::Entries;
}

bool ClassStorage::ReadSecurities(const STORE_CLASS_DESC& record, std::vector<SECURITY_DESC>& list)
{
    const int32_t count = record.securities_count();
    const Block block = EnterBlock(count, record.securities_offset(), SecurityEntryMinSize, SecuritiesBlock);
    if (block == Block::None)
        return false;
    if (block == Block::Entries && ReadEntries(m_file, SecuritiesBlock, count, list, m_fromWindow))
        return true;
    // The file ended inside the block. The parameter block's word read after it is then the one not
    // readable; without one, the security block's own error.
    m_ended = true;
    if (record.params_count() == 0 || record.params_offset() == NoBlock)
        jdraise_ex(__FILE__, __LINE__, "%s has invalid record format", SecuritiesBlock);
    return true;
}

bool ClassStorage::ReadParams(const STORE_CLASS_DESC& record, std::vector<PARAMS_DESC>& list)
{
    const int32_t count = record.params_count();
    const Block block = EnterBlock(count, record.params_offset(), ParamEntryMinSize, ParamsBlock);
    if (block == Block::None)
        return false;
    if (block == Block::Ended || !ReadEntries(m_file, ParamsBlock, count, list, m_fromWindow))
        jdraise_ex(__FILE__, __LINE__, "%s has invalid record format", ParamsBlock);
    return true;
}

void ClassStorage::Seek(uint32_t index)
{
    // A slot position past the file's end leaves the reader failed, and the next read raises the slot's
    // format error.
    m_file.Seek(m_firstSlot + static_cast<uint64_t>(index) * STORE_CLASS_DESC::Size);
    m_index = index;
}

} // namespace jddata
