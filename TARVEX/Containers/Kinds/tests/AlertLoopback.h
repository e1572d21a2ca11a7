#pragma once
// An alert as the trading-server simulator received it from the real libzel.so: the header, the user ids
// and class codes of the header and of the lists behind it, and the body pieces joined.

#include "testsupport/ZelRecordLoopback.h"
#include "zel/RecordApi.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace alert_test
{
struct ArrivedAlert
{
    ZELF_ALERT_HEADER_EX4 header{};
    std::vector<int32_t> userIds;
    std::vector<std::string> classes;
    std::vector<uint8_t> body;

    std::string DataId() const
    {
        return std::string(reinterpret_cast<const char*>(header.data_id),
                           static_cast<size_t>(std::max<int16_t>(header.data_id_count, 0)));
    }
    std::vector<uint32_t> Perms() const
    {
        return {header.perms_array, header.perms_array + std::max<int16_t>(header.perms_array_count, 0)};
    }
};

class AlertLoopback : public zel_loopback::RecordApiLoopback
{
protected:
    static constexpr uint16_t Header = 186, UserIds = 131, ClassCodes = 132, BodyPiece = 34;
    static constexpr uint16_t LastPiece = 4;

    template <typename T> static T As(const tsim::ProtocolPeer::Record& r)
    {
        T value{};
        std::memcpy(&value, r.record.data(), std::min(sizeof value, r.record.size()));
        return value;
    }

    // The next alert after those already taken, once its last body piece has arrived; every alert sent
    // through here has a body. An empty header and nothing else after the time-out.
    ArrivedAlert NextAlert()
    {
        const auto complete = [&](const tsim::ProtocolPeer::State& s)
        {
            for (size_t i = taken; i < s.records.size(); ++i)
                if (s.records[i].id == BodyPiece && As<ZELF_VBUFFER>(s.records[i]).part_flag == LastPiece)
                    return true;
            return false;
        };
        ArrivedAlert alert;
        if (!peer->WaitUntil(complete, zel_loopback::TIMEOUT))
            return alert;
        const auto records = peer->Snapshot().records;
        for (size_t i = taken; i < records.size(); ++i)
        {
            const auto& r = records[i];
            taken = i + 1;
            if (r.id == Header)
            {
                alert.header = As<ZELF_ALERT_HEADER_EX4>(r);
                if (alert.header.user_id != 0)
                    alert.userIds.push_back(alert.header.user_id);
                if (alert.header.class_code[0] != 0)
                    alert.classes.emplace_back(alert.header.class_code);
            }
            else if (r.id == UserIds)
            {
                const auto list = As<ZELF_ALERT_EXTENDED_USER_ID_LIST>(r);
                alert.userIds.insert(alert.userIds.end(), list.list, list.list + list.list_count);
            }
            else if (r.id == ClassCodes)
            {
                const auto list = As<ZELF_ALERT_EXTENDED_CLASS_CODE_LIST>(r);
                std::string text(list.list);
                for (size_t start = 0, end; start < text.size(); start = end + 1)
                {
                    end = std::min(text.find('|', start), text.size());
                    if (end > start)
                        alert.classes.push_back(text.substr(start, end - start));
                }
            }
            else if (r.id == BodyPiece)
            {
                const auto piece = As<ZELF_VBUFFER>(r);
                alert.body.insert(alert.body.end(), piece.vbuffer, piece.vbuffer + piece.vbuffer_count);
                if (piece.part_flag == LastPiece)
                    break;
            }
        }
        return alert;
    }
};

} // namespace alert_test
