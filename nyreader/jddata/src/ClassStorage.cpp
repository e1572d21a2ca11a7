// The class file's reader: head, version, header, record slots and the two blocks of each class.

#include "jddata/ClassStorage.h"

#include "jddata/DescriptorLayout.h"
#include "libvEx/Errors.h"

#include <cstdio>
#include <cstring>
#include <tuple>
#include <utility>

namespace jddata
{
namespace
{
constexpr char HeadText[8] = {'C', 'L', 'A', 'S', 'S', 'E', 'S', '\0'};

// Reads the fields of one block; any read the file cannot honour raises the block's format error.
class BlockReader
{
public:
    BlockReader(BoundedFile& file, const char* blockName) : m_file(file), m_blockName(blockName) {}

    void Value(auto& value)
    {
        if (!m_file.ReadValue(value))
            Fail();
    }
    template <std::size_t N> void Field(char (&text)[N])
    {
        if (!m_file.Read(text, N))
            Fail();
        text[N - 1] = 0;
    }
    // A counted text: the bytes up to the first zero among them, or all of them.
    void Text(std::string& text)
    {
        uint32_t length = 0;
        Value(length);
        if (length == 0)
            return;
        if (length > MaxTextLength || length > m_file.Remaining())
            Fail();
        text.resize(length);
        if (!m_file.Read(text.data(), length))
            Fail();
        text.resize(std::strlen(text.c_str()));
    }
    // A count of entries, each at least minEntrySize bytes long, within the limit and what is left of the
    // file.
    uint32_t Count(std::size_t minEntrySize, uint32_t limit)
    {
        uint32_t count = 0;
        Value(count);
        if (count > limit || static_cast<uint64_t>(count) * minEntrySize > m_file.Remaining())
            Fail();
        return count;
    }
    [[noreturn]] void Fail() { jdraise_ex(__FILE__, __LINE__, "%s has invalid record format", m_blockName); }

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

private:
    void Double(double& value)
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

    BoundedFile& m_file;
    const char* m_blockName;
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

// Reads the block's entries over those of the list: a reload of a file of the same shape allocates
// nothing for its entries and their lists.
template <typename Entry>
void ReadEntries(BoundedFile& file, const char* blockName, int32_t count, std::vector<Entry>& list)
{
    BlockReader reader(file, blockName);
    list.resize(static_cast<std::size_t>(count));
    for (Entry& entry : list)
    {
        Cleared(entry);
        reader.Read(entry);
    }
}
} // namespace

ClassStorage::ClassStorage(const std::string& path)
{
    Open(path);
}

bool ClassStorage::Open(const std::string& path)
{
    m_open = false;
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
    if (!m_file.Read(record.bytes, STORE_CLASS_DESC::Size))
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

bool ClassStorage::EnterBlock(int32_t count, uint32_t offset, std::size_t minEntrySize, const char* blockName)
{
    if (count == 0 || offset == NoBlock)
        return false;
    uint32_t size = 0;
    if (!m_file.Seek(offset) || !m_file.ReadValue(size))
        jdraise_ex(__FILE__, __LINE__, "%s has invalid record format", blockName);
    if (count < 0 || static_cast<uint64_t>(count) * minEntrySize > m_file.Remaining())
        jdraise_ex(__FILE__, __LINE__, "%s has invalid record format", blockName);
    return true;
}

bool ClassStorage::ReadSecurities(const STORE_CLASS_DESC& record, std::vector<SECURITY_DESC>& list)
{
    const int32_t count = record.securities_count();
    if (!EnterBlock(count, record.securities_offset(), SecurityEntryMinSize, SecuritiesBlock))
        return false;
    ReadEntries(m_file, SecuritiesBlock, count, list);
    return true;
}

bool ClassStorage::ReadParams(const STORE_CLASS_DESC& record, std::vector<PARAMS_DESC>& list)
{
    const int32_t count = record.params_count();
    if (!EnterBlock(count, record.params_offset(), ParamEntryMinSize, ParamsBlock))
        return false;
    ReadEntries(m_file, ParamsBlock, count, list);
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
