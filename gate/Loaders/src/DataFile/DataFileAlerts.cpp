// The price ranges of the server's alerts file: alerts of type 806 become stock-market price-range
// alerts in "PriceRanges", alerts of type 1401 extended price-range alerts in "PriceRangesEx"; every
// other alert is passed over. Each body is an alert field stream read field by field in the order its
// type lays down, within the bytes the reader holds for it.

#include "Loaders/DataFile/DataFileLoader.h"

#include "Kestrin/KestrinTS.h"

#include "Kestrin/GateLog.h"
#include "Kestrin/KestrinContainers.h"
#include "Kestrin/KestrinGlobal.h"
#include "Kestrin/KestrinSecurity.h"
#include "Loaders/PriceRangeTargets.h"

#include "Containers/Class.h"
#include "Containers/KeyedContainers.h"
#include "Containers/PriceRangeContainers.h"

#include "foundation/Utils/AlertParser.h"
#include "foundation/Utils/Decimal.h"

#include <memory>
#include <string>

namespace TS::Kestrin
{
namespace
{
using Library::Utils::CAlertParseError;
using Library::Utils::CAlertParserEx;
using Library::Utils::CDecimal32;
using Library::Utils::CDecimal64;
namespace FieldType = Library::Utils::AlertFieldType;

// The fields of one alert body in order, each refused (CAlertParseError naming the field) when it is
// not of the kind its place asks for, or when the body ends before it.
class CAlertBodyFields
{
public:
    CAlertBodyFields(const uint8_t* data, uint64_t size) : m_parser(size, data) {}

    // Counts the next field and reads it; a parse error names the field. After a failed field the
    // fields after it are left unread: the reader no longer stands at a field's start, and the failure
    // the caller reports is the body's one error.
    template <typename Read> auto Next(Read read)
    {
        ++m_field;
        if (!m_parser.HasMoreFields())
            throw CAlertParseError::Format("the body ends before field %u (it has %u fields)", m_field,
                                           m_parser.FieldCount());
        try
        {
            return read(m_parser);
        }
        catch (const CAlertParseError& e)
        {
            m_parser.Abandon();
            throw CAlertParseError::Format("field %u: %s", m_field, e.what());
        }
        catch (...)
        {
            m_parser.Abandon();
            throw;
        }
    }

    std::string String()
    {
        return Next(
            [](CAlertParserEx& p)
            {
                std::string text;
                p.ReadString(text);
                return text;
            });
    }
    // A plain integer field no wider than T.
    template <typename T> T Integer()
    {
        return Next(
            [](CAlertParserEx& p)
            {
                const int16_t type = p.PeekType();
                if (type < FieldType::Int8 || type > FieldType::Int64)
                    throw CAlertParseError::Format("an integer field expected, type [%d] found", type);
                T value{};
                p.ReadField(value);
                return value;
            });
    }
    // A scaled field whose mantissa is no wider than the decimal's.
    template <typename Decimal> Decimal Scaled()
    {
        return Next(
            [](CAlertParserEx& p)
            {
                Decimal value;
                p.ReadScaledField(value);
                return value;
            });
    }
    // Any numeric or scaled field as a double.
    double Number()
    {
        return Next(
            [](CAlertParserEx& p)
            {
                const int16_t type = p.PeekType();
                if (type < FieldType::Int8 || type > FieldType::Int64)
                    return p.ReadDouble();
                int64_t value = 0;
                p.ReadField(value);
                return static_cast<double>(value);
            });
    }
    void Skip()
    {
        Next(
            [](CAlertParserEx& p)
            {
                p.SkipField();
                return 0;
            });
    }

private:
    CAlertParserEx m_parser;
    unsigned m_field = 0;
};

// Fields 4 to 10 of a type-806 body, with the security's price scale once it is known.
struct CStockRangeHead
{
    int64_t qtyBegin = 0;
    int64_t qtyEnd = 0;
    int32_t discount = 0;
    int64_t rtlRub = 0;
    int64_t rthRub = 0;
    int64_t qtyBeginRub = 0;
    int64_t qtyEndRub = 0;

    void Read(CAlertBodyFields& body)
    {
        qtyBegin = body.Integer<int64_t>();
        qtyEnd = body.Integer<int64_t>();
        discount = body.Integer<int32_t>();
        rtlRub = body.Integer<int64_t>();
        rthRub = body.Integer<int64_t>();
        qtyBeginRub = body.Integer<int64_t>();
        qtyEndRub = body.Integer<int64_t>();
    }
    void SetOn(TS::CAlertRmPriceRangeFond& alert, uint16_t priceScale) const
    {
        alert.SetQtyBegin(CDecimal64(qtyBegin, 0));
        alert.SetQtyEnd(CDecimal64(qtyEnd, 0));
        alert.SetDiscount(CDecimal32(discount, 1));
        alert.SetRtlRub(CDecimal64(rtlRub, priceScale));
        alert.SetRthRub(CDecimal64(rthRub, priceScale));
        alert.SetQtyBeginRub(CDecimal64(qtyBeginRub, 2));
        alert.SetQtyEndRub(CDecimal64(qtyEndRub, 2));
    }
};

// Fields 14 to 20 of a type-806 body onto the alert.
void ReadStockRangeTail(CAlertBodyFields& body, TS::CAlertRmPriceRangeFond& alert)
{
    alert.SetRcRub(body.Number());
    alert.SetChangeTime(body.Integer<uint32_t>());
    alert.SetDiscountL(body.Scaled<CDecimal32>());
    alert.SetDiscountH(body.Scaled<CDecimal32>());
    // A start or end quantity given here replaces the whole-number one of fields 4 and 5.
    if (const CDecimal64 qtyBegin = body.Scaled<CDecimal64>(); qtyBegin.IsNonZero())
        alert.SetQtyBegin(qtyBegin);
    if (const CDecimal64 qtyEnd = body.Scaled<CDecimal64>(); qtyEnd.IsNonZero())
        alert.SetQtyEnd(qtyEnd);
    alert.SetCurrCode(body.String());
}
} // namespace

int CDataFileLoader::OnAlert(const sAlertDesc* record)
{
    ++m_walk.record;
    switch (m_reader->Accessors().get_sAlertDesc_type(record))
    {
    case TS::CAlertRmPriceRangeFond::AlertType:
        return OnPriceRangeAlert(record);
    case TS::CAlertPriceRangeFondEx::AlertType:
        return OnPriceRangeAlertEx(record);
    default:
        return 1;
    }
}

bool CDataFileLoader::AlertBody(const sAlertDesc* record, const uint8_t*& data, uint64_t& size) const
{
    const NyRecordAccessors& ny = m_reader->Accessors();
    data = ny.get_sAlertDesc_body_ptr(record);
    // The reader never answers more than the body bytes it holds, so the body is read within them.
    size = ny.get_sAlertDesc_body_size(record);
    if (data != nullptr && size != 0)
        return true;
    // The reader's last error belongs to an earlier call: an alert without a body is no reader error.
    Log::Error(Syslog::Error::FailedGetAlertBody, "the alert has no body" + WalkPlace());
    return false;
}

const TS::CClass* CDataFileLoader::AlertClass(const std::string& serverClassCode, const char* handler) const
{
    const auto mapped = m_classCodeMap.find(serverClassCode);
    if (mapped == m_classCodeMap.end())
    {
        Log::Warning(Syslog::Warning::SkipClass, handler, serverClassCode);
        return nullptr;
    }
    const TS::CClassContainer* classes = GetClasses(*m_global);
    return classes == nullptr ? nullptr : classes->FindClass(mapped->second);
}

template <class ReadAlert>
int CDataFileLoader::OnRangeAlert(const sAlertDesc* record, const char* handler, uint32_t exceptionMessage,
                                  ReadAlert read)
{
    const uint8_t* data = nullptr;
    uint64_t size = 0;
    if (!AlertBody(record, data, size))
        return StopWalk("the alert has no body");
    try
    {
        CAlertBodyFields body(data, size);
        const std::string serverClassCode = body.String();
        const TS::CClass* cls = AlertClass(serverClassCode, handler);
        if (cls == nullptr)
            return 1;
        const std::string secCode = body.String();
        const uint32_t number = body.Integer<uint32_t>();
        return read(body, *cls, serverClassCode, secCode, number);
    }
    catch (const std::exception& e)
    {
        Log::Error(exceptionMessage, e.what() + WalkPlace());
        return StopWalk(std::string("the alert's body is malformed: ") + e.what());
    }
}

int CDataFileLoader::OnPriceRangeAlert(const sAlertDesc* record)
{
    return OnRangeAlert(
        record, "OnPriceRangeAlert", Syslog::Error::ExceptionOnPriceRange,
        [this](CAlertBodyFields& body, const TS::CClass& cls, const std::string& serverClassCode,
               const std::string& secCode, uint32_t number)
        {
            CStockRangeHead head;
            head.Read(body);

            TS::CKestrinSecurityContainer* securities = GetSecurities(*m_global);
            const TS::CKestrinSecurity* security =
                securities == nullptr ? nullptr : securities->FindBySecCode(secCode);
            if (security == nullptr)
            {
                Log::Error(Syslog::Error::FailedFindSecurity, "OnPriceRangeAlert", secCode);
                return 1;
            }
            const uint16_t priceScale = security->GetScale();
            auto alert =
                std::make_unique<TS::CAlertRmPriceRangeFond>(cls.GetClassCode(), secCode, number, priceScale);
            head.SetOn(*alert, priceScale);
            for (int skipped = 11; skipped <= 13; ++skipped)
                body.Skip();
            ReadStockRangeTail(body, *alert);

            TS::CRmPriceRangeContainer* ranges = GetPriceRanges(*m_global);
            if (ranges == nullptr)
                return 1;
            Log::Info(Syslog::Info::AddCCPPriceRange,
                      Log::Formatted("RmPriceRangeFond [%s][%s]", serverClassCode, secCode));
            AddOrReplacePriceRange(*ranges, std::move(alert));
            return 1;
        });
}

int CDataFileLoader::OnPriceRangeAlertEx(const sAlertDesc* record)
{
    return OnRangeAlert(
        record, "RmPriceRangeFondEx", Syslog::Error::ExceptionOnPriceRangeEx,
        [this](CAlertBodyFields& body, const TS::CClass& cls, const std::string& serverClassCode,
               const std::string& secCode, uint32_t number)
        {
            const std::string currCode = body.String();
            auto alert =
                std::make_unique<TS::CAlertPriceRangeFondEx>(cls.GetClassCode(), secCode, currCode, number);
            alert->SetRtlRub(body.Scaled<CDecimal64>());
            alert->SetRthRub(body.Scaled<CDecimal64>());
            alert->SetQtyBeginRub(body.Scaled<CDecimal64>());
            alert->SetQtyEndRub(body.Scaled<CDecimal64>());
            body.Skip();
            alert->SetRcRub(body.Scaled<CDecimal64>());
            alert->SetChangeTime(body.Integer<uint32_t>());
            alert->SetDiscountL(body.Scaled<CDecimal64>());
            alert->SetDiscountH(body.Scaled<CDecimal64>());
            alert->SetQtyBegin(body.Scaled<CDecimal64>());
            alert->SetQtyEnd(body.Scaled<CDecimal64>());

            TS::CRmPriceRangeExContainer* rangesEx = GetPriceRangesEx(*m_global);
            if (rangesEx == nullptr)
                return 1;
            Log::Info(Syslog::Info::AddCCPPriceRangeEx,
                      Log::Formatted("RmPriceRangeFondEx [%s][%s]", serverClassCode, secCode));
            // The first alert of a data id stays; a later one is discarded.
            rangesEx->AddAlert(std::move(alert));
            return 1;
        });
}

bool CDataFileLoader::LoadAlertPriceRanges()
{
    BeginReaderWalk(GateSettings::AlertsDataFile);
    if (m_reader->ForEachAlert(*this))
        return true;
    // A walk that an alert stopped says why; the reader's own last error would be an older one.
    Log::Error(Syslog::Error::ErrorLoadAlerts,
               m_walk.stopReason.empty() ? m_reader->GetLastError() : m_walk.stopReason);
    if (!m_walk.stopReason.empty())
        Log::Warning(Syslog::Warning::WarningFreeText,
                     "File [" + m_walk.path + "]: the alerts after record " + std::to_string(m_walk.record) +
                         " are not read, as the walk stopped at that one.");
    return false;
}
} // namespace TS::Kestrin
