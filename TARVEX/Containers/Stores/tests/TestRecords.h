#pragma once
// Small records and containers for the tests of the record base, containers and the reader pass:
// a record that writes down each call a reader makes on it (with whether the registry's lock was
// held), and a lock that knows whether it is held.

#include "Containers/Container.h"
#include "Containers/Data.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Utils/Filter.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace containers_test
{
// A re-entrant lock that answers whether the calling thread holds it.
class CProbeLock : public Library::Thread::LockObject
{
public:
    void Lock() override
    {
        m_mutex.Lock();
        ++m_depth;
        m_owner = std::this_thread::get_id();
    }
    void Unlock() override
    {
        if (--m_depth == 0)
            m_owner = std::thread::id();
        m_mutex.Unlock();
    }
    bool HeldByMe() const { return m_depth > 0 && m_owner == std::this_thread::get_id(); }

private:
    Library::Thread::Mutex m_mutex;
    int m_depth = 0;
    std::thread::id m_owner;
};

// One call on a record: its name, the reader, the pack type and whether the probe lock was held.
struct Call
{
    std::string name;
    uint32_t reader = 0;
    uint16_t packType = 0;
    bool locked = false;
    std::string record;
    bool operator==(const Call&) const = default;
};

// Calls of every probe record of a test, in order.
class CCallLog
{
public:
    explicit CCallLog(const CProbeLock* lock = nullptr) : m_lock(lock) {}
    void Add(const std::string& record, const std::string& name, uint32_t reader, uint16_t packType)
    {
        m_calls.push_back({name, reader, packType, m_lock != nullptr && m_lock->HeldByMe(), record});
    }
    const std::vector<Call>& Calls() const { return m_calls; }
    std::vector<std::string> Names(const std::string& record) const
    {
        std::vector<std::string> names;
        for (const Call& call : m_calls)
            if (call.record == record)
                names.push_back(call.name);
        return names;
    }
    void Clear() { m_calls.clear(); }

private:
    const CProbeLock* m_lock;
    std::vector<Call> m_calls;
};

// A record whose answers the test sets and whose calls go into a log.
class CProbeRecord : public TS::CData
{
public:
    CProbeRecord(std::string name, CCallLog& log) : m_name(std::move(name)), m_log(log) {}

    void ToDataLog(std::string& text) const override { text += "Probe: [" + m_name + "]"; }
    void ToDataLogFor(uint32_t reader, std::string& text) const override
    {
        m_log.Add(m_name, "ToDataLogFor", reader, 0);
        ToDataLog(text);
    }
    bool FillRecord(uint32_t reader, uint16_t packType) override
    {
        m_log.Add(m_name, "FillRecord", reader, packType);
        return fills;
    }
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t packType) override
    {
        m_log.Add(m_name, "SendRecord", reader, packType);
        lastConnection = connection;
        if (onSend)
            onSend();
        return sends;
    }
    bool IsSendable(uint32_t reader, void* context, const std::string& portal) override
    {
        m_log.Add(m_name, "IsSendable", reader, 0);
        lastContext = context;
        lastPortal = portal;
        return sendable;
    }
    void MarkSent(uint32_t reader) override { m_log.Add(m_name, "MarkSent", reader, 0); }
    void OnFilled(uint32_t reader, uint16_t packType) override
    {
        m_log.Add(m_name, "OnFilled", reader, packType);
    }
    std::string GetKey() const override
    {
        m_log.Add(m_name, "GetKey", 0, 0);
        return key;
    }
    bool IsFilteredOut(const Library::Utils::CFilter<std::string>& /*filter*/) const override
    {
        m_log.Add(m_name, "IsFilteredOut", 0, 0);
        return filteredOut;
    }
    bool GetOrderOutInfo(uint64_t& value, uint8_t& flag) const override
    {
        m_log.Add(m_name, "GetOrderOutInfo", 0, 0);
        if (!order)
            return false;
        value = orderNumber;
        flag = orderFlag;
        return true;
    }

    std::string key;
    bool filteredOut = false;
    bool sendable = true;
    bool fills = true;
    bool sends = true;
    bool order = false;
    uint64_t orderNumber = 0;
    uint8_t orderFlag = 0;
    std::function<void()> onSend;
    uint32_t lastConnection = 0;
    void* lastContext = nullptr;
    std::string lastPortal;

private:
    std::string m_name;
    CCallLog& m_log;
};

// A record with only the three operations every record must have; counts its destructions.
class CPlainRecord : public TS::CData
{
public:
    explicit CPlainRecord(std::atomic<int>* destroyed = nullptr, std::string text = "Plain: ")
        : m_destroyed(destroyed), m_text(std::move(text))
    {
    }
    ~CPlainRecord() override
    {
        if (m_destroyed != nullptr)
            ++*m_destroyed;
    }
    void ToDataLog(std::string& text) const override { text += m_text; }
    bool FillRecord(uint32_t /*reader*/, uint16_t /*packType*/) override { return true; }
    bool SendRecord(uint32_t /*reader*/, uint32_t /*connection*/, uint16_t /*packType*/) override
    {
        return true;
    }

private:
    std::atomic<int>* m_destroyed;
    std::string m_text;
};

// The ids of a reader's queue, front first, taken by popping them (the queue ends empty).
inline std::vector<uint64_t> DrainQueue(TS::CContainer& container, uint32_t reader)
{
    std::vector<uint64_t> ids;
    for (uint64_t id = container.PopChanged(reader); id != TS::NoElementId; id = container.PopChanged(reader))
        ids.push_back(id);
    return ids;
}
} // namespace containers_test
