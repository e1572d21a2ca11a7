// Feeds arbitrary received bytes to the decoder of Zabbix frames: it never reads past what arrived,
// whatever the declared length, and a frame it builds decodes back to its text.
#include "Zabbix/ZabbixMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view received(reinterpret_cast<const char*>(data), size);
    const std::string text = Zabbix::CZabbixMessage::Parse(received);
    if (text.size() > size)
        std::abort();
    // A frame's text is a part of what arrived after the header and length; a plain text is all of it.
    if (received.starts_with(Zabbix::CZabbixMessage::Header))
    {
        if (size >= Zabbix::CZabbixMessage::PayloadOffset &&
            received.substr(Zabbix::CZabbixMessage::PayloadOffset, text.size()) != text)
            std::abort();
    }
    else if (text != received)
        std::abort();

    const Library::Buffer bytes(data, size);
    const Zabbix::CZabbixMessage incoming(bytes);
    if (incoming.GetText() != Zabbix::CZabbixMessage::TrimLineFeed(text))
        std::abort();
    const Zabbix::CZabbixMessage outgoing(text);
    if (Zabbix::CZabbixMessage::Parse(outgoing.GetBuffer()) != text)
        std::abort();
    return 0;
}
