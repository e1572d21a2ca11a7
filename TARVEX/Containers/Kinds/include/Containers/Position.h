#pragma once
// A money position of a firm in one currency under one tag and bank account, published as sPositionEx5.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "Containers/ContainerKeys.h"
#include "Containers/Data.h"
#include "Containers/DataLogFields.h"
#include "foundation/Utils/MultiLangString.h"

namespace TS
{

// The thirteen amounts of a position, in their wire order: X(Name, wire field).
#define TS_POSITION_AMOUNTS(X)                                                                               \
    X(OpenBal, openbal)                                                                                      \
    X(CurrentPos, currentpos)                                                                                \
    X(PlannedPos, plannedpos)                                                                                \
    X(Limit1, limit1)                                                                                        \
    X(Limit2, limit2)                                                                                        \
    X(OrderBuy, orderbuy)                                                                                    \
    X(OrderSell, ordersell)                                                                                  \
    X(Netto, netto)                                                                                          \
    X(Debit, debit)                                                                                          \
    X(Credit, credit)                                                                                        \
    X(PlannedBal, plannedbal)                                                                                \
    X(MarginCall, margincall)                                                                                \
    X(SettleBal, settlebal)

class CPosition final : public CData
{
public:
    // Limit flag bits.
    static constexpr uint8_t FlagLimit1 = 0x1;
    static constexpr uint8_t FlagLimit2 = 0x2;

    // Flags 0, empty codes, no descriptions, amounts and kind 0.
    CPosition();
    // The same with the four codes (cut to 12, 12, 4 and 12 characters).
    CPosition(const std::string& firmId, const std::string& currCode, const std::string& tag,
              const std::string& bankAccId);
    CPosition(const CPosition& other);
    CPosition& operator=(const CPosition& other);
    ~CPosition() override;

    std::string GetFirmId() const;
    std::string GetCurrCode() const;
    std::string GetTag() const;
    std::string GetBankAccId() const;
    // The container key of the four codes.
    CPositionKey GetPositionKey() const;

    // One getter and setter per amount (GetOpenBal, SetOpenBal, ...); values are stored unchanged.
#define TS_POSITION_ACCESSORS(Name, wire)                                                                    \
    double Get##Name() const                                                                                 \
    {                                                                                                        \
        return m_##wire;                                                                                     \
    }                                                                                                        \
    void Set##Name(const double& value)                                                                      \
    {                                                                                                        \
        m_##wire = value;                                                                                    \
    }
    TS_POSITION_AMOUNTS(TS_POSITION_ACCESSORS)
#undef TS_POSITION_ACCESSORS

    uint32_t GetKind() const
    {
        return m_kind;
    }
    void SetKind(uint32_t kind)
    {
        m_kind = kind;
    }

    uint8_t GetLimitFlags() const
    {
        return m_flags & (FlagLimit1 | FlagLimit2);
    }
    bool IsLimit1Set() const
    {
        return (m_flags & FlagLimit1) != 0;
    }
    bool IsLimit2Set() const
    {
        return (m_flags & FlagLimit2) != 0;
    }
    void SetLimit1Flag(bool on)
    {
        SetFlag(FlagLimit1, on);
    }
    void SetLimit2Flag(bool on)
    {
        SetFlag(FlagLimit2, on);
    }

    // Stores the description of one language (replacing an earlier one).
    void SetDescription(Library::Lang lang, const std::string& text);
    const Library::Utils::CMultiLangString& GetDescriptions() const
    {
        return m_descriptions.Get();
    }

    // Equal codes and every amount within 0.000001 (flags, kind and descriptions not compared).
    bool operator==(const CPosition& other) const;
    bool operator!=(const CPosition& other) const
    {
        return !(*this == other);
    }

    // Name of the kind; "?" for values it does not list.
    static const std::string& KindName(uint32_t kind);

    // Appends the text form "Position: [firm][currency][tag][bank]..." at the data-log level.
    void ToDataLog(std::string& text) const override;
    // The same text written in place, for a position without descriptions (null for one with).
    char* WriteDataLogFor(uint32_t reader, char* out) const override;
    // The codes, amounts, line end and data-log level of that text copied, for the text to be written
    // later (null for a position with descriptions or a kind past the kept line ends).
    DataLogCopyWriter CopyDataLogFor(uint32_t reader, std::byte* out, std::size_t& size) const override;
    // Fills the reader's wire record for kinds 2 and 8 (false for the others).
    bool FillRecord(uint32_t reader, uint16_t kind) override;
    // Sends it for kinds 2 and 8 (true for the others); false when the send fails or nothing was filled.
    bool SendRecord(uint32_t reader, uint32_t connection, uint16_t kind) override;
    // A position has no key and no filter test of its own: no class filter excludes it (as the default
    // rule finds for an empty key), answered without making the empty key.
    bool IsExcludedBy(const Library::Utils::CFilter<std::string>& filter) const override;

private:
    // The descriptions, made at the first one set (most positions have none), copied with the position.
    class CDescriptions
    {
    public:
        CDescriptions() = default;
        CDescriptions(const CDescriptions& other) : m_texts(Copy(other)) {}
        CDescriptions& operator=(const CDescriptions& other)
        {
            if (this != &other)
                m_texts = Copy(other);
            return *this;
        }
        // The descriptions set (an empty set when none was).
        const Library::Utils::CMultiLangString& Get() const;
        // True when a text was ever set.
        bool Any() const { return m_texts != nullptr; }
        void Set(Library::Lang lang, const std::string& text);

    private:
        static std::unique_ptr<Library::Utils::CMultiLangString> Copy(const CDescriptions& other)
        {
            return other.m_texts ? std::make_unique<Library::Utils::CMultiLangString>(*other.m_texts)
                                 : nullptr;
        }
        std::unique_ptr<Library::Utils::CMultiLangString> m_texts;
    };

    // What a line written later reads: the codes, the amounts, the line's end and the data-log level.
    struct CLineCopy;
    // Whether a field of `level` is written: at the data-log level for the position, at the level it had
    // when the copy was made for a copy.
    static bool Written(const CPosition& position, uint16_t level);
    static bool Written(const CLineCopy& copy, uint16_t level);
    // Pieces of the text form of a position or of its copy, each written from `end` with the room it
    // needs; answer their end. The codes (level 2) and the first seven amounts (level 1).
    template <typename S> static char* PutCodesAndFirstAmounts(const S& s, char* end);
    // The last six amounts (level 0; the caller tests the level).
    template <typename S> static char* PutLastAmounts(const S& s, char* end);
    // The line WriteDataLogFor writes, with the kept end of the flags and the kind.
    template <typename S> static char* PutLine(const S& s, const char* tail, std::size_t tailSize, char* out);
    // The line written from a copy that CopyDataLogFor made.
    static char* WriteFromCopy(const std::byte* copy, char* out);
    // The most PutCodesAndFirstAmounts writes.
    std::size_t CodesAndFirstAmountsRoom() const;
    // WriteDataLogFor for a kind whose text is not kept with the limit flags' text: null when the line
    // does not fit in the room.
    char* WriteDataLogWithKindText(char* out) const;

    void SetFlag(uint8_t bit, bool on)
    {
        m_flags = static_cast<uint8_t>(on ? (m_flags | bit) : (m_flags & ~bit));
    }

    uint8_t m_flags = 0;
    CFixedText<12> m_firmId;
    CFixedText<12> m_currCode;
    CFixedText<4> m_tag;
    CFixedText<12> m_bankAccId;
    CDescriptions m_descriptions;
#define TS_POSITION_MEMBER(Name, wire) double m_##wire = 0;
    TS_POSITION_AMOUNTS(TS_POSITION_MEMBER)
#undef TS_POSITION_MEMBER
    uint32_t m_kind = 0;
};

} // namespace TS
