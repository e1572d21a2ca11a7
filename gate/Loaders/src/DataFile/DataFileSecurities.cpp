// Data-file mode: the securities of every gate class from the server classes that feed it, each with
// its static description from the class file and its current values from the current-data file.
#include "Loaders/DataFile/DataFileLoader.h"

#include "Kestrin/KestrinTS.h"

#include "Containers/KeyedContainers.h"
#include "Kestrin/GateLog.h"
#include "Kestrin/KestrinClass.h"
#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinSecurity.h"
#include "Loaders/DataFile/DataFileBatches.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace TS::Kestrin
{
namespace
{
constexpr int ParameterSlots = 128;

// The double truncated toward zero; a value without a 64-bit integer part (NaN, beyond the range) of a
// damaged file gives 0 or the nearest end of the range instead of an undefined conversion.
int64_t TruncatedToInt64(double value)
{
    if (std::isnan(value))
        return 0;
    if (value >= 9223372036854775807.0)
        return std::numeric_limits<int64_t>::max();
    if (value <= -9223372036854775808.0)
        return std::numeric_limits<int64_t>::min();
    return static_cast<int64_t>(value);
}

// A parameter index that addresses a slot of the current-parameter block.
bool IsSlot(int index)
{
    return index >= 0 && index < ParameterSlots;
}

// The currency texts of the record a walk last added to a gate class: a security of the same class with
// the same texts adds nothing new to the class's set, so the walk passes it over. Kept for one walk.
struct AddedCurrencies
{
    const Data::CKestrinClass* cls = nullptr;
    bool faceKnown = false;
    bool tradeKnown = false;
    std::string faceUnit;
    std::string tradeCurrency;
};
thread_local AddedCurrencies t_addedCurrencies;

// Adds the currency the security took from the record's text to the class, unless the walk added the
// one of the same text just before.
template <typename Currency>
void AddCurrency(Data::CKestrinClass& cls, const char* text, bool walking, bool& known, std::string& added,
                 Currency&& currency)
{
    if (walking && known && text != nullptr && added == text)
        return;
    cls.AddCurrency(currency());
    known = walking && text != nullptr;
    if (known)
        added = text;
}

// The security's texts and numbers of the reader's record that every kind has.
void ReadCommonFields(const NyRecordAccessors& read, const sSecurityDesc* record, CKestrinSecurity& security)
{
    if (const char* text = read.get_sSecurityDesc_CFI(record))
        security.SetCfi(text);
    if (const char* text = read.get_sSecurityDesc_ric_code(record))
        security.SetRicCode(text);
    if (const char* text = read.get_sSecurityDesc_bsid(record))
        security.SetBsid(text);
    if (const char* text = read.get_sSecurityDesc_sedol_code(record))
        security.SetSedolCode(text);
    if (const char* text = read.get_sSecurityDesc_cusip_code(record))
        security.SetCusipCode(text);
    if (const char* text = read.get_sSecurityDesc_stock_code(record))
        security.SetStockCode(text);
    if (const char* text = read.get_sSecurityDesc_stock_name(record))
        security.SetStockName(text);
    if (const char* text = read.get_sSecurityDesc_settleCode(record))
        security.SetSettleCode(text);
    if (const char* text = read.get_sSecurityDesc_tickSizeTableId(record))
        security.SetTickSizeTableId(text);
    security.SetSpecificFlags(read.get_sSecurityDesc_specific_flags(record));
    security.SetFaceValue(read.get_sSecurityDesc_face_value(record));
    security.SetScale(read.get_sSecurityDesc_scale(record));
    security.SetMinStep(static_cast<uint32_t>(read.get_sSecurityDesc_min_step(record)));
    security.SetMatDate(static_cast<uint32_t>(read.get_sSecurityDesc_mat_date(record)));
    security.SetLotSize(read.get_sSecurityDesc_lot_size(record));
    security.SetQtyScale(read.get_sSecurityDesc_qtyScale(record));
    security.SetListLevel(read.get_sSecurityDesc_list_level(record));
    const char* benchmark = read.get_sSecurityDesc_benchmark(record);
    security.SetBenchmark(benchmark != nullptr ? benchmark : "");
    security.SetSecType(read.get_sSecurityDesc_sec_type(record));
    security.SetSecSubtype(read.get_sSecurityDesc_sec_subtype(record));
}

// The fields of the security's kind: bonds, options, futures, currencies and indexes.
void ReadKindFields(const NyRecordAccessors& read, const sSecurityDesc* record, uint16_t kind,
                    CKestrinSecurity& security)
{
    switch (kind)
    {
    case TS::ClassKind::Bond:
        security.SetAccruedIntScaled(read.get_sSecurityDesc_accruedint(record),
                                     static_cast<uint16_t>(read.get_sSecurityDesc_accruedIntScale(record)));
        security.SetCouponValue(TruncatedToInt64(read.get_sSecurityDesc_couponvalue(record)));
        security.SetCouponPeriod(read.get_sSecurityDesc_couponperiod(record));
        security.SetNextCoupon(static_cast<uint32_t>(read.get_sSecurityDesc_nextcoupon(record)));
        security.SetBuyBackDate(static_cast<uint32_t>(read.get_sSecurityDesc_buybackdate(record)));
        security.SetBuyBackPrice(read.get_sSecurityDesc_buybackprice(record));
        security.SetYieldAtPrevWaPrice(TruncatedToInt64(read.get_sSecurityDesc_yieldatprevwaprice(record)));
        return;
    case TS::ClassKind::Options:
    case TS::ClassKind::Futures:
        if (kind == TS::ClassKind::Options)
        {
            security.SetOptionTypeValue((read.get_sSecurityDesc_specific_flags(record) & 0x4) != 0 ? 1 : 2);
            security.SetStrikeStored(read.get_sSecurityDesc_option_strike(record));
        }
        security.SetExpDate(static_cast<uint32_t>(read.get_sSecurityDesc_expdate(record)));
        if (const char* text = read.get_sSecurityDesc_base_sec_code(record))
            security.SetBaseActiveSecCode(text);
        if (const char* text = read.get_sSecurityDesc_base_class_code(record))
            security.SetBaseActiveClassCode(text);
        if (const char* text = read.get_sSecurityDesc_step_price_currency(record))
            security.SetStepPriceCurrency(text);
        return;
    case TS::ClassKind::Currency:
        if (const char* text = read.get_sSecurityDesc_CCY1(record))
            security.SetCcy1(text);
        if (const char* text = read.get_sSecurityDesc_CCY2(record))
            security.SetCcy2(text);
        security.SetQtyScaleCcy1(read.get_sSecurityDesc_qty_scale_CCY1(record));
        security.SetQtyScaleCcy2(read.get_sSecurityDesc_qty_scale_CCY2(record));
        return;
    case TS::ClassKind::Index:
        security.SetCloseValue(static_cast<uint32_t>(read.get_sSecurityDesc_closeval(record)));
        return;
    default:
        return;
    }
}
// The security's description from the record: names, codes, currencies, and the fields every kind has
// and those of its kind. The kind is the record's type, which the class takes as its kind.
void ReadDescription(const NyRecordAccessors& read, const sSecurityDesc* record, uint16_t secType,
                     CKestrinSecurity& security)
{
    for (const Library::Lang lang : {Library::Lang::Russian, Library::Lang::English})
    {
        const char* shortName = read.get_sSecurityDesc_short_name(record, static_cast<uint16_t>(lang));
        const char* longName = read.get_sSecurityDesc_long_name(record, static_cast<uint16_t>(lang));
        if (shortName != nullptr && longName != nullptr)
            security.SetName(shortName, longName, lang);
    }
    if (const char* text = read.get_sSecurityDesc_reg_number(record))
        security.SetRegNumber(text);
    if (const char* faceUnit = read.get_sSecurityDesc_face_unit(record))
        security.SetFaceUnit(faceUnit);
    if (const char* tradeCurrency = read.get_sSecurityDesc_trade_currency(record))
        security.SetTradeCurrency(tradeCurrency);
    if (const char* text = read.get_sSecurityDesc_ISIN(record))
        security.SetIsin(text);
    ReadCommonFields(read, record, security);
    ReadKindFields(read, record, secType, security);
}
} // namespace

// What the walk's callback hands to the build of one security (the record, its gate class, the
// container and the current values the reader copied), and what the build made of it.
struct CReaderSecurityEntry
{
    const sSecurityDesc* record = nullptr;
    Data::CKestrinClass* cls = nullptr;
    const std::string* kernelCode = nullptr;
    TS::CKestrinSecurityContainer* securities = nullptr;
    std::string secCode;
    bool hasBlock = false;
    // All zero when the last build took the values it held (the reader writes into a zeroed block).
    bool blockClear = true;
    CKestrinSecurity::CurrentParams block{};
    uint16_t secType = 0;
    std::unique_ptr<CKestrinSecurity> security;
};

namespace
{
// The record's security code as the security and the container's look-ups take it.
void ReadSecCode(const NyRecordAccessors& read, CReaderSecurityEntry& entry)
{
    const char* code = read.get_sSecurityDesc_sec_code(entry.record);
    entry.secCode.assign(code != nullptr ? code : "");
}
} // namespace

// The walk's securities built on worker threads and kept in walk order on the loading thread.
class CReaderSecurityRows : public CBatchedBuilds<CReaderSecurityEntry>
{
public:
    using CBatchedBuilds<CReaderSecurityEntry>::CBatchedBuilds;
};

bool CDataFileLoader::LoadSecurities()
{
    TS::CClassContainer* classes = GetClasses(*m_global);
    if (classes == nullptr)
        return true;
    // What the walks keep of the classes lasts for these walks only.
    struct WalkScope
    {
        explicit WalkScope(CDataFileLoader& loader) : loader(loader) { Reset(true); }
        ~WalkScope() { Reset(false); }
        void Reset(bool walking)
        {
            loader.m_inSecurityWalk = walking;
            loader.m_currentValuesUnread = false;
            loader.m_currentValueSlots = {};
            loader.m_walkedClass = {};
            loader.m_securityRows = nullptr;
            t_addedCurrencies = {};
        }
        CDataFileLoader& loader;
    } scope(*this);
    const unsigned workers = m_in.workers != 0 ? m_in.workers : DefaultDataFileWorkers();
    // What each building thread (the workers, then this one) keeps from one security to the next.
    struct Builder
    {
        CCurrentValueSlots slots;
        CKestrinSecurityBlocks blocks;
    };
    std::vector<Builder> builders(workers + 1);
    std::optional<CReaderSecurityRows> rows;
    if (workers > 1)
    {
        rows.emplace(
            workers, m_in.batch,
            [this, &builders](unsigned builder, CReaderSecurityEntry& entry)
            {
                ReadSecCode(m_reader->Accessors(), entry);
                BuildReaderSecurity(entry, builders[builder].slots, &builders[builder].blocks);
            },
            [this](CReaderSecurityEntry& entry) { KeepReaderSecurity(entry); },
            // The code's places in the container's indexes, which the keep's look-up and add read.
            [](const CReaderSecurityEntry& entry) { entry.securities->PrefetchSecCode(entry.secCode); });
        m_securityRows = &*rows;
    }
    for (auto* element = classes->GetHead(); element != nullptr; element = element->GetNext())
    {
        const auto* cls = dynamic_cast<const Data::CKestrinClass*>(element->GetData());
        if (cls == nullptr)
            continue;
        // The walks add securities only, so the class and its codes stay as they are meanwhile.
        for (const std::string& source : cls->GetSourceClassCodes())
            if (!m_global->IsStopRaised())
                WalkReaderSecurities(source);
    }
    return true;
}

void CDataFileLoader::WalkReaderSecurities(const std::string& sourceClassCode)
{
    m_reader->ForEachSecurityInClass(sourceClassCode, *this);
    KeepWalkedSecurities();
}

void CDataFileLoader::KeepWalkedSecurities()
{
    if (m_securityRows != nullptr)
        m_securityRows->Flush();
}

const CDataFileLoader::CCurrentValueSlots&
CDataFileLoader::CurrentValueSlots(const CKestrinSecurity& security, CCurrentValueSlots& cache) const
{
    const TS::CClass* cls = security.GetClass();
    const std::vector<Data::CParameter>* list = cls != nullptr ? &cls->GetParDescs() : nullptr;
    CCurrentValueSlots& slots = cache;
    if (m_inSecurityWalk && list != nullptr && slots.list == list->data() && slots.count == list->size() &&
        slots.list != nullptr)
        return slots;
    slots.list = list != nullptr ? list->data() : nullptr;
    slots.count = list != nullptr ? list->size() : 0;
    slots.settleDate = security.FindParameterIndex("settledate");
    slots.settleDate2 = security.FindParameterIndex("settledate2");
    slots.last = security.FindParameterIndex("last");
    slots.prev = security.FindParameterIndex("prevprice");
    slots.backup = m_prevPriceBackup.empty() ? -1 : security.FindParameterIndex(m_prevPriceBackup);
    return slots;
}

void CDataFileLoader::ApplyCurrentValues(const CKestrinSecurity& security,
                                         CKestrinSecurity::CurrentParams& block,
                                         CCurrentValueSlots& cache) const
{
    const CCurrentValueSlots& slots = CurrentValueSlots(security, cache);
    for (const int index : {slots.settleDate, slots.settleDate2})
        if (IsSlot(index))
            block.ldata[index] = 0;
    const int last = slots.last;
    const int prev = slots.prev;
    // A "last" or "prevprice" beyond the block's slots leaves the prices as the file has them.
    if (last >= ParameterSlots || prev >= ParameterSlots)
        return;
    const double lastValue = last >= 0 ? block.ddata[last] : 0.0;
    if (std::fabs(lastValue) >= 0.000001 && prev >= 0)
        block.ddata[prev] = lastValue;
    else if (!m_prevPriceBackup.empty() && prev >= 0)
    {
        if (const int backup = slots.backup; IsSlot(backup))
            block.ddata[prev] = block.ddata[backup];
    }
    if (!m_in.files.resendLastPrice && last >= 0)
        block.ddata[last] = 0.0;
}

int CDataFileLoader::AddReaderSecurity(const sClassParUnitedDesc* classRecord, const sSecurityDesc* record)
{
    // A log line of the walk follows the lines of the securities before it.
    if (classRecord == nullptr || record == nullptr)
    {
        KeepWalkedSecurities();
        Log::Error(Syslog::Error::InvalidCallBackParams, "OnSecurity", "pClassDesc or pSecurityDesc is null");
        return 0;
    }
    const NyRecordAccessors& read = m_reader->Accessors();
    const char* serverCode = read.get_sClassParUnitedDesc_class_code(classRecord);
    if (serverCode == nullptr)
    {
        KeepWalkedSecurities();
        Log::Error(Syslog::Error::FailedGetClass, "OnSecurity", m_reader->GetLastError());
        return 0;
    }
    CWalkedClass& walked = m_walkedClass;
    if (!m_inSecurityWalk || walked.record != classRecord || walked.serverCode != serverCode)
    {
        const auto mapped = m_classCodeMap.find(serverCode);
        TS::CClassContainer* classes = GetClasses(*m_global);
        Data::CKestrinClass* found = nullptr;
        if (mapped != m_classCodeMap.end() && classes != nullptr)
            found = dynamic_cast<Data::CKestrinClass*>(classes->FindClass(mapped->second));
        const bool usable = found != nullptr && found->IsEnabled();
        walked = {classRecord, serverCode, usable ? found : nullptr, usable ? &mapped->second : nullptr,
                  GetSecurities(*m_global)};
    }
    if (walked.cls == nullptr)
    {
        KeepWalkedSecurities();
        Log::Warning(Syslog::Warning::SkipClass, "OnSecurity", serverCode);
        return 1;
    }
    if (walked.securities == nullptr)
        return 1;
    // The security is built from the entry here, or on a worker thread when the walk has them.
    thread_local CReaderSecurityEntry t_entry;
    CReaderSecurityEntry& entry = m_securityRows != nullptr ? m_securityRows->Next() : t_entry;
    entry.record = record;
    entry.cls = walked.cls;
    entry.kernelCode = walked.kernelCode;
    entry.securities = walked.securities;
    // The reader writes the values the element holds into the zeroed block, under the element's lock,
    // in walk order on this thread; the security keeps the values the block then holds.
    if (!std::exchange(entry.blockClear, false))
        entry.block = {};
    entry.hasBlock = read.get_sSecurityDesc_last_dynamic_params(record, &entry.block) == 1;
    // The security goes without current values; the first such read of the load is reported, after the
    // security (the server shortened or replaced its current-data file: the reader names it, and reads it
    // again on the next call).
    std::string unread;
    if (!entry.hasBlock && !std::exchange(m_currentValuesUnread, true))
    {
        const char* code = read.get_sSecurityDesc_sec_code(record);
        unread = Log::Formatted("OnSecurity: Unable to read the current values of %s, which is added without "
                                "them (the first such security of this load): [%s].",
                                std::string(serverCode) + " " + (code != nullptr ? code : ""),
                                m_reader->GetLastError());
    }
    if (m_securityRows != nullptr)
    {
        m_securityRows->Push();
        if (!unread.empty())
            ReportUnreadValues(unread);
        return 1;
    }
    ReadSecCode(read, entry);
    // The code's places in the container's indexes are read while the security is made from the record
    // (which changes nothing outside it): the look-up and the add then find them at hand.
    entry.securities->PrefetchSecCode(entry.secCode);
    BuildReaderSecurity(entry, m_currentValueSlots, nullptr);
    KeepReaderSecurity(entry);
    if (!unread.empty())
        ReportUnreadValues(unread);
    return 1;
}

void CDataFileLoader::ReportUnreadValues(const std::string& text)
{
    KeepWalkedSecurities();
    Log::Error(Syslog::Error::ErrorFreeText, text);
}

void CDataFileLoader::BuildReaderSecurity(CReaderSecurityEntry& entry, CCurrentValueSlots& cache,
                                          CKestrinSecurityBlocks* blocks) const
{
    const NyRecordAccessors& read = m_reader->Accessors();
    std::unique_ptr<CKestrinSecurity> security =
        blocks != nullptr ? blocks->Make() : std::make_unique<CKestrinSecurity>();
    security->SetClass(entry.cls);
    security->SetSecCode(entry.secCode);
    entry.secType = read.get_sSecurityDesc_sec_type(entry.record);
    ReadDescription(read, entry.record, entry.secType, *security);
    if (entry.hasBlock)
    {
        ApplyCurrentValues(*security, entry.block, cache);
        security->TakeCurrentParams(entry.block);
        security->SetOwnCurrentParams(true);
        entry.blockClear = true;
    }
    entry.security = std::move(security);
}

void CDataFileLoader::KeepReaderSecurity(CReaderSecurityEntry& entry)
{
    std::unique_ptr<CKestrinSecurity> security = std::move(entry.security);
    TS::CKestrinSecurityContainer* securities = entry.securities;
    const std::string& secCode = entry.secCode;
    const std::string& kernelCode = *entry.kernelCode;
    // The first server class that brings a security code into a gate class wins. A code no class has
    // yet needs no look-up of its pair.
    if (securities->HasSecCode(secCode) && securities->Contains(kernelCode, secCode))
        return;

    Data::CKestrinClass* cls = entry.cls;
    const NyRecordAccessors& read = m_reader->Accessors();
    AddedCurrencies& added = t_addedCurrencies;
    if (added.cls != cls)
    {
        added = AddedCurrencies{};
        added.cls = cls;
    }
    AddCurrency(*cls, read.get_sSecurityDesc_face_unit(entry.record), m_inSecurityWalk, added.faceKnown,
                added.faceUnit, [&] { return security->GetFaceUnit(); });
    AddCurrency(*cls, read.get_sSecurityDesc_trade_currency(entry.record), m_inSecurityWalk, added.tradeKnown,
                added.tradeCurrency, [&] { return security->GetTradeCurrency(); });
    cls->SetKind(entry.secType);
    // The message's texts are made only when the log takes it.
    if (Log::LevelOn(SyslogLevel::Info))
        Log::Info(Syslog::Info::AddSecurity, kernelCode, secCode, security->GetIsin(), "scale",
                  security->GetScale(), "lotsize", static_cast<int32_t>(security->GetLotSize()));
    std::unique_ptr<TS::CSecurity> owned = std::move(security);
    if (securities->AddSecurity(owned) == nullptr)
        Log::Warning(Syslog::Warning::WarningFreeText,
                     "Security [" + kernelCode + "][" + secCode + "] could not be added; it is skipped.");
}
} // namespace TS::Kestrin
