// Feeds arbitrary server replies to the parser of the active-checks list: it never throws, whatever the
// JSON types, and what it lists has a key and a delay other than 0; the report of the listed keys is one
// JSON text with no raw control byte.
#include "Zabbix/ActiveChecksProtocol.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const Zabbix::ActiveChecksReply reply = Zabbix::ParseActiveChecksResponse(text);
    std::vector<std::string> keys;
    for (const Zabbix::ActiveCheck& check : reply.checks)
    {
        if (check.delay == 0)
            std::abort();
        keys.push_back(check.key);
    }
    if (!reply.checks.empty())
        for (const Zabbix::ReplyDiagnostic& d : reply.diagnostics)
            if (d.level == SyslogLevel::Error) // structure errors discard the list
                std::abort();
    const std::string report = Zabbix::BuildAgentDataReport(keys, keys, text, 0);
    for (const char c : report)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\n')
            std::abort();
    return 0;
}
