// Init and walk of the alerts file. The walk reads through a read-only file map of the storage and
// only reads: a missing directory block or record head is a missing record, and a position or count
// that leads past the file's end is a malformed record.

#include "AlertsReader.h"

#include "jddata/BoundedFile.h"
#include "jddata/FileMap.h"
#include "jddata/MappableStorageFile.h"
#include "runtime/Errors.h"
#include "runtime/Ini.h"
#include "runtime/Path.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstring>
#include <memory>
#include <vector>

namespace nyreader
{
namespace
{
constexpr uint64_t WordSize = 8;
constexpr uint64_t StorageMagic = 888888888;
constexpr uint64_t DirectoryWord = 3;
constexpr uint64_t CountWord = 4;
constexpr uint64_t BlockWords = 16384;
// The mapped bytes a walk may hold, and the words a body's stream fetches at a time.
constexpr uint64_t MapBudget = 3276800;
constexpr uint64_t FetchWords = 60;

} // namespace

// A record's body: bytes read front to back from a word position on, fetched FetchWords words at a time;
// reads beyond the file's end fail.
class AlertsReader::BodyStream
{
public:
    BodyStream(libv::FileMap& map, uint64_t word) : m_map(map), m_size(map.Size()), m_at(word * WordSize) {}

    // The bytes left to read up to the file's end.
    uint64_t Remaining() const { return Unfetched() + (m_fetched - m_used); }

    bool Read(void* destination, std::size_t n)
    {
        auto* to = static_cast<unsigned char*>(destination);
        while (n > 0)
        {
            if (m_fetched == m_used && !Fetch())
                return false;
            const std::size_t part = std::min<std::size_t>(n, m_fetched - m_used);
            std::memcpy(to, m_buffer + m_used, part);
            m_used += part;
            to += part;
            n -= part;
        }
        return true;
    }
    template <typename T> bool ReadValue(T& value) { return Read(&value, sizeof value); }

    // Reads a fixed text field and forces its last byte to zero.
    template <std::size_t N> bool ReadText(char (&field)[N])
    {
        const bool read = Read(field, N);
        field[N - 1] = 0;
        return read;
    }
    // Reads a list's count and checks that its items (of the given size) fit in the bytes left.
    bool ReadCount(std::size_t itemSize, uint64_t& count)
    {
        return ReadValue(count) && count <= Remaining() / itemSize;
    }
    bool ReadBytes(std::vector<unsigned char>& bytes)
    {
        uint64_t count = 0;
        if (!ReadCount(1, count))
            return false;
        bytes.resize(static_cast<std::size_t>(count));
        return count == 0 || Read(bytes.data(), bytes.size());
    }

private:
    uint64_t Unfetched() const { return m_at < m_size ? m_size - m_at : 0; }

    bool Fetch()
    {
        const uint64_t n = std::min<uint64_t>(sizeof m_buffer, Unfetched());
        if (n == 0)
            return false;
        m_map.Read(m_at, 1, 0, n, m_buffer);
        m_at += n;
        m_fetched = static_cast<std::size_t>(n);
        m_used = 0;
        return true;
    }

    libv::FileMap& m_map;
    uint64_t m_size;
    uint64_t m_at;
    unsigned char m_buffer[FetchWords * WordSize] = {};
    std::size_t m_fetched = 0;
    std::size_t m_used = 0;
};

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
    {
        // Checked without waiting first: a pipe would hold the open; a missing file holds no records (the
        // server's storage creates it; the reader never does).
        jddata::BoundedFile file;
        if (const int error = file.Open(m_path); error != 0)
        {
            if (error == ENOENT)
                return 1;
            jdraise_ex(__FILE__, __LINE__, "alerts file %s can not be opened", m_path.c_str());
        }
    }
    const std::unique_ptr<libv::FileMap> map = libv::NewFileMap();
    const bool wasEmpty = map->Open(m_path, MapBudget);
    // A file whose magic words differ (the debug line names them), or too short for the array's words,
    // holds no records.
    if (!libv::storage::aux::initFile(*map, static_cast<int32_t>(StorageMagic),
                                      static_cast<int32_t>(StorageMagic), wasEmpty, false) ||
        map->Size() < (CountWord + 1) * WordSize)
        return 1;
    const uint64_t top = Word(*map, DirectoryWord, 0);
    const uint64_t count = Word(*map, CountWord, 0);
    sAlertDesc alert;
    for (uint64_t recNo = 0; recNo < count; ++recNo)
    {
        alert.Clear();
        const uint64_t body = BodyPosition(*map, top, recNo);
        if (body > map->Size() / WordSize)
            RaiseFormat(recNo);
        BodyStream stream(*map, body);
        Decode(stream, recNo, alert);
        const int32_t answer = callback(&alert);
        if (answer == 2)
            return 1;
        if (answer != 1)
            return 0;
    }
    return 1;
}

uint64_t AlertsReader::Word(libv::FileMap& map, uint64_t position, uint64_t recNo) const
{
    if (position >= map.Size() / WordSize)
        RaiseFormat(recNo);
    return libv::storage::aux::ReadWord(map, position);
}

uint64_t AlertsReader::BodyPosition(libv::FileMap& map, uint64_t top, uint64_t recNo) const
{
    const uint64_t hi = recNo / BlockWords;
    if (hi >= BlockWords)
        jdraise_ex(__FILE__, __LINE__, "libv::storage::RecNo index overflow:recNo<%" PRIu64 ">", recNo);
    const uint64_t block = top == 0 ? 0 : Word(map, top + hi, recNo);
    const uint64_t head = block == 0 ? 0 : Word(map, block + recNo % BlockWords, recNo);
    if (head == 0)
        jdraise_ex(__FILE__, __LINE__, "libv::storage::Array::getPos:recNo<%" PRIu64 ">", recNo);
    return Word(map, head, recNo);
}

void AlertsReader::Decode(BodyStream& file, uint64_t recNo, sAlertDesc& alert) const
{
    bool good = true;
    for (int32_t& value : alert.leading)
        good = good && file.ReadValue(value);
    uint8_t sendType = 0;
    good = good && file.ReadValue(sendType);
    alert.send_type = sendType <= 6 ? sendType : 7;
    good = good && file.ReadText(alert.firm_id) && file.ReadValue(alert.type) &&
           file.ReadValue(alert.perms) && file.ReadValue(alert.perms_ex) && file.ReadValue(alert.perms_ex2) &&
           file.ReadValue(alert.flags) && file.ReadText(alert.client_code) && file.ReadBytes(alert.data_id) &&
           file.ReadValue(alert.value16) && file.ReadBytes(alert.body) && file.ReadValue(alert.body_size);
    for (uint32_t& value : alert.values32)
        good = good && file.ReadValue(value);
    good = good && file.ReadValue(alert.value64a);
    uint64_t count = 0;
    good = good && file.ReadCount(sizeof(sAlertDesc::Code), count);
    if (good)
    {
        alert.class_codes.resize(static_cast<std::size_t>(count));
        for (sAlertDesc::Code& code : alert.class_codes)
        {
            good = good && file.Read(code.data(), code.size());
            code.back() = 0;
        }
    }
    good = good && file.ReadCount(sizeof(uint32_t), count);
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
