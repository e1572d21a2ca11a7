#include "Containers/Position.h"

#include "Containers/DataLogFields.h"
#include "Containers/WireBuffers.h"
#include "Containers/WireTexts.h"
#include "NameTables/FlagSetTexts.h"
#include "ValueNames.h"
#include "foundation/Utils/Rounding.h"
#include "zel/RecordApi.h"
#include "zel/WireRecords.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace TS
{
namespace
{
using namespace Library::Utils::DataLogging;

bool Handles(uint16_t kind)
{
    return kind == 2 || kind == 8;
}

using Records = CWireBuffers<sPositionEx5, &new_sPositionEx5, &zero_sPositionEx5>;

// A code into its cleared field of the record, which holds its characters and a zero byte.
template <std::size_t F, std::size_t N>
[[gnu::always_inline]] inline void PutCode(char (&field)[F], const CFixedText<N>& code)
{
    static_assert(F == N + 1, "the field holds the code's characters and its zero byte");
    WireTexts::PutFixed(field, code.Bytes());
}

// Amounts closer than this compare equal.
constexpr double AmountTolerance = 0.000001;
} // namespace

CPosition::CPosition() = default;

CPosition::CPosition(const std::string& firmId, const std::string& currCode, const std::string& tag,
                     const std::string& bankAccId)
{
    m_firmId.Assign(firmId);
    m_currCode.Assign(currCode);
    m_tag.Assign(tag);
    m_bankAccId.Assign(bankAccId);
}

CPosition::CPosition(const CPosition& other) = default;
CPosition& CPosition::operator=(const CPosition& other) = default;
CPosition::~CPosition() = default;

std::string CPosition::GetFirmId() const
{
    return m_firmId.Get();
}
std::string CPosition::GetCurrCode() const
{
    return m_currCode.Get();
}
std::string CPosition::GetTag() const
{
    return m_tag.Get();
}
std::string CPosition::GetBankAccId() const
{
    return m_bankAccId.Get();
}

CPositionKey CPosition::GetPositionKey() const
{
    return CPositionKey(m_firmId.c_str(), m_currCode.c_str(), m_tag.c_str(), m_bankAccId.c_str());
}

const Library::Utils::CMultiLangString& CPosition::CDescriptions::Get() const
{
    static const Library::Utils::CMultiLangString none;
    return m_texts ? *m_texts : none;
}

void CPosition::CDescriptions::Set(Library::Lang lang, const std::string& text)
{
    if (!m_texts)
        m_texts = std::make_unique<Library::Utils::CMultiLangString>();
    m_texts->Set(lang, text);
}

void CPosition::SetDescription(Library::Lang lang, const std::string& text)
{
    m_descriptions.Set(lang, text);
}

bool CPosition::operator==(const CPosition& other) const
{
    if (!(m_firmId == other.m_firmId && m_currCode == other.m_currCode && m_tag == other.m_tag &&
          m_bankAccId == other.m_bankAccId))
        return false;
#define TS_POSITION_COMPARE(Name, wire)                                                                      \
    if (!Library::Utils::NearlyEqual(m_##wire, other.m_##wire, AmountTolerance))                             \
        return false;
    TS_POSITION_AMOUNTS(TS_POSITION_COMPARE)
#undef TS_POSITION_COMPARE
    return true;
}

const std::string& CPosition::KindName(uint32_t kind)
{
    static const CValueNames names{{1, "LIMITS"}, {2, "ASSETS"},   {3, "SECURITIES"},       {7, "FT"},
                                   {8, "T+"},     {9, "PROFILES"}, {10, "INTERMEDIATE_TAX"}};
    return names(kind);
}

namespace
{
// The texts of KindName, the small kinds read from a table.
class CKindTexts
{
public:
    CKindTexts()
    {
        for (uint32_t kind = 0; kind < std::size(m_small); ++kind)
            m_small[kind] = CPosition::KindName(kind);
    }
    std::string_view operator()(uint32_t kind) const
    {
        return kind < std::size(m_small) ? std::string_view(m_small[kind])
                                         : std::string_view(CPosition::KindName(kind));
    }

private:
    std::string_view m_small[16];
};

// The texts of the four combinations of the two limit flags, made once. Both look-ups inlined into the two
// writers of the text form.
[[gnu::always_inline]] inline std::string_view LimitFlagsText(uint8_t flags)
{
    static const std::string texts[] = {
        PositionLimitFlagsText(0), PositionLimitFlagsText(CPosition::FlagLimit1),
        PositionLimitFlagsText(CPosition::FlagLimit2),
        PositionLimitFlagsText(CPosition::FlagLimit1 | CPosition::FlagLimit2)};
    return texts[flags & 3];
}

[[gnu::always_inline]] inline std::string_view KindText(uint32_t kind)
{
    static const CKindTexts texts;
    return texts(kind);
}

constexpr std::size_t AmountRoom = CFieldLine::FieldRoom(0.0);

// The end of a position's line, "[flags][kind]", made once for the two limit flags and the small kinds,
// so that a line ends with one copy of a fixed size.
class CLineTails
{
public:
    // The room a tail is copied with.
    static constexpr std::size_t Room = 48;
    struct CTail
    {
        char text[Room];
        std::size_t size;
    };
    static constexpr uint32_t Kinds = 16;

    CLineTails()
    {
        for (uint8_t flags = 0; flags < 4; ++flags)
            for (uint32_t kind = 0; kind < Kinds; ++kind)
            {
                const std::string_view flagsText = LimitFlagsText(flags);
                const std::string_view kindText = KindText(kind);
                if (flagsText.size() + kindText.size() + 4 > Room)
                    continue; // too long to be copied: the line is written field by field
                CTail& tail = m_tails[flags][kind];
                char* end = CFieldLine::PutField(CFieldLine::PutField(tail.text, flagsText), kindText);
                tail.size = static_cast<std::size_t>(end - tail.text);
            }
    }
    // The tail of the limit flags (GetLimitFlags) and the kind; null for a kind past the table.
    const CTail* Find(uint8_t flags, uint32_t kind) const
    {
        if (kind >= Kinds || m_tails[flags & 3][kind].size == 0)
            return nullptr;
        return &m_tails[flags & 3][kind];
    }

private:
    CTail m_tails[4][Kinds] = {};
};

// The bits of an amount: all zero for a zero that is not negative.
[[gnu::always_inline]] inline uint64_t Bits(double amount)
{
    uint64_t bits;
    std::memcpy(&bits, &amount, sizeof bits);
    return bits;
}

// The line ends, made at the first line that needs them.
const CLineTails& Tails()
{
    static const CLineTails tails;
    return tails;
}
} // namespace

struct CPosition::CLineCopy
{
    CFixedText<12> m_firmId;
    CFixedText<12> m_currCode;
    CFixedText<4> m_tag;
    CFixedText<12> m_bankAccId;
#define TS_POSITION_COPY_MEMBER(Name, wire) double m_##wire;
    TS_POSITION_AMOUNTS(TS_POSITION_COPY_MEMBER)
#undef TS_POSITION_COPY_MEMBER
    // The kept end of the line (the process's table, which lives as long as the process).
    const CLineTails::CTail* tail;
    uint16_t level;
};

bool CPosition::Written(const CPosition& /*position*/, uint16_t level)
{
    return IsWritten(level);
}

bool CPosition::Written(const CLineCopy& copy, uint16_t level)
{
    return copy.level <= level;
}

// The pieces of the text form, inlined into its writers.
template <typename S>
[[gnu::always_inline]] inline char* CPosition::PutCodesAndFirstAmounts(const S& s, char* end)
{
    if (Written(s, 2))
    {
        end = CFieldLine::PutField(end, s.m_firmId);
        end = CFieldLine::PutField(end, s.m_currCode);
        end = CFieldLine::PutField(end, s.m_tag);
        end = CFieldLine::PutField(end, s.m_bankAccId);
    }
    // The amounts one by one, read where they are (not copied into a list first).
    if (Written(s, 1))
    {
        end = CFieldLine::PutField(end, s.m_openbal);
        end = CFieldLine::PutField(end, s.m_currentpos);
        end = CFieldLine::PutField(end, s.m_plannedpos);
        end = CFieldLine::PutField(end, s.m_limit1);
        end = CFieldLine::PutField(end, s.m_limit2);
        end = CFieldLine::PutField(end, s.m_orderbuy);
        end = CFieldLine::PutField(end, s.m_ordersell);
    }
    return end;
}

template <typename S> [[gnu::always_inline]] inline char* CPosition::PutLastAmounts(const S& s, char* end)
{
    // Most positions have none of these amounts: six zeros (not negative zeros, whose bits are not all
    // zero) are one text.
    if ((Bits(s.m_netto) | Bits(s.m_debit) | Bits(s.m_credit) | Bits(s.m_plannedbal) | Bits(s.m_margincall) |
         Bits(s.m_settlebal)) == 0)
    {
        constexpr std::string_view Zeros = "[0][0][0][0][0][0]";
        std::memcpy(end, Zeros.data(), Zeros.size());
        return end + Zeros.size();
    }
    end = CFieldLine::PutField(end, s.m_netto);
    end = CFieldLine::PutField(end, s.m_debit);
    end = CFieldLine::PutField(end, s.m_credit);
    end = CFieldLine::PutField(end, s.m_plannedbal);
    end = CFieldLine::PutField(end, s.m_margincall);
    return CFieldLine::PutField(end, s.m_settlebal);
}

[[gnu::always_inline]] inline std::size_t CPosition::CodesAndFirstAmountsRoom() const
{
    return CFieldLine::FieldRoom(m_firmId) + CFieldLine::FieldRoom(m_currCode) +
           CFieldLine::FieldRoom(m_tag) + CFieldLine::FieldRoom(m_bankAccId) + 7 * AmountRoom;
}

void CPosition::ToDataLog(std::string& text) const
{
    CFieldLine out(text, "Position");
    // The codes and the amounts of level 1 in one run.
    out.Commit(PutCodesAndFirstAmounts(*this, out.Reserve(CodesAndFirstAmountsRoom())));
    if (!IsWritten(0))
        return;
    if (m_descriptions.Any())
        m_descriptions.Get().ForEach([&](Library::Lang, const std::string& description)
                                     { out.Field(description); });
    out.Commit(PutLastAmounts(*this, out.Reserve(6 * AmountRoom)));
    out.Field(LimitFlagsText(GetLimitFlags())).Field(KindText(m_kind));
}

char* CPosition::WriteDataLogFor(uint32_t /*reader*/, char* out) const
{
    // The descriptions, which few positions have, are texts of any length: those go through ToDataLog.
    if (m_descriptions.Any())
        return nullptr;
    const CLineTails::CTail* tail = Tails().Find(GetLimitFlags(), m_kind);
    if (tail == nullptr)
        return WriteDataLogWithKindText(out);
    return PutLine(*this, tail->text, tail->size, out);
}

template <typename S>
[[gnu::always_inline]] inline char* CPosition::PutLine(const S& s, const char* tail, std::size_t tailSize,
                                                       char* out)
{
    constexpr std::string_view Title = "Position: ";
    static_assert(
        Title.size() + CFieldLine::FieldRoom(decltype(m_firmId)()) +
                CFieldLine::FieldRoom(decltype(m_currCode)()) + CFieldLine::FieldRoom(decltype(m_tag)()) +
                CFieldLine::FieldRoom(decltype(m_bankAccId)()) + 13 * AmountRoom + CLineTails::Room <=
            DataLogTextRoom,
        "the line fits in the room");
    std::memcpy(out, Title.data(), Title.size());
    char* end = PutCodesAndFirstAmounts(s, out + Title.size());
    if (!Written(s, 0))
        return end;
    end = PutLastAmounts(s, end);
    std::memcpy(end, tail, CLineTails::Room);
    return end + tailSize;
}

DataLogCopyWriter CPosition::CopyDataLogFor(uint32_t /*reader*/, std::byte* out, std::size_t& size) const
{
    // The descriptions, which few positions have, are texts of any length: those go through ToDataLog.
    if (m_descriptions.Any())
        return nullptr;
    const CLineTails::CTail* tail = Tails().Find(GetLimitFlags(), m_kind);
    if (tail == nullptr)
        return nullptr;
    static_assert(std::is_trivially_copyable_v<CLineCopy> && sizeof(CLineCopy) <= DataLogCopyRoom);
    // Field by field into the room: a copy made on the stack and then moved whole would wait for its own
    // stores to land.
    const uint16_t level = DataLogLevel.load(std::memory_order_relaxed);
#define TS_POSITION_PUT(member, value) std::memcpy(out + offsetof(CLineCopy, member), &(value), sizeof(value))
    TS_POSITION_PUT(m_firmId, m_firmId);
    TS_POSITION_PUT(m_currCode, m_currCode);
    TS_POSITION_PUT(m_tag, m_tag);
    TS_POSITION_PUT(m_bankAccId, m_bankAccId);
#define TS_POSITION_PUT_AMOUNT(Name, wire) TS_POSITION_PUT(m_##wire, m_##wire);
    TS_POSITION_AMOUNTS(TS_POSITION_PUT_AMOUNT)
#undef TS_POSITION_PUT_AMOUNT
    TS_POSITION_PUT(tail, tail);
    TS_POSITION_PUT(level, level);
#undef TS_POSITION_PUT
    size = sizeof(CLineCopy);
    return &WriteFromCopy;
}

char* CPosition::WriteFromCopy(const std::byte* bytes, char* out)
{
    CLineCopy copy;
    std::memcpy(&copy, bytes, sizeof copy);
    return PutLine(copy, copy.tail->text, copy.tail->size, out);
}

char* CPosition::WriteDataLogWithKindText(char* out) const
{
    constexpr std::string_view Title = "Position: ";
    const std::string_view flags = LimitFlagsText(GetLimitFlags());
    const std::string_view kind = KindText(m_kind);
    if (Title.size() + CodesAndFirstAmountsRoom() + 6 * AmountRoom + flags.size() + kind.size() + 4 >
        DataLogTextRoom)
        return nullptr;
    std::memcpy(out, Title.data(), Title.size());
    char* end = PutCodesAndFirstAmounts(*this, out + Title.size());
    if (!IsWritten(0))
        return end;
    end = PutLastAmounts(*this, end);
    end = CFieldLine::PutField(end, flags);
    return CFieldLine::PutField(end, kind);
}

bool CPosition::FillRecord(uint32_t reader, uint16_t kind)
{
    if (!Handles(kind))
        return false;
    sPositionEx5* record = Records::Prepare(reader);
    if (record == nullptr)
        return false;
    // The record is the client library's image, cleared by Prepare: each field is written in place as its
    // set_sPositionEx5_ setter writes it (a code of at most its field's room less one, the amounts as
    // they are); the descriptions, which few positions have, through the library's own rule.
    PutCode(record->firmid, m_firmId);
    PutCode(record->currcode, m_currCode);
    PutCode(record->tag, m_tag);
    PutCode(record->bankaccid, m_bankAccId);
    if (m_descriptions.Any())
        m_descriptions.Get().ForEach(
            [&](Library::Lang lang, const std::string& description)
            { set_sPositionEx5_push_description(record, description.c_str(), static_cast<uint16_t>(lang)); });
#define TS_POSITION_SET(Name, wire) record->wire = m_##wire;
    TS_POSITION_AMOUNTS(TS_POSITION_SET)
#undef TS_POSITION_SET
    return true;
}

bool CPosition::IsExcludedBy(const Library::Utils::CFilter<std::string>& /*filter*/) const
{
    return false;
}

bool CPosition::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    if (!Handles(kind))
        return true;
    // A reader that never filled has nothing to send; null must not reach the client library.
    const sPositionEx5* record = Records::Get(reader);
    return record != nullptr && send_sPositionEx5(connection, record) == 0;
}

} // namespace TS
