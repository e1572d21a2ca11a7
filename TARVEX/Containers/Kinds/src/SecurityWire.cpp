// The security's side of publication: which description record a kind uses, the fill and send of the
// description and of the current parameters per reader, the batch push, the reader's known bit and the
// update message of a filled description.

#include "Containers/Class.h"
#include "Containers/ParMask.h"
#include "Containers/WireTexts.h"
#include "SecurityWireBuffers.h"

#include "NameTables/EnumerationTexts.h"

#include "foundation/Syslog/MessageCodes.h"
#include "foundation/Syslog/Syslog.h"
#include "foundation/Utils/Calendar.h"
#include "foundation/Utils/Rounding.h"

#include "zel/WireRecords.h"

#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

// The current-parameters record is shared with the client library byte for byte.
static_assert(sizeof(sCurrentParams) == 1584);
static_assert(offsetof(sCurrentParams, class_code) == 0);
static_assert(offsetof(sCurrentParams, sec_code) == 13);
static_assert(offsetof(sCurrentParams, server_time) == 28);
static_assert(offsetof(sCurrentParams, mask) == 32);
static_assert(offsetof(sCurrentParams, ldata) == 48);
static_assert(offsetof(sCurrentParams, ddata) == 560);
static_assert(sizeof(sCurrentParams::mask) == 16 && sizeof(sCurrentParams::ldata) == 512 &&
              sizeof(sCurrentParams::ddata) == 1024);

namespace TS
{
namespace SecurityWire
{
namespace
{
constexpr DescriptionRow Generic{&CSecurity::FillSecDescEx7, &SecDescEx7Buffers::SendFor,
                                 &SecDescEx7Buffers::PushFor};
constexpr DescriptionRow Bond{&CSecurity::FillBondSecDescEx4, &BondSecDescEx4Buffers::SendFor,
                              &BondSecDescEx4Buffers::PushFor};
constexpr DescriptionRow FutOpt{&CSecurity::FillFutOptSecDescEx6, &FutOptSecDescEx6Buffers::SendFor,
                                &FutOptSecDescEx6Buffers::PushFor};
constexpr DescriptionRow Multileg{&CSecurity::FillMultilegSecDescEx3, &MultilegSecDescEx3Buffers::SendFor,
                                  &MultilegSecDescEx3Buffers::PushFor};
constexpr DescriptionRow Fx{&CSecurity::FillFxSecDescEx3, &FxSecDescEx3Buffers::SendFor,
                            &FxSecDescEx3Buffers::PushFor};
constexpr DescriptionRow Index{&CSecurity::FillIndexSecDescEx, &IndexSecDescExBuffers::SendFor,
                               &IndexSecDescExBuffers::PushFor};

// Kinds with a description record of their own; every other kind uses the generic record.
struct KindRow
{
    uint16_t kind;
    const DescriptionRow* row;
};
constexpr KindRow KindRows[] = {
    {2, &Bond}, {3, &FutOpt}, {4, &FutOpt}, {5, &Multileg}, {6, &Multileg}, {7, &Fx}, {22, &Fx}, {9, &Index},
};

// The rows by kind up to the highest listed one, the generic row where the list has none.
constexpr std::size_t ListedKinds = 23;
constexpr std::array<const DescriptionRow*, ListedKinds> RowsByKind = []
{
    std::array<const DescriptionRow*, ListedKinds> rows{};
    rows.fill(&Generic);
    for (const KindRow& k : KindRows)
        rows[k.kind] = k.row;
    return rows;
}();
// DescriptionFor, inline in the fill of each description.
inline const DescriptionRow& RowFor(uint16_t kind)
{
    return kind < ListedKinds ? *RowsByKind[kind] : Generic;
}
} // namespace

const DescriptionRow& DescriptionFor(uint16_t kind)
{
    return RowFor(kind);
}
} // namespace SecurityWire

namespace
{
std::array<sCurrentParams, ReaderSlotCount> g_currentParams{};
// Per reader: the value slots below this position are all the record's slots that may not be zero (a
// fill writes only slots of positions in its mask); past the table's positions when the record was handed
// out (GetCurrentParams), since its holder may write into it.
constexpr uint16_t WholeRecord = CParMask::Positions + 1;
std::array<uint16_t, ReaderSlotCount> g_slotsInUse{};
// The description record of each reader's last description fill. The send and the batch push run
// outside the registry's lock and use it instead of the security's kind, which a writer may change
// between the fill and the send.
std::array<std::atomic<const SecurityWire::DescriptionRow*>, ReaderSlotCount> g_lastFilled{};

// The kind's description fill for the reader, remembered for its send.
bool FillKindDescription(CSecurity& security, uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return false;
    const SecurityWire::DescriptionRow& row = SecurityWire::RowFor(security.GetSecType());
    // Release and acquire: the rows are constants, and the pointer is what one reader's fill hands to
    // its send; a sequentially consistent store would cost a locked exchange per description.
    g_lastFilled[reader].store(nullptr, std::memory_order_release);
    if (!(security.*row.fill)(reader))
        return false;
    g_lastFilled[reader].store(&row, std::memory_order_release);
    return true;
}

const SecurityWire::DescriptionRow* LastFilled(uint32_t reader)
{
    return IsReaderSlot(reader) ? g_lastFilled[reader].load(std::memory_order_acquire) : nullptr;
}

// The positions below which the record's mask has every set bit (0 when it has none), a multiple of 8:
// those of the mask's bytes up to its last one not zero.
uint16_t PositionsBelowMaskTop(const sCurrentParams& record)
{
    static_assert(std::endian::native == std::endian::little, "mask byte b is bits 8b .. 8b + 7 of its word");
    uint64_t words[2];
    static_assert(sizeof words == sizeof record.mask);
    std::memcpy(words, record.mask, sizeof words);
    const int w = words[1] != 0 ? 1 : 0;
    if (words[w] == 0)
        return 0;
    const int bytes = (63 - std::countl_zero(words[w])) / 8 + 1;
    return static_cast<uint16_t>((w * 8 + bytes) * 8);
}

// Zeroes the value slots of positions 8g .. 8g + 7, in stores of a size known here.
template <std::size_t G> [[gnu::always_inline]] inline void ClearGroup(sCurrentParams& record)
{
    static_assert(G < CParMask::Positions / 8);
    std::memset(record.ldata + 8 * G, 0, 8 * sizeof record.ldata[0]);
    std::memset(record.ddata + 8 * G, 0, 8 * sizeof record.ddata[0]);
}

// Zeroes the value slots of the first N groups of eight positions, in stores of sizes known here.
template <std::size_t... G> void ClearGroups(sCurrentParams& record, std::index_sequence<G...>)
{
    (ClearGroup<G>(record), ...);
}
template <std::size_t N> void ClearFirstGroups(sCurrentParams& record)
{
    ClearGroups(record, std::make_index_sequence<N>());
}
// ClearFirstGroups<N> for each count of groups, 0 to all: one call picked by the slots in use, instead
// of a count per group (a block store of a size known only then costs a step per eight bytes).
template <std::size_t... N> constexpr auto ClearTable(std::index_sequence<N...>)
{
    return std::array<void (*)(sCurrentParams&), sizeof...(N)>{&ClearFirstGroups<N>...};
}
constexpr auto ClearFirst = ClearTable(std::make_index_sequence<CParMask::Positions / 8 + 1>());

// Zeroes the reader's record as a whole, but only the value slots that may be in use (a multiple of
// eight).
[[gnu::always_inline]] inline void ClearRecord(sCurrentParams& record, uint16_t& slotsInUse)
{
    if (slotsInUse > CParMask::Positions)
        std::memset(static_cast<void*>(&record), 0, sizeof record);
    else
    {
        std::memset(static_cast<void*>(&record), 0, offsetof(sCurrentParams, ldata));
        ClearFirst[slotsInUse / 8](record);
    }
    slotsInUse = 0;
}

// The start of a current-parameters fill for a reader slot: true, with the reader's record emptied, when
// the reader's next fill would read no value (CSecParContainer::SkipUnmarked). The record then carries
// nothing (no code, no position present); the value slots, which only present positions give meaning to,
// are left as they are.
[[gnu::always_inline]] inline bool NothingToFill(CSecParContainer& params, uint32_t reader, const CClass& cls)
{
    if (!params.SkipUnmarked(reader, cls.GetParDescsGeneration()))
        return false;
    std::memset(static_cast<void*>(&g_currentParams[reader]), 0, offsetof(sCurrentParams, ldata));
    return true;
}

bool MaskIsEmpty(const sCurrentParams& record)
{
    for (uint8_t byte : record.mask)
        if (byte != 0)
            return false;
    return true;
}

void ReportSendFailure(const char* what, uint32_t code)
{
    CSyslog::Submit(
        AppendSyslogParam(AppendSyslogParam(NewSyslogError(Syslog::Error::SendingToVesk, g_Syslog), what),
                          code),
        g_Syslog);
}

void ReportSendFailure(const char* what, const std::string& text)
{
    CSyslog::Submit(
        AppendSyslogParam(AppendSyslogParam(NewSyslogError(Syslog::Error::SendingToVesk, g_Syslog), what),
                          text),
        g_Syslog);
}

// Error 24 "Security" for a pack type the security does not send. Out of line, so that the send of every
// record does not set up the frame of the message's text.
[[gnu::noinline, gnu::cold]] void ReportInvalidPackType(uint16_t packType)
{
    ReportSendFailure("Security", "'Invalid PackType value: " + std::to_string(packType) + "'");
}

using WireTexts::PutText;

// A fixed text of the security (CFixedText<N>) into a cleared field of its size, as PutText copies it.
template <std::size_t F, std::size_t N>
[[gnu::always_inline]] inline void PutFixedText(char (&field)[F], const CFixedText<N>& text)
{
    static_assert(F == N + 1, "the field holds the text's characters and its zero byte");
    WireTexts::PutFixed(field, text.Bytes());
}
// The class's code (a CFixedText<CClass::CodeWidth> whose characters GetClassCodeCStr gives) likewise.
template <std::size_t F> [[gnu::always_inline]] inline void PutClassCode(char (&field)[F], const CClass& cls)
{
    static_assert(F == CClass::CodeWidth + 1, "the field holds the code's characters and its zero byte");
    WireTexts::PutFixed(field, cls.GetClassCodeCStr());
}

// Stores a names entry into the next free entry of a cleared description, as push_sSecDescEx7_name does.
struct NamePut
{
    sSecDescEx7& record;

    // Inlined into the fill, as the texts' copies are into it.
    [[gnu::always_inline]] void operator()(uint16_t lang, const std::string& shortName,
                                           const std::string& fullName) const
    {
        if (record.names_count < 0 || record.names_count >= ZEL_RECORD_NAMES_CAPACITY)
            return;
        ZELF_SECURITY_I18N_NAME& entry = record.names[record.names_count++];
        entry.lang_id = static_cast<int16_t>(lang);
        PutText(entry.short_name, shortName);
        PutText(entry.full_name, fullName);
    }
};
} // namespace

const sCurrentParams* CSecurity::GetCurrentParams(uint32_t reader)
{
    if (!IsReaderSlot(reader))
        return nullptr;
    g_slotsInUse[reader] = WholeRecord;
    return &g_currentParams[reader];
}

sCurrentParams* CSecurity::ClearedCurrentParams(uint32_t reader, std::size_t slots)
{
    if (!IsReaderSlot(reader))
        return nullptr;
    sCurrentParams& record = g_currentParams[reader];
    ClearRecord(record, g_slotsInUse[reader]);
    // A multiple of eight, as ClearRecord clears them.
    g_slotsInUse[reader] =
        slots > CParMask::Positions ? WholeRecord : static_cast<uint16_t>((slots + 7) / 8 * 8);
    return &record;
}

bool CSecurity::FillDescription(uint32_t reader)
{
    if (!FillKindDescription(*this, reader))
        return false;
    GetParContainer()->ResetReader(reader, *m_class);
    return true;
}

[[gnu::always_inline]] inline bool CSecurity::FillClassParams(uint32_t reader)
{
    if (!IsReaderSlot(reader) || NothingToFill(*GetParContainer(), reader, *m_class))
        return false;
    return FillReadParams(reader);
}

bool CSecurity::FillParams(uint32_t reader)
{
    return m_class != nullptr && FillClassParams(reader);
}

bool CSecurity::FillReadParams(uint32_t reader)
{
    sCurrentParams& record = g_currentParams[reader];
    ClearRecord(record, g_slotsInUse[reader]);
    const bool filled = GetParContainer()->FillCurrentParams(reader, *m_class, record);
    g_slotsInUse[reader] = PositionsBelowMaskTop(record);
    if (!filled)
        return false;
    PutClassCode(record.class_code, *m_class);
    PutFixedText(record.sec_code, m_secCode);
    record.server_time = Library::Utils::CurrentTimeIntOfThisSecond();
    return true;
}

bool CSecurity::FillRecord(uint32_t reader, uint16_t packType)
{
    if (m_class == nullptr)
        return false;
    if (IsKnownTo(reader))
    {
        switch (packType)
        {
        case PackType::FullKind1:
            return FillDescription(reader);
        case PackType::ChangeKind1:
            // Most securities a change pass takes have nothing to fill: answered here, without the
            // fill's call.
            return FillClassParams(reader);
        case PackType::FullKind2:
        case PackType::ChangeKind2:
            return false;
        case PackType::Custom:
            if (!FillKindDescription(*this, reader))
                return false;
            FillParams(reader);
            return true;
        default:
            return true; // SendRecord reports the pack type
        }
    }
    if (packType == PackType::FullKind2 || packType == PackType::ChangeKind2)
    {
        MarkSent(reader);
        return false;
    }
    // The description goes out even when no value is present (a class without parameters): the
    // batch then carries the description alone.
    if (!FillDescription(reader))
        return false;
    // The filled description armed the reader's first fill of the values, which reads them all.
    FillReadParams(reader);
    return true;
}

bool CSecurity::SendDescription(uint32_t reader, uint32_t connection)
{
    bool present = false;
    const SecurityWire::DescriptionRow* row = LastFilled(reader);
    const uint32_t result = row == nullptr ? 0 : row->send(reader, connection, present);
    if (!present)
    {
        // Nothing was filled for this reader: no description can reach the trading server.
        ReportSendFailure("Security", 0u);
        return false;
    }
    if (result != 0)
    {
        ReportSendFailure("Security", result);
        return false;
    }
    return true;
}

bool CSecurity::SendParams(uint32_t reader, uint32_t connection)
{
    if (!IsReaderSlot(reader) || MaskIsEmpty(g_currentParams[reader]))
        return true;
    const uint32_t result = send_current_params(connection, &g_currentParams[reader]);
    if (result != 0)
    {
        ReportSendFailure("CurrentParams", result);
        return false;
    }
    return true;
}

bool CSecurity::SendRecord(uint32_t reader, uint32_t connection, uint16_t packType)
{
    if (!IsKnownTo(reader))
        return true; // the container's batch carries the description
    switch (packType)
    {
    case PackType::FullKind1:
        return SendDescription(reader, connection);
    case PackType::ChangeKind1:
        return SendParams(reader, connection);
    case PackType::FullKind2:
    case PackType::ChangeKind2:
        return true;
    case PackType::Custom:
        return SendDescription(reader, connection) && SendParams(reader, connection);
    default:
        ReportInvalidPackType(packType);
        return false;
    }
}

bool CSecurity::PushToPack(uint32_t reader, sSecDescPack* pack)
{
    if (pack == nullptr || !IsReaderSlot(reader))
        return false;
    // A reader's description that was never filled cannot go into the batch.
    const SecurityWire::DescriptionRow* row = LastFilled(reader);
    if (row == nullptr || !row->push(reader, pack))
        return false;
    if (!MaskIsEmpty(g_currentParams[reader]))
        push_back_sCurrentParams(pack, &g_currentParams[reader]);
    return true;
}

void CSecurity::OnFilled(uint32_t, uint16_t packType)
{
    if (packType == PackType::FullKind1 || packType == PackType::FullKind2 || packType == PackType::Custom)
        SubmitUpdateLine(packType);
}

// Not inlined: the change fills, most of the calls, then return from OnFilled without the line's frame.
[[gnu::noinline]] void CSecurity::SubmitUpdateLine(uint16_t packType) const
{
    SyslogDataPtr m = NewSyslogInfo(Syslog::Info::UpdateSecurity, g_Syslog);
    // No message at all (muted, nobody renders it): Submit would pass it by.
    if (!m)
        return;
    if (!SyslogKeepsParams(m))
    {
        // A muted line: its thirty parameters are not worked out for nothing.
        CSyslog::Submit(std::move(m), g_Syslog);
        return;
    }
    const std::pair<std::string, std::string>& names = GetName(Library::Lang::None);
    m = AppendSyslogParam(std::move(m), GetKey());
    m = AppendSyslogParam(std::move(m), m_secCode.Get());
    m = AppendSyslogParam(std::move(m), GetIsin());
    m = AppendSyslogParam(std::move(m), m_cfi.Get());
    m = AppendSyslogParam(std::move(m), GetRegNumber());
    m = AppendSyslogParam(std::move(m), names.second);
    m = AppendSyslogParam(std::move(m), names.first);
    m = AppendSyslogParam(std::move(m), m_minStep);
    m = AppendSyslogParam(std::move(m), m_scale);
    m = AppendSyslogParam(std::move(m), static_cast<int32_t>(GetLotSize()));
    m = AppendSyslogParam(std::move(m), GetMatDate());
    m = AppendSyslogParam(std::move(m), GetFaceUnit());
    m = AppendSyslogParam(std::move(m), m_faceValue);
    m = AppendSyslogParam(std::move(m), std::string(m_rare.CStr(&Rare::ccy1)));
    m = AppendSyslogParam(std::move(m), std::string(m_rare.CStr(&Rare::ccy2)));
    m = AppendSyslogParam(std::move(m), GetTradeCurrency());
    m = AppendSyslogParam(std::move(m), std::string(m_rare.CStr(&Rare::baseActiveClassCode)));
    m = AppendSyslogParam(std::move(m), std::string(m_rare.CStr(&Rare::baseActiveSecCode)));
    m = AppendSyslogParam(std::move(m), static_cast<double>(GetStrike()) / Library::Utils::Pow10(m_scale));
    m = AppendSyslogParam(std::move(m), OptionTypeName(GetOptionType()));
    m = AppendSyslogParam(std::move(m), GetSecType());
    m = AppendSyslogParam(std::move(m), static_cast<unsigned long long>(m_specificFlags));
    m = AppendSyslogParam(std::move(m), packType == PackType::Custom ? "Custom " : "");
    m = AppendSyslogParam(std::move(m), m_accruedIntDecimal.ToString());
    m = AppendSyslogParam(std::move(m), m_qtyScale);
    m = AppendSyslogParam(std::move(m), m_qtyScaleCcy1);
    m = AppendSyslogParam(std::move(m), m_qtyScaleCcy2);
    m = AppendSyslogParam(std::move(m), GetSettleDate());
    m = AppendSyslogParam(std::move(m), m_settleCode.Get());
    CSyslog::Submit(std::move(m), g_Syslog);
}

bool CSecurity::FillSecDescEx7(uint32_t reader)
{
    sSecDescEx7* record = SecurityWire::SecDescEx7Buffers::Prepare(reader);
    if (record == nullptr)
        return false;
    // The record is the client library's image, cleared by Prepare: each field is written in place as its
    // set_sSecDescEx7_ setter writes it (a text cut to its room, a number converted to the field's type).
    ZELF_SEC_DESC_EX7& d = record->desc;
    if (m_class != nullptr)
        PutClassCode(d.class_code, *m_class);
    PutFixedText(d.sec_code, m_secCode);
    PutFixedText(d.regnumber, m_regNumber);
    PutFixedText(d.ISIN, m_isin);
    PutFixedText(d.CFI, m_cfi);
    if (m_rare.HasBlock())
    {
        PutText(d.cusip_code, m_rare.CStr(&Rare::cusipCode));
        PutText(d.sedol_code, m_rare.CStr(&Rare::sedolCode));
        PutText(d.ric_code, m_rare.CStr(&Rare::ricCode));
        PutText(d.bsid, m_rare.CStr(&Rare::bsid));
        PutText(d.stock_code, m_rare.CStr(&Rare::stockCode));
        PutText(d.tick_size_table_id, m_rare.CStr(&Rare::tickSizeTableId));
        PutText(d.benchmark, m_rare.CStr(&Rare::benchmark));
    }
    NamePut names{*record};
    EmitSecurityNamesInPlace(m_names, names);
    PutFixedText(d.face_unit, m_faceUnit);
    PutFixedText(d.trade_currency, m_tradeCurrency.IsEmpty() ? m_faceUnit : m_tradeCurrency);
    d.scale = m_scale;
    d.qty_scale = static_cast<decltype(d.qty_scale)>(m_qtyScale);
    d.qty_multiplier = m_qtyMultiplier;
    d.mat_date = m_matDate;
    d.min_step = m_minStep;
    d.face_value = m_faceValue;
    d.lot_size = static_cast<decltype(d.lot_size)>(GetLotSize());
    d.settle_date = static_cast<decltype(d.settle_date)>(GetSettleDate());
    PutFixedText(d.settle_code, m_settleCode);
    d.list_level = static_cast<decltype(d.list_level)>(GetListLevel());
    d.sectype = GetSecType();
    d.sec_subtype = GetSecSubtype();
    d.specific_flags = m_specificFlags;
    return true;
}
} // namespace TS
