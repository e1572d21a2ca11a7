// The windowed file map: windows of 64 KiB multiples under a memory budget, a list of the five most
// recently used, eviction by least recent use.

#include "jddata/FileMap.h"

#include "platform/SystemText.h"
#include "platform/ViewReadGuard.h"
#include "runtime/Errors.h"
#include "runtime/Log.h"
#include "runtime/Reports.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <vector>

namespace libv
{
namespace
{
// Gives record-wise access to a file through mapped windows whose total size is held within a
// budget, and lays a small word-based storage format over it. Reads, writes and fills turn their
// record numbers into a byte range, which Walk splits into pieces; Piece finds or maps the window
// for each. Even a read can map, evict or restamp windows, and no lock is taken, so callers have
// to serialise their use of one map. The functions at the end keep the storage's header words and
// hand out space by moving end marks stored there.
constexpr std::size_t MruSize = 5;

// Labels bring their own opening "<" and the loop adds the closing ">", as in "libv::FileMap is
// not open:name()<path>". The text is passed through "%s" so that a percent sign in a path is not
// taken for a format.
[[noreturn]] void Raise(const char* title, std::initializer_list<std::pair<const char*, std::string>> labels)
{
    std::string text = std::string(title) + ":";
    for (const auto& [label, value] : labels)
        text.append(label).append(value).append(">");
    throw CEmptyError("%s", text.c_str());
}

// Covers the bytes from start up to, but not including, start + length. A null view marks an entry
// that is not mapped, and a lower stamp makes it an earlier candidate for eviction.
struct Window
{
    uint64_t start = 0;
    uint64_t length = 0;
    uint8_t* view = nullptr;
    uint64_t stamp = 0;
};

class NewFileMapImpl final : public FileMap
{
public:
    ~NewFileMapImpl() override
    {
        try
        {
            Close();
        }
        catch (...)
        {
            // Reported on the standard error stream (and the error log), as a destructor's fault is.
            libv::ReportUnhandledException("libv::NewFileMap::~NewFileMap", __FILE__, __LINE__);
        }
    }

    bool Open(const std::string& path, uint64_t budget, Access access) override
    {
        Close();
        m_budget = budget;
        m_path = path;
        m_name = std::filesystem::path(path).filename().string();
        m_access = access;
        m_views = 0;
        // Kept in a local until the file is open: if opening raises, m_file stays null and IsOpen
        // answers false.
        auto file = std::make_unique<WinMappableStorageFile>(path.c_str());
        if (access == Access::ReadOnly)
        {
            // Has to be in place before CopyOut reads a view, since a shared file may shrink under
            // it.
            Platform::InstallViewReadGuard();
            int code = 0;
            if (!file->Open(WinMappableStorageFile::ReadOnly, code))
                Raise("MappableStorageFile open CreateFile",
                      {{"name()<", path}, {"error.message().c_str()<", Platform::SystemErrorText(code)}});
        }
        else
            file->OpenOrRaise();
        m_file = std::move(file);
        return m_file->CreateMapping(access == Access::ReadOnly ? 0 : 1);
    }

    void Close() override
    {
        if (!m_file)
            return;
        // The views go first, while the file object that has to unmap them still exists.
        UnmapAll();
        m_file->Close();
        m_file.reset();
    }

    bool IsOpen() const override { return m_file != nullptr; }

    void Clear() override
    {
        RequireWritable();
        // No window may outlive the contents it shows, so all are dropped before the file is
        // emptied; a new mapping is then made for later use.
        UnmapAll();
        m_file->Clear();
        m_file->CreateMapping(1);
    }

    void Write(uint64_t base, uint64_t recordSize, uint64_t index, uint64_t count,
               const void* source) override
    {
        RequireWritable();
        const auto* from = static_cast<const uint8_t*>(source);
        // The range may arrive in several pieces, so the source pointer moves on with each. If a
        // later piece raises, the earlier ones have already been written.
        Walk(Offset(base, recordSize, index, 0), Length(recordSize, count),
             [&](uint8_t* at, uint64_t n)
             {
                 std::memcpy(at, from, n);
                 from += n;
             });
    }

    void Read(uint64_t base, uint64_t recordSize, uint64_t index, uint64_t count, void* destination) override
    {
        auto* to = static_cast<uint8_t*>(destination);
        const uint64_t offset = Offset(base, recordSize, index, 0);
        Walk(offset, Length(recordSize, count),
             [&](const uint8_t* at, uint64_t n)
             {
                 CopyOut(to, at, n, offset);
                 to += n;
             });
    }

    // Reads length bytes starting skip bytes into the record. The length is not held to
    // recordSize, so a longer one runs on into the following records.
    void ReadPart(uint64_t base, uint64_t recordSize, uint64_t index, uint64_t skip, uint64_t length,
                  void* destination) override
    {
        auto* to = static_cast<uint8_t*>(destination);
        const uint64_t offset = Offset(base, recordSize, index, skip);
        Walk(offset, length,
             [&](const uint8_t* at, uint64_t n)
             {
                 CopyOut(to, at, n, offset);
                 to += n;
             });
    }

    void Fill(uint64_t base, uint64_t recordSize, uint64_t index, uint64_t count, uint8_t value) override
    {
        RequireWritable();
        Walk(Offset(base, recordSize, index, 0), Length(recordSize, count),
             [&](uint8_t* at, uint64_t n) { std::memset(at, value, n); });
    }

    uint64_t Size() const override { return m_file ? m_file->Size() : 0; }
    uint64_t MappedBytes() const override { return m_mapped; }
    std::size_t WindowCount() const override { return m_windows.size(); }
    uint64_t ViewsMapped() const override { return m_views; }
    bool HasWindow(uint64_t start, uint64_t length) const override
    {
        // Asks for a window with exactly this start and length; one that merely covers the range
        // does not count.
        const auto found = m_windows.find(start);
        return found != m_windows.end() && found->second.length == length;
    }

private:
    // Copies n bytes out of a window. The views of a file others share (read-only: the server's) fault
    // where the file got shorter meanwhile: such a copy raises, naming the file, instead.
    void CopyOut(uint8_t* to, const uint8_t* at, uint64_t n, uint64_t offset) const
    {
        if (m_access == Access::ReadWrite)
        {
            std::memcpy(to, at, n);
            return;
        }
        auto copy = [&] { std::memcpy(to, at, n); };
        if (!Platform::GuardedViewRead(copy))
            Raise("libv::FileMap file shortened while read", {{"name()<", m_path},
                                                              {"offset<", std::to_string(offset)},
                                                              {"size<", std::to_string(Size())}});
    }

    [[noreturn]] void RaiseRange(uint64_t offset, uint64_t n) const
    {
        Raise("libv::FileMap range beyond the end of the file", {{"name()<", m_path},
                                                                 {"offset<", std::to_string(offset)},
                                                                 {"n<", std::to_string(n)},
                                                                 {"size<", std::to_string(Size())}});
    }

    void RequireOpen() const
    {
        if (!m_file)
            Raise("libv::FileMap is not open", {{"name()<", m_path}});
    }

    void RequireWritable() const
    {
        RequireOpen();
        if (m_access == Access::ReadOnly)
            Raise("libv::FileMap write to a read-only file", {{"name()<", m_path}});
    }

    uint64_t Offset(uint64_t base, uint64_t recordSize, uint64_t index, uint64_t skip) const
    {
        // Base 24, record size 100, index 3 and skip 8 give 300 + 24 + 8 = 332. Each step is
        // checked for overflow, because a wrapped offset would quietly address the wrong bytes.
        uint64_t offset = 0;
        if (__builtin_mul_overflow(recordSize, index, &offset) ||
            __builtin_add_overflow(offset, base, &offset) || __builtin_add_overflow(offset, skip, &offset))
            RaiseRange(UINT64_MAX, 0);
        return offset;
    }

    uint64_t Length(uint64_t recordSize, uint64_t count) const
    {
        uint64_t length = 0;
        if (__builtin_mul_overflow(recordSize, count, &length))
            RaiseRange(UINT64_MAX, 0);
        return length;
    }

    // Hands the range piece by piece, one window at a time, to `use`.
    template <typename Use> void Walk(uint64_t offset, uint64_t n, Use&& use)
    {
        RequireOpen();
        if (n == 0)
            return;
        uint64_t end = 0;
        // An overflowing end is refused in both modes. A read-only range must also lie within the
        // file, while in a writable map a range past the end goes on to MapWindow, which can
        // enlarge the file, even for a read.
        if (__builtin_add_overflow(offset, n, &end) || (m_access == Access::ReadOnly && end > Size()))
            RaiseRange(offset, n);
        while (n > 0)
        {
            // With a window over bytes 0 to 65535, 10 bytes at offset 65530 come as 6 from that
            // window and 4 from the next piece.
            const auto [at, available] = Piece(offset, n);
            use(at, available);
            offset += available;
            n -= available;
        }
    }

    void Stamp(Window& window) { window.stamp = m_counter++; }

    std::pair<uint8_t*, uint64_t> Answer(const Window& window, uint64_t offset, uint64_t n) const
    {
        return {window.view + (offset - window.start), std::min(n, window.start + window.length - offset)};
    }

    // The address of offset and the bytes one window holds from there on, for up to n bytes.
    std::pair<uint8_t*, uint64_t> Piece(uint64_t offset, uint64_t n)
    {
        // The short list is tried before the map. A hit renews the stamp but leaves the order of
        // the list alone.
        for (Window* window : m_mru)
            if (window->start <= offset && offset < window->start + window->length)
            {
                Stamp(*window);
                return Answer(*window, offset, n);
            }
        // upper_bound gives the first window that starts after offset, so the one before it has
        // the nearest start at or below offset and is the one tested. The pointers kept in m_mru
        // stay valid while windows are added, since std::map does not move its nodes.
        auto after = m_windows.upper_bound(offset);
        if (after != m_windows.begin())
        {
            Window& window = std::prev(after)->second;
            if (offset < window.start + window.length)
            {
                if (m_mru.size() >= MruSize)
                    m_mru.resize(MruSize - 1);
                m_mru.insert(m_mru.begin(), &window);
                Stamp(window);
                return Answer(window, offset, n);
            }
        }
        Window& window = MapWindow(offset, n);
        m_mru.clear();
        ++m_counter;
        return Answer(window, offset, n);
    }

    Window& MapWindow(uint64_t offset, uint64_t n)
    {
        // Start is rounded down and length up to whole units: 100 bytes at 70000 give start 65536
        // and 70100 - 65536 = 4564 bytes, rounded up to 65536.
        const uint64_t start = offset - offset % WindowUnit;
        uint64_t length = offset + n - start;
        length = (length + WindowUnit - 1) / WindowUnit * WindowUnit;
        // The rounded length is what counts against the budget. Refusing it here also guarantees
        // that evicting every window would make enough room.
        if (length > m_budget)
            Raise("libv::FileMap memory limit exceeded", {{"name()<", m_path},
                                                          {"newPage.size<", std::to_string(length)},
                                                          {"m_maxMemUsage<", std::to_string(m_budget)}});
        if (m_access == Access::ReadWrite && m_file->NeedsGrowth(start + length))
        {
            // Growing replaces the mapping, so the views of the old one are released first. This
            // also sets m_mapped to 0 before the budget test below.
            UnmapAll();
            m_file->CreateMapping(start + length);
        }
        if (m_mapped + length > m_budget)
            Evict(m_mapped + length - m_budget);
        // Views of one mapping may overlap (OverlapAllowed), so no window is dropped for overlapping.
        void* view = m_file->MapPtr(start, static_cast<std::size_t>(length), m_access == Access::ReadWrite);
        // Counted only after MapPtr has returned, so that if it raises, the total still matches
        // the windows held.
        m_mapped += length;
        ++m_views;
        Window& window = m_windows[start];
        if (window.view) // an overlapping shorter window at the same start gives way
            Unmap(window);
        window = {start, length, static_cast<uint8_t*>(view), 0};
        Statistics();
        return window;
    }

    void Evict(uint64_t needed)
    {
        std::vector<Window*> byAge;
        for (auto& [start, window] : m_windows)
            byAge.push_back(&window);
        // Oldest stamp first; equal stamps keep the order of their start positions, as the list
        // was filled from the map.
        std::stable_sort(byAge.begin(), byAge.end(),
                         [](const Window* a, const Window* b) { return a->stamp < b->stamp; });
        uint64_t freed = 0;
        for (Window* window : byAge)
        {
            if (freed >= needed)
                break;
            freed += window->length;
            // Copied out because the erase destroys the window that the pointer refers to.
            const uint64_t start = window->start;
            Unmap(*window);
            m_windows.erase(start);
        }
    }

    void Unmap(Window& window)
    {
        // Taken off the recent list before the view goes, or Piece could hand out an address that
        // is no longer mapped.
        m_mru.erase(std::remove(m_mru.begin(), m_mru.end(), &window), m_mru.end());
        m_file->UnmapPtr(window.view, static_cast<std::size_t>(window.length));
        m_mapped = m_mapped > window.length ? m_mapped - window.length : 0;
        window.view = nullptr;
    }

    void UnmapAll()
    {
        // Unmap leaves the map's entries in place, which keeps this loop valid; they are removed
        // together afterwards.
        for (auto& [start, window] : m_windows)
            if (window.view)
                Unmap(window);
        m_windows.clear();
        m_mru.clear();
        m_mapped = 0;
    }

    void Statistics()
    {
        const uint64_t difference =
            m_mapped > m_lastReported ? m_mapped - m_lastReported : m_lastReported - m_mapped;
        // Logs only when the mapped total has moved by more than a tenth of the budget since the
        // last report. With a budget of 1048576 the threshold is 104857: a first window of 65536
        // passes silently, a second brings the total to 131072 and is reported.
        if (difference <= m_budget / 10)
            return;
        m_lastReported = m_mapped;
        event("MappableStorage: %s pagesCount: %zu size: %llu", m_name.c_str(), m_windows.size(),
              static_cast<unsigned long long>(m_mapped));
    }

    std::string m_path;
    std::string m_name;
    uint64_t m_budget = 0;
    uint64_t m_mapped = 0;
    uint64_t m_counter = 0;
    uint64_t m_lastReported = 0;
    uint64_t m_views = 0;
    Access m_access = Access::ReadOnly;
    std::unique_ptr<WinMappableStorageFile> m_file;
    std::map<uint64_t, Window> m_windows;
    std::vector<Window*> m_mru;
};
} // namespace

// The map starts closed; reads and writes raise until Open has succeeded.
std::unique_ptr<FileMap> NewFileMap()
{
    return std::make_unique<NewFileMapImpl>();
}

namespace storage::aux
{

// The index counts 8-byte words from the start of the file, so word 2 is at byte 16. The value is
// in the machine's own byte order.
uint64_t ReadWord(FileMap& map, uint64_t w)
{
    uint64_t value = 0;
    map.Read(0, 8, w, 1, &value);
    return value;
}

void WriteWord(FileMap& map, uint64_t w, uint64_t value)
{
    map.Write(0, 8, w, 1, &value);
}

// Answers true when the file carries both magic words or has just been given a new header, and
// false when it has to be treated as empty. Existing contents are discarded only if force is set
// or the caller says that the file was empty.
bool initFile(FileMap& map, int32_t magic0, int32_t magic1, bool wasEmpty, bool force)
{
    // Widened with the sign, so -2 is stored and compared as 0xFFFFFFFFFFFFFFFE.
    const uint64_t m0 = static_cast<uint64_t>(static_cast<int64_t>(magic0));
    const uint64_t m1 = static_cast<uint64_t>(static_cast<int64_t>(magic1));
    // A shorter file is not read at all: the read would raise in a read-only map and could enlarge
    // a writable one.
    const bool readable = map.Size() >= 2 * 8;
    const uint64_t w0 = readable ? ReadWord(map, 0) : 0;
    const uint64_t w1 = readable ? ReadWord(map, 1) : 0;
    const bool mismatch = w0 != m0 || w1 != m1;
    if (!mismatch && !force)
        return true;
    if (mismatch && !wasEmpty)
        devent(0, "storage::aux::initFile wrongMagic:m[0]<%lld>m[1]<%lld>", static_cast<long long>(w0),
               static_cast<long long>(w1));
    if (!wasEmpty && !force)
        return false; // reads as a fresh, empty storage; the file is left as it is
    try
    {
        map.Clear();
    }
    catch (const CEmptyError&)
    {
        return false; // a read-only file is not rewritten: it reads as empty
    }
    map.Fill(0, 8, 0, HeaderWords, 0);
    // Written after the fill, which would otherwise wipe both words.
    WriteWord(map, 0, m0);
    WriteWord(map, 1, m1);
    return true;
}

// Hands out n words and returns the index of the first, in words and not bytes. With s 0 they come
// straight from the end of the used space; otherwise header words s and s + 1 hold the end and the
// limit of an area that serves small requests until it is full.
uint64_t allocWords(FileMap& map, uint64_t s, uint64_t n, bool zero)
{
    // Words 0 and 1 hold the magic and word 2 the next free word, so an area starts at 3 or later,
    // and its second word must still fit in the header.
    if (s != 0 && (s < 3 || s + 1 >= HeaderWords))
        throw CEmptyError("storage::aux::allocWords: area word %llu is not a header word",
                          static_cast<unsigned long long>(s));
    uint64_t start = 0;
    // Word 2 is 0 in a new file; the maximum keeps the first allocation clear of the header.
    const uint64_t next = std::max(ReadWord(map, 2), HeaderWords);
    if (s == 0)
    {
        start = next;
        WriteWord(map, 2, start + n);
    }
    else
    {
        const uint64_t end = ReadWord(map, s);
        const uint64_t limit = ReadWord(map, s + 1);
        // A limit of 0 means that the area has no space yet. When a request does not fit, the
        // words left between end and limit are abandoned.
        if (limit != 0 && end + n <= limit)
        {
            start = end;
            WriteWord(map, s, end + n);
        }
        else
        {
            start = next;
            // Too little is left before the next boundary, so the start moves up to it. If
            // AreaWords were 1024 and AreaSlack 768, a start of 1900 would have remainder 876 and
            // move to 2048.
            if (start % AreaWords > AreaSlack)
                start = (start / AreaWords + 1) * AreaWords;
            const uint64_t newEnd = start + n;
            // The limit is the first boundary strictly above the new end. Continuing with 100
            // words from 2048, the end is 2148 and the limit 3072, so the next 100 words of this
            // area start at 2148.
            const uint64_t newLimit = newEnd / AreaWords * AreaWords + AreaWords;
            // Word 2 skips to the limit, not the end, which reserves the rest of the area for s
            // and keeps other allocations out of it.
            WriteWord(map, 2, newLimit);
            WriteWord(map, s, newEnd);
            WriteWord(map, s + 1, newLimit);
        }
    }
    if (n != 0 && zero)
        map.Fill(0, 8, start, n, 0);
    return start;
}

} // namespace storage::aux
} // namespace libv
