#pragma once
// The monitoring logger and the recent-messages metric (id 19, "gw.messages").
//
// The kernel manager, the portal managers and the portals send their error and state reports through
// their CSysAndZabbixLogger<19> base (SysAndZabbixLogger.h): every message reaches the diagnostics log and,
// while the monitoring agent is enabled, its text is also kept in the one list of recent messages, which
// CMessageProvider<19> answers (and empties) when the agent asks for gw.messages. Reports posted straight to
// the diagnostics log never reach the list.

#include "Vesk/Metrics.h"
#include "Vesk/SysAndZabbixLogger.h"

#include "foundation/Syslog/SyslogData.h"
#include "foundation/Thread/Mutex.h"
#include "foundation/Utils/DateTime.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>

namespace Zabbix
{
// One kept message: local time, the text as the diagnostics log renders it, and the text's hash.
struct CZbxMessage
{
    Library::Utils::CDateTime time;
    std::string text;
    uint64_t hash = 0; // FNV-1a of the text
};

// The list of recent messages and its lock. A text is kept once while it is in the list; at most
// kMaxMessages are kept, the oldest going first, so an agent that never asks cannot make it grow for ever;
// the answer then begins with the count of the messages dropped (DroppedText).
class CZbxMessages
{
public:
    static constexpr std::size_t kMaxMessages = 1000;
    // Longest line of one message in the answer, its time included.
    static constexpr std::size_t kMaxLine = 2047;

    CZbxMessages() = default;
    virtual ~CZbxMessages() = default;
    CZbxMessages(const CZbxMessages&) = delete;
    CZbxMessages& operator=(const CZbxMessages&) = delete;

    // Keeps the text with its time unless the same text is kept; true when it was kept.
    bool Add(const Library::Utils::CDateTime& time, const std::string& text);
    // Joins the kept messages, each as Format gives it, with the separator in arrival order into `out`,
    // and empties the list. When the bound dropped messages since the last call, the first entry is
    // DroppedText of their count at the time of the first drop.
    void TakeAll(std::string& out, const std::string& separator);
    std::size_t Count() const;

    // "hh:mm:ss <text>" of the message's local time, cut to kMaxLine characters.
    static std::string Format(const CZbxMessage& message);
    // FNV-1a (64 bits) of the text.
    static uint64_t Hash(const std::string& text);
    // "[ZBX] <n> older message(s) were dropped: at most 1000 are kept between two reads."
    static std::string DroppedText(std::size_t dropped);

    // With the agent enabled and a list given, keeps the rendered text of the message, also of one that
    // the diagnostics log mutes; then submits the message to the diagnostics log in every case.
    static void OnSyslogMessage(CZbxMessages* list, SyslogDataPtr message);

private:
    mutable Library::Thread::Mutex m_lock;
    std::deque<CZbxMessage> m_messages;
    std::size_t m_dropped = 0; // since the last TakeAll
    Library::Utils::CDateTime m_firstDrop;
};

// The provider of metric 19: the one list of recent messages of the process, made on first use while the
// agent is enabled and destroyed at program exit.
template <uint32_t N = 19> class CMessageProvider final : public CZbxMetricProvider<N>, public CZbxMessages
{
    static_assert(N == 19, "the recent-messages metric is id 19");

public:
    // The list, or null while the agent is disabled (nothing is made then).
    static CZbxMessages* instance()
    {
        if (!IsEnabled())
            return nullptr;
        static CMessageProvider provider;
        return &provider;
    }

    // Answers the kept messages and empties the list.
    void GetMetricValue(MetricTag<N>, std::string& value) override { TakeAll(value, GetSeparator()); }

    ~CMessageProvider() override { IZbxMetricProvider::Detach(); }

private:
    CMessageProvider() { this->FileProvider(); }
};

// Installs the recent-messages list in front of the diagnostics log as the sink that monitoring loggers
// (CSysAndZabbixLogger, SysAndZabbixLogger.h) take while the agent is enabled; with the agent disabled it
// goes back to the default sink. SetEnabled and the first reading of the switch call it, so it is in
// place before the first logger is made.
void InstallMessageListSink();

} // namespace Zabbix
