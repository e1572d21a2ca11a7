// One row of the securities CSV file made into its security (see CsvSecurityRows.h).

#include "CsvSecurityRows.h"

#include "Kestrin/Dictionaries.h"

#include "Containers/Parameter.h"

#include "Schemes/GlobalConstants.h"

#include "foundation/Utils/Rounding.h"
#include "foundation/Utils/StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>
#include <utility>

namespace TS::Kestrin::SecurityRows
{
namespace
{
using Library::Lang;

// Decimals of a 64-bit scaled price: a larger price scale cannot give a value.
constexpr uint32_t MaxPriceScale = 18;
// Accrued interest digits below this are the decimal that rounding their double gives back (beyond, the
// rounding's tolerance may move its last digit).
constexpr uint64_t ExactAccruedIntDigits = 10000000000000; // 10^13
// Step prices are kept in millionths.
constexpr uint16_t StepPriceScale = 6;
constexpr double StepPriceFactor = 1000000.0;

namespace Words = SecuritiesCsvColumns;
static_assert(std::size(Words::All) == static_cast<std::size_t>(Col::PrevPriceBackup),
              "a column for every word of the securities file");

bool IsZero(double value)
{
    return std::fabs(value) < 0.000001;
}

double PriceFactor(const TS::CSecurity& security)
{
    return Library::Utils::Pow10(security.GetScale());
}

// Position of the cell text in the class's enumeration of the parameter: the Russian list, then the
// English one; none when the class has no such parameter or neither list holds the text.
std::optional<uint32_t> EnumPosition(const TS::CClass& cls, const char* parameter, const std::string& text,
                                     bool exact)
{
    const Data::CParameter* description = cls.FindParDesc(parameter);
    if (description == nullptr)
        return std::nullopt;
    for (const Lang lang : {Lang::Russian, Lang::English})
    {
        const auto index = description->FindEnumIndex(lang, text, exact);
        if (index.HasValue())
            return index.Value();
    }
    return std::nullopt;
}

// The enumeration column, when present and found: its position, handed to the setter.
template <typename Setter>
std::optional<uint32_t> SetEnum(const CCsvRow& row, const TS::CClass& cls, const CCsvColumn& column,
                                const char* parameter, bool exact, Setter setter)
{
    const std::string_view* cell = row.Find(column);
    if (cell == nullptr)
        return std::nullopt;
    const std::optional<uint32_t> position = EnumPosition(cls, parameter, std::string(*cell), exact);
    if (position)
        setter(*position);
    return position;
}

// The count of digits after the last point (or comma, taken as one), up to the last one that is not 0.
uint16_t AccruedIntScale(std::string_view text)
{
    std::size_t afterPoint = text.size();
    while (afterPoint > 0 && text[afterPoint - 1] != '.' && text[afterPoint - 1] != ',')
        --afterPoint;
    if (afterPoint == 0)
        return 0;
    const std::size_t point = afterPoint - 1;
    uint16_t scale = 0;
    for (std::size_t i = point + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (text[i] != '0')
            scale = static_cast<uint16_t>(i - point);
    return scale;
}

// AccruedIntScale of a plain decimal cell, from its digits: the decimals up to the last that is not 0.
uint16_t AccruedIntScale(const CsvDecimalDigits& digits)
{
    if (digits.digits == 0)
        return 0;
    uint16_t scale = digits.decimals;
    for (uint64_t rest = digits.digits; scale > 0 && rest % 10 == 0; rest /= 10)
        --scale;
    return scale;
}

// The unsigned integer cell of the column; one beyond the largest value its field holds refuses the row.
uint32_t UnsignedWithin(const CCsvRow& row, const CCsvColumn& column, uint32_t largest)
{
    const uint32_t value = row.Unsigned(column);
    if (value > largest)
        throw CCsvCellError(std::string(column.Name()), row.Text(column));
    return value;
}

void ReadStatics(const CCsvRow& row, const SecurityColumns& cols, TS::CKestrinSecurity& security)
{
    if (const std::string_view* cell = row.Find(cols[Col::REGNUMBER]))
        security.SetRegNumber(*cell);
    if (const std::string_view* cell = row.Find(cols[Col::SEC_SCALE]); cell != nullptr && !cell->empty())
    {
        const uint32_t scale = CsvUnsignedCell(*cell);
        if (scale > MaxPriceScale)
            throw CCsvCellError(std::string(Words::SEC_SCALE), *cell);
        security.SetScale(static_cast<uint16_t>(scale));
    }
    if (row.Has(cols[Col::SEC_PRICE_STEP]))
        security.SetMinStep(
            static_cast<uint32_t>(row.ScaledHalfUp32Pow10(cols[Col::SEC_PRICE_STEP], security.GetScale())));
    // The face value is published as a decimal at the price scale.
    if (row.Has(cols[Col::SEC_FACE_VALUE]))
        security.SetFaceValue(row.Units(cols[Col::SEC_FACE_VALUE], PriceFactor(security)));
    if (const std::string_view* cell = row.Find(cols[Col::SEC_FACE_UNIT]); cell != nullptr && !cell->empty())
        security.SetFaceUnit(*cell);
}

void ReadPrevPriceAndAccruedInt(const CCsvRow& row, const SecurityColumns& cols,
                                TS::CKestrinSecurity& security)
{
    // The last price, read once: the previous price unless it is empty or zero and the backup column is
    // there.
    const CCsvColumn* taken = &cols[Col::LAST];
    std::optional<double> last;
    std::optional<CsvDecimalDigits> lastDigits; // when the last price is a plain decimal
    if (const std::string_view text = row.Text(*taken); !text.empty())
    {
        lastDigits = CsvPlainDecimalDigits(text);
        last = lastDigits ? lastDigits->Value() : row.Decimal(*taken);
    }
    if ((!last || IsZero(*last)) && cols.HasBackupName() && row.Has(cols[Col::PrevPriceBackup]))
    {
        taken = &cols[Col::PrevPriceBackup];
        last.reset();
        lastDigits.reset();
    }
    const std::optional<int64_t> scaled = lastDigits ? lastDigits->Scaled(security.GetScale()) : std::nullopt;
    if (scaled)
        security.SetPrevPrice(*scaled);
    else if (last)
        security.SetPrevPrice(row.ScaledHalfUp(*taken, *last, PriceFactor(security)));
    else
        security.SetPrevPrice(row.ScaledHalfUpPow10(*taken, security.GetScale()));

    if (!row.Has(cols[Col::ACCRUEDINT]))
    {
        security.SetAccruedInt(0.0, 0);
        return;
    }
    // Kept at the price scale and as a decimal of its own decimals: both must hold it.
    const std::string_view text = row.Text(cols[Col::ACCRUEDINT]);
    const std::optional<CsvDecimalDigits> digits = CsvPlainDecimalDigits(text);
    const uint16_t scale = digits ? AccruedIntScale(*digits) : AccruedIntScale(text);
    const double factor = Library::Utils::Pow10(std::max<uint16_t>(scale, security.GetScale()));
    if (digits)
        row.CheckUnitsDigits(cols[Col::ACCRUEDINT], *digits, factor);
    if (digits && digits->digits < ExactAccruedIntDigits)
    {
        // The decimal straight from the cell's digits, its zeros after the last other decimal dropped.
        const auto mantissa =
            static_cast<int64_t>(digits->digits / Library::Utils::Pow10Int(digits->decimals - scale));
        security.SetAccruedIntScaled(digits->negative ? -mantissa : mantissa, scale);
        return;
    }
    security.SetAccruedInt(row.Units(cols[Col::ACCRUEDINT], factor), scale);
}

void ReadKinds(const CCsvRow& row, const SecurityColumns& cols, const TS::CClass& cls,
               TS::CKestrinSecurity& security)
{
    SetEnum(row, cls, cols[Col::TRADINGPHASE], "tradingphase", true,
            [&](uint32_t v) { security.SetTradingPhase(v); });
    SetEnum(row, cls, cols[Col::TRADINGSTATUS], "tradingstatus", true,
            [&](uint32_t v) { security.SetTradingStatus(v); });
    SetEnum(row, cls, cols[Col::STATUS], "status", true, [&](uint32_t v) { security.SetStatus(v); });
    const std::string_view* typeCell = row.Find(cols[Col::SECTYPESTATIC]);
    uint16_t typeCode = 0;
    if (typeCell != nullptr)
    {
        typeCode = FindSecurityTypeCode(std::string(*typeCell));
        security.SetSecType(typeCode);
    }
    SetEnum(row, cls, cols[Col::SECTYPE], "sectype", true, [&](uint32_t v) { security.SetSecTypeValue(v); });
    if (const std::string_view* cell = row.Find(cols[Col::BENCHMARK]))
        security.SetBenchmark(std::string(*cell));
    if (const std::string_view* cell = row.Find(cols[Col::SECSUBTYPESTATIC]);
        cell != nullptr && (!cell->empty() || (typeCell != nullptr && typeCode == 25)))
        security.SetSecSubtype(FindSecuritySubTypeCode(std::string(*cell)));
}

void ReadOptionColumns(const CCsvRow& row, const SecurityColumns& cols, const TS::CClass& cls,
                       const CLoaderInputs& inputs, TS::CKestrinSecurity& security)
{
    security.SetSecType(4);
    if (const std::string_view* cell = row.Find(cols[Col::OPTIONTYPE]))
    {
        const auto& codes = inputs.optionTypeCodes;
        const auto found = codes.find(Library::Utils::ToUpper(std::string(*cell)));
        security.SetOptionTypeValue(found == codes.end() ? 0u : static_cast<uint32_t>(found->second));
    }
    if (const std::string_view* cell = row.Find(cols[Col::OPTIONEXECTYPE]))
        security.SetOptionExecType(static_cast<int16_t>(FindSettlementTypeCode(std::string(*cell))));
    SetEnum(row, cls, cols[Col::OPTIONKIND], "optionkind", false,
            [&](uint32_t v)
            {
                security.SetOptionKindValue(v);
                security.SetSpecificFlag(3, v != 0);
            });
    if (row.Has(cols[Col::STRIKE]))
        security.SetStrike(row.Units(cols[Col::STRIKE], PriceFactor(security)));
    if (row.Has(cols[Col::BGONP]))
        security.SetBgonp(static_cast<uint32_t>(row.ScaledHalfUp32Pow10(cols[Col::BGONP], 2)));
    if (row.Has(cols[Col::VOLATILITY]))
        security.SetVolatility(static_cast<uint32_t>(row.ScaledHalfUp32Pow10(cols[Col::VOLATILITY], 3)));
    SetEnum(row, cls, cols[Col::MARG], "marg", false,
            [&](uint32_t v)
            {
                security.SetMarg(v);
                security.SetSpecificFlag(4, v != 0);
            });
}

void ReadFutOptColumns(const CCsvRow& row, const SecurityColumns& cols, const Data::CKestrinClass& cls,
                       const CLoaderInputs& inputs, TS::CKestrinSecurity& security)
{
    security.SetSecType(3);
    if (const std::string_view* cell = row.Find(cols[Col::OPTIONBASE]))
    {
        const std::string base(*cell);
        security.SetBaseActiveSecCode(base);
        security.SetBaseActiveClassCode(cls.FindFutOptEntry(base));
    }
    if (cls.GetKind() == 4)
        ReadOptionColumns(row, cols, cls, inputs, security);
    SetEnum(row, cls, cols[Col::ISPERCENT], "ispercent", true,
            [&](uint32_t v)
            {
                security.SetIsPercent(v);
                security.SetSpecificFlag(1, v != 0);
            });
    SetEnum(row, cls, cols[Col::FUTURETYPE], "futuretype", true,
            [&](uint32_t v) { security.SetFutureType(v); });
    if (row.Has(cols[Col::BUYDEPO]))
        security.SetBuyDepo(static_cast<uint32_t>(row.ScaledHalfUp32Pow10(cols[Col::BUYDEPO], 2)));
    if (row.Has(cols[Col::SELLDEPO]))
        security.SetSellDepo(static_cast<uint32_t>(row.ScaledHalfUp32Pow10(cols[Col::SELLDEPO], 2)));
    const uint16_t scale = security.GetScale();
    if (row.Has(cols[Col::CLPRICE]))
        security.SetClPrice(row.ScaledHalfUp32Pow10(cols[Col::CLPRICE], scale));
    if (row.Has(cols[Col::SETTLEPRICE]))
        security.SetSettlePrice(row.ScaledHalfUp32Pow10(cols[Col::SETTLEPRICE], scale));
    if (row.Has(cols[Col::PREVSETTLEPRICE]))
        security.SetPrevSettlePrice(row.ScaledHalfUp32Pow10(cols[Col::PREVSETTLEPRICE], scale));
    // Step prices are kept in millionths, "steppricet" in 32 bits.
    if (row.Has(cols[Col::STEPPRICE]) && IsZero(security.GetStepPrice()))
        security.SetStepPrice(row.Units(cols[Col::STEPPRICE], StepPriceFactor));
    if (row.Has(cols[Col::STEPPRICET]) && IsZero(security.GetStepPriceT()))
    {
        row.ScaledHalfUp32Pow10(cols[Col::STEPPRICET], StepPriceScale);
        security.SetStepPriceT(row.Decimal(cols[Col::STEPPRICET]));
    }
}

void ReadDistributionFlags(const CCsvRow& row, const SecurityColumns& cols, const TS::CClass& cls,
                           TS::CKestrinSecurity& security)
{
    SetEnum(row, cls, cols[Col::PRIMARYDIST], "primarydist", true,
            [&](uint32_t v)
            {
                security.SetPrimaryDist(v);
                security.SetSpecificFlag(2, v != 0);
            });
    SetEnum(row, cls, cols[Col::FULLCOVEREDFLAG], "fullcoveredflag", true,
            [&](uint32_t v)
            {
                security.SetFullCoveredFlag(v);
                security.SetSpecificFlag(3, v != 0);
            });
    SetEnum(row, cls, cols[Col::QUOTEBASIS], "quotebasis", true,
            [&](uint32_t v)
            {
                security.SetQuoteBasis(v);
                security.SetSpecificFlag(4, v != 0);
            });
    if (const std::string_view* cell = row.Find(cols[Col::CURSTEPPRICE]))
        security.SetStepPriceCurrency(std::string(*cell));
}

// The maturity date of the cell (ParseDate); the last valid cell's date is kept for the rows that repeat it.
bool ReadMatDate(RowBuilder& builder, std::string_view cell, uint32_t& date)
{
    if (builder.dateValid && cell == builder.dateText)
    {
        date = builder.date;
        return true;
    }
    builder.dateText.assign(cell);
    builder.dateValid = ParseDate(builder.dateText, date);
    builder.date = date;
    return builder.dateValid;
}

// The gate class the row's security goes to (SetClass: the clone when the class has one); null when no
// class has the row's code.
Data::CKestrinClass* AttachClass(const SecuritiesInput& in, RowBuilder& builder,
                                 std::string_view rowClassCode, TS::CKestrinSecurity& security)
{
    if (builder.lastClass != nullptr && builder.lastClassCode == rowClassCode)
    {
        // The class the security goes to is the last row's: attached as SetClass would attach it.
        static_cast<TS::CSecurity&>(security).SetClass(builder.lastClass);
        return builder.lastClass;
    }
    TS::CClass* found = in.classes.FindClass(rowClassCode);
    Data::CKestrinClass* attached =
        found != nullptr && security.SetClass(found) ? security.GetKestrinClass() : nullptr;
    if (attached != nullptr)
    {
        builder.lastClassCode = rowClassCode;
        builder.lastClass = attached;
    }
    return attached;
}
} // namespace

SecurityColumns::SecurityColumns(const CsvColumnMap& columns, const std::string& backupName)
{
    for (std::size_t i = 0; i < std::size(Words::All); ++i)
        m_columns[i] = CCsvColumn(columns, Words::All[i]);
    m_columns[static_cast<std::size_t>(Col::PrevPriceBackup)] = CCsvColumn(columns, backupName);
    m_hasBackupName = !backupName.empty();
}

BuiltRow BuildRow(const SecuritiesInput& in, RowBuilder& builder, const CCsvRow& row)
{
    const SecurityColumns& cols = in.columns;
    BuiltRow built;
    const std::string_view rowClassCode = row.Text(cols[Col::CLASS_CODE]);
    if (builder.hasUnknownCode && builder.lastUnknownCode == rowClassCode)
    {
        built.outcome = RowOutcome::UnknownClass;
        built.text = builder.lastUnknownCode;
        return built;
    }
    std::unique_ptr<TS::CKestrinSecurity> security =
        builder.stashed ? builder.blocks.Make() : std::make_unique<TS::CKestrinSecurity>();
    Data::CKestrinClass* const attached = AttachClass(in, builder, rowClassCode, *security);
    if (attached == nullptr)
    {
        builder.lastUnknownCode.assign(rowClassCode);
        builder.hasUnknownCode = true;
        built.outcome = RowOutcome::UnknownClass;
        built.text.assign(rowClassCode);
        return built;
    }
    Data::CKestrinClass& cls = *attached;
    built.cls = attached;

    if (const std::string_view* cell = row.Find(cols[Col::CODE]))
        security->SetSecCode(*cell);
    // The security keeps at most the width of a key's code.
    const std::string_view code = security->GetSecCodeView().substr(0, TS::CodeWidth);
    std::memcpy(built.code.data(), code.data(), code.size());
    built.codeSize = static_cast<uint8_t>(code.size());
    built.key = code.data();
    if (code.empty())
    {
        built.outcome = RowOutcome::EmptyCode;
        return built;
    }
    security->SetNameText(row.Text(cols[Col::SHORTNAME]), row.Text(cols[Col::LONGNAME]), Lang::Russian);
    ReadStatics(row, cols, *security);
    if (const std::string_view* cell = row.Find(cols[Col::MAT_DATE]))
    {
        uint32_t date = 0;
        if (!ReadMatDate(builder, *cell, date))
        {
            built.outcome = RowOutcome::BadDate;
            built.text.assign(*cell);
            built.security = std::move(security);
            return built;
        }
        security->SetMatDate(date);
    }
    if (const std::string_view* cell = row.Find(cols[Col::LOTSIZE]); cell != nullptr && !cell->empty())
        security->SetLotSize(
            static_cast<int>(UnsignedWithin(row, cols[Col::LOTSIZE], std::numeric_limits<int>::max())));
    if (const std::string_view* cell = row.Find(cols[Col::QTY_SCALE]); cell != nullptr && !cell->empty())
        security->SetQtyScale(static_cast<uint16_t>(
            UnsignedWithin(row, cols[Col::QTY_SCALE], std::numeric_limits<uint16_t>::max())));
    if (const std::string_view* cell = row.Find(cols[Col::ISINCODE]))
        security->SetIsin(*cell);
    ReadPrevPriceAndAccruedInt(row, cols, *security);
    if (const std::string_view* cell = row.Find(cols[Col::CURRENCYID]))
    {
        security->SetTradeCurrency(*cell);
        SetEnum(row, cls, cols[Col::CURRENCYID], "currencyid", true,
                [&](uint32_t v) { security->SetCurrencyId(v); });
    }
    ReadKinds(row, cols, cls, *security);
    const bool futOpt = IsFutOptClass(cls);
    if (row.Has(cols[Col::LAST]) && (futOpt || in.inputs.resendLastPrice))
        security->SetLast(row.ScaledHalfUp32Pow10(cols[Col::LAST], security->GetScale()));
    if (futOpt)
        ReadFutOptColumns(row, cols, cls, in.inputs, *security);
    ReadDistributionFlags(row, cols, cls, *security);
    built.hasCurrency = row.Has(cols[Col::CURRENCYID]);
    built.security = std::move(security);
    return built;
}
} // namespace TS::Kestrin::SecurityRows
