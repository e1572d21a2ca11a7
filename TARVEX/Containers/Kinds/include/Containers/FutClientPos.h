#pragma once
// One client's position in one futures or options security on one trade account of one firm. Sent in
// change passes to readers of both portal kinds as the client library's sFClientPosEx4 (message 219).

#include "Containers/Data.h"
#include "Containers/DataLogFields.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>

namespace TS
{
class CSecurity;

class CFutClientPos : public CData
{
public:
    static constexpr std::size_t CodeWidth = 12;
    // The futures position container's key: firm code, trade account code, security code.
    using Key = std::tuple<std::string, std::string, std::string>;

    // Empty codes, all quantities 0, no security.
    CFutClientPos();
    ~CFutClientPos() override;

    // Title "FutClientPos": firm, trade account, security, start net, today buy, today sell (level 2 or
    // lower), then start sell, start buy, total net (level 0 only).
    void ToDataLog(std::string& text) const override;
    // Packs 2 and 8: the reader's sFClientPosEx4 with codes and the six quantities; others: false.
    bool FillRecord(uint32_t reader, uint16_t packType) override;
    // Packs 2 and 8: sends it (false when the send fails); others: true without sending.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t packType) override;

    // Copy at most 12 characters.
    void SetFirmId(const char* firmId);
    void SetTrdAccId(const char* trdAccId);
    // Stores the security; null leaves the stored one unchanged.
    void SetSecurity(CSecurity* security);
    void SetStartBuy(int32_t value) { m_startBuy = value; }
    void SetStartSell(int32_t value) { m_startSell = value; }
    void SetStartNet(int32_t value) { m_startNet = value; }
    void SetTodayBuy(int32_t value) { m_todayBuy = value; }
    void SetTodaySell(int32_t value) { m_todaySell = value; }
    void SetTotalNet(int32_t value) { m_totalNet = value; }

    std::string GetFirmId() const { return m_firmId.Get(); }
    std::string GetTrdAccId() const { return m_trdAccId.Get(); }
    CSecurity* GetSecurity() const { return m_security; }
    int32_t GetStartBuy() const { return m_startBuy; }
    int32_t GetStartSell() const { return m_startSell; }
    int32_t GetStartNet() const { return m_startNet; }
    int32_t GetTodayBuy() const { return m_todayBuy; }
    int32_t GetTodaySell() const { return m_todaySell; }
    int32_t GetTotalNet() const { return m_totalNet; }
    // The security's code; empty while no security is set.
    std::string GetSecCode() const;

    // (firm code, trade account code, security code).
    Key MakeKey() const;

private:
    CFixedText<CodeWidth> m_firmId;
    CFixedText<CodeWidth> m_trdAccId;
    int32_t m_startBuy = 0;
    int32_t m_startSell = 0;
    int32_t m_startNet = 0;
    int32_t m_todayBuy = 0;
    int32_t m_todaySell = 0;
    int32_t m_totalNet = 0;
    CSecurity* m_security = nullptr;
};
} // namespace TS
