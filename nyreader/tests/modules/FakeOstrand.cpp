// A stand-in for the outside notification library: SendInfo keeps every record it is sent, and the
// test program reads them back.

#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{
struct Sent
{
    uint32_t target;
    uint32_t number;
    unsigned char record[920];
};
std::mutex g_mutex;
std::vector<Sent> g_sent;
} // namespace

extern "C"
{
    __attribute__((visibility("default"))) int SendInfo(uint32_t target, uint32_t number, const void* record)
    {
        Sent sent{target, number, {}};
        std::memcpy(sent.record, record, sizeof sent.record);
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_sent.push_back(sent);
        return static_cast<int>(g_sent.size());
    }

    // The number of records sent so far.
    __attribute__((visibility("default"))) int FakeOstrandCount()
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        return static_cast<int>(g_sent.size());
    }

    // Copies record i (920 bytes) and its target and number; false when there is none.
    __attribute__((visibility("default"))) bool FakeOstrandRecord(int i, uint32_t* target, uint32_t* number,
                                                                  void* record)
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        if (i < 0 || static_cast<std::size_t>(i) >= g_sent.size())
            return false;
        *target = g_sent[static_cast<std::size_t>(i)].target;
        *number = g_sent[static_cast<std::size_t>(i)].number;
        std::memcpy(record, g_sent[static_cast<std::size_t>(i)].record, 920);
        return true;
    }

    // Forgets the records sent so far.
    __attribute__((visibility("default"))) void FakeOstrandClear()
    {
        const std::lock_guard<std::mutex> lock(g_mutex);
        g_sent.clear();
    }
}
