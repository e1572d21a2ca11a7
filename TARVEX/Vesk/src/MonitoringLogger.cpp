#include "Vesk/MonitoringLogger.h"

#include "foundation/Syslog/Syslog.h"

#include <algorithm>

namespace Zabbix
{
void InstallMessageListSink()
{
    if (!IsEnabled())
    {
        SetKeepMutedParameters(false);
        SetMonitoringMessageSink({});
        return;
    }
    // The list keeps the messages that the diagnostics log mutes as well, with their parameters.
    SetKeepMutedParameters(true);
    CZbxMessages* list = CMessageProvider<19>::instance();
    SetMonitoringMessageSink([list](SyslogDataPtr message)
                             { CZbxMessages::OnSyslogMessage(list, std::move(message)); });
}

uint64_t CZbxMessages::Hash(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text)
    {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return hash;
}

std::string CZbxMessages::Format(const CZbxMessage& message)
{
    std::string line = message.time.Format(Library::Utils::CDateTime::TimeOfDay);
    line += ' ';
    line.append(message.text, 0, kMaxLine - std::min(kMaxLine, line.size()));
    return line;
}

bool CZbxMessages::Add(const Library::Utils::CDateTime& time, const std::string& text)
{
    const uint64_t hash = Hash(text);
    const Library::Thread::Lock guard(m_lock);
    const bool kept =
        std::any_of(m_messages.begin(), m_messages.end(),
                    [&](const CZbxMessage& message) { return message.hash == hash && message.text == text; });
    if (kept)
        return false;
    if (m_messages.size() >= kMaxMessages)
    {
        if (m_dropped++ == 0)
            m_firstDrop = time;
        m_messages.pop_front();
    }
    m_messages.push_back(CZbxMessage{time, text, hash});
    return true;
}

void CZbxMessages::TakeAll(std::string& out, const std::string& separator)
{
    std::deque<CZbxMessage> taken;
    std::size_t dropped = 0;
    Library::Utils::CDateTime firstDrop;
    {
        const Library::Thread::Lock guard(m_lock);
        taken.swap(m_messages);
        std::swap(dropped, m_dropped);
        firstDrop = m_firstDrop;
    }
    out.clear();
    // The messages the bound pushed out are counted first, at the time of the first of them.
    if (dropped != 0)
        out = Format(CZbxMessage{firstDrop, DroppedText(dropped), 0});
    for (const CZbxMessage& message : taken)
    {
        if (!out.empty())
            out += separator;
        out += Format(message);
    }
}

std::string CZbxMessages::DroppedText(std::size_t dropped)
{
    return "[ZBX] " + std::to_string(dropped) + " older message(s) were dropped: at most " +
           std::to_string(kMaxMessages) + " are kept between two reads.";
}

std::size_t CZbxMessages::Count() const
{
    const Library::Thread::Lock guard(m_lock);
    return m_messages.size();
}

void CZbxMessages::OnSyslogMessage(CZbxMessages* list, SyslogDataPtr message)
{
    if (message && list != nullptr && IsEnabled())
        list->Add(Library::Utils::CDateTime::Now(), g_Syslog.FormatMessageText(*message));
    CSyslog::Submit(std::move(message), g_Syslog);
}
} // namespace Zabbix
