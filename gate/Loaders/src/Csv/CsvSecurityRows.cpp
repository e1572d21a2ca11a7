// One row of the securities CSV file made into its security (see CsvSecurityRows.h).

#include "CsvSecurityRows.h"

#include "Kestrin/Dictionaries.h"

#include "Containers/Parameter.h"

#include "Kestrin/GateNames.h"
#include "NameTables/GlobalConstants.h"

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

// Accrued interest digits below this are the decimal that rounding their double gives back (beyond, the
// rounding's tolerance may move its last digit).
constexpr uint64_t ExactAccruedIntDigits = 10000000000000; // 10^13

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

// What the rows of SecurityColumnRows.def read and write: the row, its class, the security being built
// and what the build answers.
struct RowContext
{
    const SecuritiesInput& in;
    RowBuilder& builder;
    const CCsvRow& row;
    const Data::CKestrinClass& cls;
    TS::CKestrinSecurity& security;
    BuiltRow& built;
    bool futOpt = false; // a class of futures or options
    bool option = false; // a class of options
    // The row's SECTYPESTATIC cell was read, and the type code it gave.
    bool typeRead = false;
    uint16_t typeCode = 0;
};

// The rows of the file a table row reads.
enum class RowsOf
{
    Every,
    FutOpt,
    Option,
    LastPrice,
};

bool Reads(const RowContext& ctx, RowsOf rows)
{
    switch (rows)
    {
    case RowsOf::Every:
        return true;
    case RowsOf::FutOpt:
        return ctx.futOpt;
    case RowsOf::Option:
        return ctx.option;
    case RowsOf::LastPrice:
        return ctx.futOpt || ctx.in.inputs.resendLastPrice;
    }
    return false;
}

// The table row sets no specific flag.
constexpr int NoFlag = -1;

// The specific flag of the table row, on when the value given to its setter is not 0.
template <int Flag, typename Value, typename... More>
void SetFlag(TS::CKestrinSecurity& security, const Value& value, const More&...)
{
    if constexpr (Flag != NoFlag)
        security.SetSpecificFlag(static_cast<uint8_t>(Flag), value != 0);
}

// The conversions of the table: each Read gives the setter the cell's value, or nothing; only a read
// that stops the row's build answers false.

// The cell as it stands, when present (View) or present and not empty (FilledView); String: a copy.
struct View
{
};
struct FilledView
{
};
struct String
{
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, View, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column))
        set(*cell);
    return true;
}

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, FilledView, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column); cell != nullptr && !cell->empty())
        set(*cell);
    return true;
}

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, String, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column))
        set(std::string(*cell));
    return true;
}

// The price scale of a cell that is not empty: no more than the decimals of a 64-bit scaled price.
struct PriceScale
{
    uint32_t largest;
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, PriceScale rule, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column); cell != nullptr && !cell->empty())
    {
        const uint32_t scale = CsvUnsignedCell(*cell);
        if (scale > rule.largest)
            throw CCsvCellError(std::string(column.Name()), *cell);
        set(static_cast<uint16_t>(scale));
    }
    return true;
}

// The unsigned integer of a cell that is not empty, within the field's type.
template <typename Field> struct UnsignedUpTo
{
};

template <typename Field, typename Set>
bool Read(RowContext& ctx, const CCsvColumn& column, UnsignedUpTo<Field>, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column); cell != nullptr && !cell->empty())
        set(static_cast<Field>(UnsignedWithin(ctx.row, column, std::numeric_limits<Field>::max())));
    return true;
}

// The decimal at the security's price scale, in 32 bits (AtPriceScale32U: taken unsigned); AtScale32U:
// at a scale of its own.
struct AtPriceScale32
{
};
struct AtPriceScale32U
{
};
struct AtScale32U
{
    uint16_t scale;
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, AtPriceScale32, Set set)
{
    if (ctx.row.Has(column))
        set(ctx.row.ScaledHalfUp32Pow10(column, ctx.security.GetScale()));
    return true;
}

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, AtPriceScale32U, Set set)
{
    if (ctx.row.Has(column))
        set(static_cast<uint32_t>(ctx.row.ScaledHalfUp32Pow10(column, ctx.security.GetScale())));
    return true;
}

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, AtScale32U rule, Set set)
{
    if (ctx.row.Has(column))
        set(static_cast<uint32_t>(ctx.row.ScaledHalfUp32Pow10(column, rule.scale)));
    return true;
}

// The decimal in units that the security keeps at its price scale.
struct PriceUnits
{
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, PriceUnits, Set set)
{
    if (ctx.row.Has(column))
        set(ctx.row.Units(column, PriceFactor(ctx.security)));
    return true;
}

// The maturity date (ParseDate); a cell that is no date stops the build with the BadDate outcome.
struct MatDate
{
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, MatDate, Set set)
{
    const std::string_view* cell = ctx.row.Find(column);
    if (cell == nullptr)
        return true;
    uint32_t date = 0;
    if (!ReadMatDate(ctx.builder, *cell, date))
    {
        ctx.built.outcome = RowOutcome::BadDate;
        ctx.built.text.assign(*cell);
        return false;
    }
    set(date);
    return true;
}

// The previous price from the last price's cell (the column of the row), read once: the previous price
// unless it is empty or zero and the backup column is there. Always set.
struct PrevPrice
{
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, PrevPrice, Set set)
{
    const CCsvRow& row = ctx.row;
    const SecurityColumns& cols = ctx.in.columns;
    const CCsvColumn* taken = &column;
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
    const uint16_t scale = ctx.security.GetScale();
    const std::optional<int64_t> scaled = lastDigits ? lastDigits->Scaled(scale) : std::nullopt;
    if (scaled)
        set(*scaled);
    else if (last)
        set(row.ScaledHalfUp(*taken, *last, PriceFactor(ctx.security)));
    else
        set(row.ScaledHalfUpPow10(*taken, scale));
    return true;
}

// The accrued interest and its scale, kept at the price scale and as a decimal of its own decimals: both
// must hold it. The decimal straight from a plain cell's digits goes to SetAccruedIntScaled; no cell
// gives 0 at scale 0. Inlined in ReadColumns, as the compiler inlines the other reads of every row.
struct AccruedInt
{
};

template <typename Set>
[[gnu::always_inline]] inline bool Read(RowContext& ctx, const CCsvColumn& column, AccruedInt, Set set)
{
    const CCsvRow& row = ctx.row;
    if (!row.Has(column))
    {
        set(0.0, uint16_t{0});
        return true;
    }
    const std::string_view text = row.Text(column);
    const std::optional<CsvDecimalDigits> digits = CsvPlainDecimalDigits(text);
    const uint16_t scale = digits ? AccruedIntScale(*digits) : AccruedIntScale(text);
    const double factor = Library::Utils::Pow10(std::max<uint16_t>(scale, ctx.security.GetScale()));
    if (digits)
        row.CheckUnitsDigits(column, *digits, factor);
    if (digits && digits->digits < ExactAccruedIntDigits)
    {
        // The decimal straight from the cell's digits, its zeros after the last other decimal dropped.
        const auto mantissa =
            static_cast<int64_t>(digits->digits / Library::Utils::Pow10Int(digits->decimals - scale));
        ctx.security.SetAccruedIntScaled(digits->negative ? -mantissa : mantissa, scale);
        return true;
    }
    set(row.Units(column, factor), scale);
    return true;
}

// The position of the text in the class's enumeration of the parameter (EnumPosition), matched byte for
// byte (Exact) or case folded (Folded); nothing when the class has no such value.
constexpr bool Exact = true;
constexpr bool Folded = false;

struct Enum
{
    const char* parameter;
    bool exact;
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, Enum rule, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column))
        if (const std::optional<uint32_t> position =
                EnumPosition(ctx.cls, rule.parameter, std::string(*cell), rule.exact))
            set(*position);
    return true;
}

// The security type code of the text (FindSecurityTypeCode), kept for the subtype.
struct SecurityType
{
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, SecurityType, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column))
    {
        ctx.typeCode = FindSecurityTypeCode(std::string(*cell));
        ctx.typeRead = true;
        set(ctx.typeCode);
    }
    return true;
}

// The subtype code of the text (FindSecuritySubTypeCode), when the cell is not empty or the row's type
// cell gave the type that takes an empty one.
struct SecuritySubtype
{
    uint16_t typeTakingEmpty;
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, SecuritySubtype rule, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column);
        cell != nullptr && (!cell->empty() || (ctx.typeRead && ctx.typeCode == rule.typeTakingEmpty)))
        set(FindSecuritySubTypeCode(std::string(*cell)));
    return true;
}

// The option type code of the upper-cased text among the settings' codes; 0 for another text.
struct OptionType
{
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, OptionType, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column))
    {
        const auto& codes = ctx.in.inputs.optionTypeCodes;
        const auto found = codes.find(Library::Utils::ToUpper(std::string(*cell)));
        set(found == codes.end() ? 0u : static_cast<uint32_t>(found->second));
    }
    return true;
}

// The settlement type code of the text (FindSettlementTypeCode).
struct SettlementType
{
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, SettlementType, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column))
        set(static_cast<int16_t>(FindSettlementTypeCode(std::string(*cell))));
    return true;
}

// The class code the class's futures and options entries give the underlying code of the cell.
struct FutOptEntry
{
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, FutOptEntry, Set set)
{
    if (const std::string_view* cell = ctx.row.Find(column))
        set(ctx.cls.FindFutOptEntry(std::string(*cell)));
    return true;
}

// The step price in units of the factor, while the security has none (StepPrice); the 32-bit step price
// at the scale, set as the decimal (StepPriceT).
struct StepPrice
{
    double factor;
};
struct StepPriceT
{
    uint16_t scale;
};

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, StepPrice rule, Set set)
{
    if (ctx.row.Has(column) && IsZero(ctx.security.GetStepPrice()))
        set(ctx.row.Units(column, rule.factor));
    return true;
}

template <typename Set> bool Read(RowContext& ctx, const CCsvColumn& column, StepPriceT rule, Set set)
{
    if (ctx.row.Has(column) && IsZero(ctx.security.GetStepPriceT()))
    {
        ctx.row.ScaledHalfUp32Pow10(column, rule.scale);
        set(ctx.row.Decimal(column));
    }
    return true;
}

// The rows of SecurityColumnRows.def in turn; false when one stops the build.
bool ReadColumns(RowContext& ctx)
{
    const SecurityColumns& cols = ctx.in.columns;
    TS::CKestrinSecurity& security = ctx.security;
#define TS_SECURITY_COLUMN(rows, column, conversion, setter, flag)                                           \
    if (Reads(ctx, RowsOf::rows) && !Read(ctx, cols[Col::column], conversion,                                \
                                          [&security](const auto&... value)                                  \
                                          {                                                                  \
                                              security.setter(value...);                                     \
                                              SetFlag<flag>(security, value...);                             \
                                          }))                                                                \
        return false;
#define TS_SECURITY_VALUE(rows, setter, value)                                                               \
    if (Reads(ctx, RowsOf::rows))                                                                            \
        security.setter(value);
#include "SecurityColumnRows.def"
#undef TS_SECURITY_VALUE
#undef TS_SECURITY_COLUMN
    return true;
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
    RowContext ctx{in, builder, row, *attached, *security, built};
    ctx.futOpt = IsFutOptClass(*attached);
    ctx.option = attached->IsOptionsClass();
    if (ReadColumns(ctx))
        built.hasCurrency = row.Has(cols[Col::CURRENCYID]);
    built.security = std::move(security);
    return built;
}
} // namespace TS::Kestrin::SecurityRows
