// Init and walk of the alerts file. The walk only reads: a missing directory block or record head is a
// missing record, and a position or count that leads past the file's end is a malformed record.

#include "AlertsReader.h"

#include "jddata/BoundedFile.h"
#include "jddata/MappableStorageFile.h"
#include "libv/Ini.h"
#include "libv/Path.h"
#include "libvEx/Errors.h"

#include <cerrno>
#include <cinttypes>
#include <cstring>

namespace nyreader
{
namespace
{
constexpr uint64_t WordSize = 8;
constexpr uint64_t StorageMagic = 888888888;
constexpr uint64_t DirectoryWord = 3;
constexpr uint64_t CountWord = 4;
constexpr uint64_t BlockWords = 16384;

// Reads a fixed text field and forces its last byte to zero.
template <std::size_t N> bool ReadText(jddata::BoundedFile& file, char (&field)[N])
{
    const bool read = file.Read(field, N);
    field[N - 1] = 0;
    return read;
}

// Reads a list's count and checks that its items (of the given size) fit in the bytes left.
bool ReadCount(jddata::BoundedFile& file, std::size_t itemSize, uint64_t& count)
{
    return file.ReadValue(count) && count <= file.Remaining() / itemSize;
}

bool ReadBytes(jddata::BoundedFile& file, std::vector<unsigned char>& bytes)
{
    uint64_t count = 0;
    if (!ReadCount(file, 1, count))
        return false;
    bytes.resize(static_cast<std::size_t>(count));
    return count == 0 || file.Read(bytes.data(), bytes.size());
}
} // namespace

AlertsReader& Alerts()
{
    static AlertsReader reader;
    return reader;
}

void AlertsReader::Init(const std::string& iniPath, const std::string& section)
{
    const libv::Ini ini(iniPath);
    ini.GetString(section.c_str(), "alerts", "alert.ny", m_path);
    char full[libv::FullPathLimit + 1] = {};
    const bool resolved = libv::GetFullPath(full, m_path.c_str()) == 0;
    jddata::BoundedFile file;
    if (!resolved || file.Open(full) != 0)
        jdraise_ex(__FILE__, __LINE__, "alerts file %s can not be opened", resolved ? full : m_path.c_str());
    m_path = full;
}

int AlertsReader::Walk(AlertCallback callback) const
{
    // Before any init there is no path: the storage's own open error, as for any name it cannot open.
    if (m_path.empty())
        WinMappableStorageFile(m_path.c_str()).OpenOrRaise();
    jddata::BoundedFile file;
    if (const int error = file.Open(m_path); error != 0)
    {
        // A missing file holds no records (the server's storage creates it; the reader never does).
        if (error == ENOENT)
            return 1;
        jdraise_ex(__FILE__, __LINE__, "alerts file %s can not be opened", m_path.c_str());
    }
    // A file too short for the array's words, or whose magic words differ, holds no records.
    if (file.Size() < (CountWord + 1) * WordSize)
        return 1;
    uint64_t magic[2] = {};
    if (!file.ReadValue(magic[0]) || !file.ReadValue(magic[1]))
        return 1;
    if (magic[0] != StorageMagic || magic[1] != StorageMagic)
        return 1;
    const uint64_t top = Word(file, DirectoryWord, 0);
    const uint64_t count = Word(file, CountWord, 0);
    sAlertDesc alert;
    for (uint64_t recNo = 0; recNo < count; ++recNo)
    {
        alert.Clear();
        const uint64_t body = BodyPosition(file, top, recNo);
        if (body > file.Size() / WordSize || !file.Seek(body * WordSize))
            RaiseFormat(recNo);
        Decode(file, recNo, alert);
        const int32_t answer = callback(&alert);
        if (answer == 2)
            return 1;
        if (answer != 1)
            return 0;
    }
    return 1;
}

uint64_t AlertsReader::Word(jddata::BoundedFile& file, uint64_t position, uint64_t recNo) const
{
    uint64_t word = 0;
    if (position >= file.Size() / WordSize || !file.Seek(position * WordSize) || !file.ReadValue(word))
        RaiseFormat(recNo);
    return word;
}

uint64_t AlertsReader::BodyPosition(jddata::BoundedFile& file, uint64_t top, uint64_t recNo) const
{
    const uint64_t hi = recNo / BlockWords;
    if (hi >= BlockWords)
        jdraise_ex(__FILE__, __LINE__, "libv::storage::RecNo index overflow:recNo<%" PRIu64 ">", recNo);
    const uint64_t block = top == 0 ? 0 : Word(file, top + hi, recNo);
    const uint64_t head = block == 0 ? 0 : Word(file, block + recNo % BlockWords, recNo);
    if (head == 0)
        jdraise_ex(__FILE__, __LINE__, "libv::storage::Array::getPos:recNo<%" PRIu64 ">", recNo);
    return Word(file, head, recNo);
}

void AlertsReader::Decode(jddata::BoundedFile& file, uint64_t recNo, sAlertDesc& alert) const
{
    bool good = true;
    for (int32_t& value : alert.leading)
        good = good && file.ReadValue(value);
    uint8_t sendType = 0;
    good = good && file.ReadValue(sendType);
    alert.send_type = sendType <= 6 ? sendType : 7;
    good = good && ReadText(file, alert.firm_id) && file.ReadValue(alert.type) &&
           file.ReadValue(alert.perms) && file.ReadValue(alert.perms_ex) && file.ReadValue(alert.perms_ex2) &&
           file.ReadValue(alert.flags) && ReadText(file, alert.client_code) &&
           ReadBytes(file, alert.data_id) && file.ReadValue(alert.value16) && ReadBytes(file, alert.body) &&
           file.ReadValue(alert.body_size);
    for (uint32_t& value : alert.values32)
        good = good && file.ReadValue(value);
    good = good && file.ReadValue(alert.value64a);
    uint64_t count = 0;
    good = good && ReadCount(file, sizeof(sAlertDesc::Code), count);
    if (good)
    {
        alert.class_codes.resize(static_cast<std::size_t>(count));
        for (sAlertDesc::Code& code : alert.class_codes)
        {
            good = good && file.Read(code.data(), code.size());
            code.back() = 0;
        }
    }
    good = good && ReadCount(file, sizeof(uint32_t), count);
    if (good)
    {
        alert.user_ids.resize(static_cast<std::size_t>(count));
        for (uint32_t& id : alert.user_ids)
            good = good && file.ReadValue(id);
    }
    good = good && file.ReadValue(alert.value64b);
    if (!good)
        RaiseFormat(recNo);
}

void AlertsReader::RaiseFormat(uint64_t recNo) const
{
    jdraise_ex(__FILE__, __LINE__, "alerts file %s has invalid record format:recNo<%" PRIu64 ">",
               m_path.c_str(), recNo);
}

} // namespace nyreader
