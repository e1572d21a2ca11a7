/*
 * Turns a trade account into wire records, a log line and readable value names. FillRecord writes
 * the account into its reader's record list and SendRecord later passes that list to the
 * connection, so a fill must come before the send it is meant for. The lists belong to reader
 * slots and not to accounts: filling another account for the same reader replaces what the first
 * one left. Equality, the lookup key and the value-name tables work on the members alone and never
 * touch those lists.
 */
#include "Containers/TrdAcc.h"

#include "Containers/DataLogFields.h"
#include "NameTables/FlagSetTexts.h"
#include "NameTables/KernelStrings.h"
#include "ValueNames.h"
#include "WireRecordLists.h"
#include "zel/RecordApi.h"

namespace TS
{
namespace
{
using namespace Library::Utils::DataLogging;

// A trade account goes out with the changes of both portal kinds only.
bool Handles(uint16_t kind)
{
    return kind == 2 || kind == 8;
}

// Length handed to JoinInChunks. A class list split into two pieces gives two wire records that
// differ in their classes field only.
constexpr size_t ChunkLength = 900;

// Built on first use and shared by all accounts. There is no lock, so a slot must stay with the
// one thread of its reader.
CWireRecordLists<sTrdAccEx4>& Lists()
{
    static CWireRecordLists<sTrdAccEx4> lists;
    return lists;
}

// Keeps the low 16 bits for the 16-bit wire fields: 65537 would go out as 1.
uint16_t Low16(uint32_t value)
{
    return static_cast<uint16_t>(value & 0xFFFF);
}
} // namespace

CTrdAcc::CTrdAcc() = default;
CTrdAcc::CTrdAcc(const CTrdAcc& other) = default;
CTrdAcc& CTrdAcc::operator=(const CTrdAcc& other) = default;
CTrdAcc::~CTrdAcc() = default;

// The text fields.
TS_FIXED_TEXT_ACCESSORS(CTrdAcc, TrdAccId, m_trdAccId)
TS_FIXED_TEXT_ACCESSORS(CTrdAcc, FirmId, m_firmId)
TS_FIXED_TEXT_ACCESSORS(CTrdAcc, BankAccId, m_bankAccId)
TS_FIXED_TEXT_ACCESSORS(CTrdAcc, DepAccId, m_depAccId)
TS_FIXED_TEXT_ACCESSORS(CTrdAcc, MainTrdAccId, m_mainTrdAccId)
TS_FIXED_TEXT_ACCESSORS(CTrdAcc, BankIdT0, m_bankIdT0)
TS_FIXED_TEXT_ACCESSORS(CTrdAcc, BankIdTPlus, m_bankIdTPlus)
TS_FIXED_TEXT_ACCESSORS(CTrdAcc, DepUnitId, m_depUnitId)

CTrdAccKey CTrdAcc::GetTrdAccKey() const
{
    return CTrdAccKey(m_trdAccId.c_str(), m_firmId.c_str());
}

void CTrdAcc::SetDescription(Library::Lang lang, const std::string& text)
{
    m_descriptions.Set(lang, text);
}

void CTrdAcc::SetClasses(const ClassCodes& classes)
{
    // Skips the copy when the caller passes this account's own set.
    if (&classes != &m_classes)
        m_classes = classes;
}

bool CTrdAcc::HasClass(const std::string& classCode) const
{
    return m_classes.contains(classCode);
}

// Compares attributes, not identity: the two ids behind GetTrdAccKey take no part, nor do the
// classes, m_type and m_flags. Equal accounts can therefore still have different keys.
bool CTrdAcc::operator==(const CTrdAcc& other) const
{
    using Library::Lang;
    return m_trdAccType == other.m_trdAccType && m_bankAccId == other.m_bankAccId &&
           m_status == other.m_status && m_depAccId == other.m_depAccId && m_firmUse == other.m_firmUse &&
           m_mainTrdAccId == other.m_mainTrdAccId && m_fullCoveredSell == other.m_fullCoveredSell &&
           m_bankIdT0 == other.m_bankIdT0 && m_bankIdTPlus == other.m_bankIdTPlus &&
           m_depUnitId == other.m_depUnitId &&
           m_descriptions.Get(Lang::English) == other.m_descriptions.Get(Lang::English) &&
           m_descriptions.Get(Lang::Russian) == other.m_descriptions.Get(Lang::Russian);
}

const std::string& CTrdAcc::TypeName(uint32_t type)
{
    // The numbers have gaps: 0, 5, 6 and 10 are not listed and give the shared unknown-value text.
    // The returned reference stays valid because the table is static.
    static const CValueNames names{{1, "General"}, {2, "Corr"},     {3, "DU"},         {4, "Emis"},
                                   {7, "Trust"},   {8, "Clearing"}, {9, "ClientOf23"}, {11, "HFNNR"},
                                   {12, "HFNWR"},  {13, "Broker"}};
    return names(type);
}

const std::string& CTrdAcc::TrdAccTypeName(uint32_t kind)
{
    // 11 has no entry, so it reads as unknown, like 0 and values above 23.
    static const CValueNames names{{1, "SACT"},      {2, "OAC"},  {3, "ICA"},   {4, "CCA"},  {5, "OANC"},
                                   {6, "TMANC"},     {7, "TMAC"}, {8, "Tech"},  {9, "MGF"},  {10, "SF"},
                                   {12, "Client23"}, {13, "MD"},  {14, "TASP"}, {15, "CD"},  {16, "IsOA"},
                                   {17, "IsCA"},     {18, "CRC"}, {19, "TOA"},  {20, "TCA"}, {21, "CFD"},
                                   {22, "TMAD"},     {23, "CRfT"}};
    return names(kind);
}

const std::string& CTrdAcc::StatusName(uint32_t status)
{
    // Zero is a listed value here, so a status of 0 reads as Allowed.
    static const CValueNames names{{0, "Allowed"}, {1, "Suspended"}, {2, "SuspendedForTrading"}};
    return names(status);
}

void CTrdAcc::ToDataLog(std::string& text) const
{
    CDataOutStream out(text, "TrdAcc");
    // The second argument sets the ids and classes (2) apart from the remaining fields (0). The
    // order of the insertions is the order of the fields in the line.
    out << CDataField<const char*>(m_trdAccId.c_str(), 2) << CDataField<const char*>(m_firmId.c_str(), 2)
        << CDataField<std::string>(JoinWithChar(m_classes, '|'), 2)
        << CDataField<std::string>(TypeName(m_type), 0);
    m_descriptions.ForEach([&](Library::Lang, const std::string& description)
                           { out << CDataField<std::string>(description, 0); });
    out << CDataField<const char*>(m_bankAccId.c_str(), 0) << CDataField<std::string>(StatusName(m_status), 0)
        << CDataField<const char*>(m_depAccId.c_str(), 0)
        << CDataField<std::string>(TrdAccTypeName(m_trdAccType), 0)
        << CDataField<const char*>(m_mainTrdAccId.c_str(), 0)
        << CDataField<const char*>(m_bankIdT0.c_str(), 0) << CDataField<const char*>(m_bankIdTPlus.c_str(), 0)
        << CDataField<const char*>(m_depUnitId.c_str(), 0)
        << CDataField<std::string>(m_fullCoveredSell != 0 ? "Y" : "N", 0)
        << CDataField<std::string>(TrdAccFlagsText(m_flags), 0);
}

bool CTrdAcc::FillRecord(uint32_t reader, uint16_t kind)
{
    // Both tests come before Rebuild, so a refused call leaves the reader's earlier records in
    // place. The slot test also guards the array index, which is not checked further down.
    if (!Handles(kind) || !Lists().IsReader(reader))
        return false;
    // Frees the records of the previous fill; pointers to them must not be used after this.
    auto& list = Lists().Rebuild(reader);
    for (const std::string& chunk : JoinInChunks(m_classes, ChunkLength, '|'))
    {
        // The list owns the record, which comes back zeroed, so nothing is deleted here.
        sTrdAccEx4* record = list.Add();
        if (record == nullptr)
        {
            // Part of the chunks would tell the trading server a shorter class list: none is sent.
            list.Clear();
            // The list is now empty, and a SendRecord after this would send nothing and still
            // answer true. The caller has to go by this false.
            return false;
        }
        set_sTrdAccEx4_firmid(record, m_firmId.c_str());
        set_sTrdAccEx4_classes(record, chunk.c_str());
        set_sTrdAccEx4_trdaccid(record, m_trdAccId.c_str());
        set_sTrdAccEx4_type(record, Low16(m_type));
        m_descriptions.ForEach(
            [&](Library::Lang lang, const std::string& description)
            { set_sTrdAccEx4_push_description(record, description.c_str(), static_cast<uint16_t>(lang)); });
        set_sTrdAccEx4_bankaccid(record, m_bankAccId.c_str());
        set_sTrdAccEx4_status(record, Low16(m_status));
        set_sTrdAccEx4_depaccid(record, m_depAccId.c_str());
        set_sTrdAccEx4_trdacctype(record, Low16(m_trdAccType));
        set_sTrdAccEx4_maintrdaccid(record, m_mainTrdAccId.c_str());
        set_sTrdAccEx4_firmuse(record, Low16(m_firmUse));
        set_sTrdAccEx4_fullcoveredsell(record, m_fullCoveredSell);
        set_sTrdAccEx4_bankidt0(record, m_bankIdT0.c_str());
        set_sTrdAccEx4_bankidtplus(record, m_bankIdTPlus.c_str());
        set_sTrdAccEx4_depunitid(record, m_depUnitId.c_str());
        // The wire field is signed: flags of 0x8000 go out as -32768 with the same bits.
        set_sTrdAccEx4_flags(record, static_cast<int16_t>(m_flags));
    }
    return true;
}

bool CTrdAcc::SendRecord(uint32_t reader, uint32_t connection, uint16_t kind)
{
    // A kind that is not handled counts as success, since there is nothing to send; FillRecord
    // answers false for the same kind.
    if (!Handles(kind) || !Lists().IsReader(reader))
        return true;
    // Stops at the first record that fails. Records before it have already been sent, and the list
    // is kept, so another call starts again from the first one.
    for (const sTrdAccEx4* record : Lists().Of(reader))
        if (send_sTrdAccEx4(connection, record) != 0)
            return false;
    return true;
}

} // namespace TS
