// The security record: construction, accessors, the text form, the copy of a description, identifiers,
// flags and the static parameters.

#include "Containers/Security.h"

#include "Containers/Class.h"
#include "Containers/DataLogFields.h"

#include "foundation/Utils/DataOutStream.h"
#include "foundation/Utils/Rounding.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <span>
#include <string_view>
#include <type_traits>

namespace TS
{
namespace
{
// Names longer than this are cut, not refused, by SetName and SetNameText. The length is counted
// in char units, so a text of 40 plain letters keeps its first 32.
constexpr std::size_t ShortNameLength = 32;
constexpr std::size_t FullNameLength = 128;

// GetName answers by reference, so a miss needs a pair that outlives the call. This one is static
// and const, and every miss shares it.
const std::pair<std::string, std::string>& EmptyNames()
{
    static const std::pair<std::string, std::string> empty;
    return empty;
}

// The kind-dependent flag bit of n for a kind, or -1 when the kind has none.
int KindFlagBit(uint16_t kind, unsigned n)
{
    // Maps the numbers 6 to 10 by kind: for kind 1 the bit is n itself, for kind 2 it is n + 8. So
    // n = 6 is bit 6 for kind 1 and bit 14 for kind 2, and n = 10 is bit 10 or bit 18.
    if (n >= 6 && n <= 10)
    {
        if (kind == 1)
            return static_cast<int>(n);
        if (kind == 2)
            return static_cast<int>(n + 8);
    }
    // These two keep their own number, and follow directly on bits 14 to 18 that kind 2 gets from
    // the shift above. For kind 1 they give -1.
    if ((n == 19 || n == 20) && kind == 2)
        return static_cast<int>(n);
    return -1;
}

// Tells which bits GetSpecificFlag and SetSpecificFlag may touch by plain number: 0 to 5 and 8 to
// 13. Bits 6 and 7, and those from 14 up, are refused there. Bits 8 to 10 are also what
// KindFlagBit gives for kind 1, so both pairs of accessors reach them.
bool IsDirectFlagBit(unsigned bit)
{
    return bit <= 5 || (bit >= 8 && bit <= 13);
}
} // namespace

CSecurity::CSecurity() : CSecurity(0, 0) {}

CSecurity::CSecurity(std::size_t extraIntValues, std::size_t extraDoubleValues)
{
    // The room is reserved before RegisterValues adds the parameters. The extra counts let a
    // caller ask at once for the values it will add on top of the ones registered here.
    GetParContainer()->Reserve(OwnIntValues + extraIntValues, OwnDoubleValues + extraDoubleValues);
    RegisterValues();
}

CSecurity::~CSecurity() = default;

// Unlike the constructors above, it neither reserves room nor calls RegisterValues, so the
// parameters of this class are not in the container when its body ends.
CSecurity::CSecurity(ValuesOfDerived) {}

const CParValueLayout& CSecurity::ValueLayout() const
{
    // Built once, from the first object that asks, and then used for all later ones; the language
    // makes this first call thread-safe. What goes into it must therefore hold for any object of
    // the class and not depend on the state of the first.
    static const CParValueLayout layout = [this]
    {
        CParValueLayout made;
        // The casts give the braced list a single element type, which the loop needs to deduce it.
        // A new int or double value has to be added to the list of its type, or RegisterValues
        // will not pass it to the container.
        for (const IParValue<int>* value : {static_cast<const IParValue<int>*>(&m_lotSize),
                                            static_cast<const IParValue<int>*>(&m_settleDate),
                                            static_cast<const IParValue<int>*>(&m_listLevel),
                                            static_cast<const IParValue<int>*>(&m_complexProduct),
                                            static_cast<const IParValue<int>*>(&m_expDate),
                                            static_cast<const IParValue<int>*>(&m_couponPeriod),
                                            static_cast<const IParValue<int>*>(&m_nextCoupon),
                                            static_cast<const IParValue<int>*>(&m_buyBackDate)})
            made.Add(this, *value);
        for (const IParValue<double>* value : {static_cast<const IParValue<double>*>(&m_strike),
                                               static_cast<const IParValue<double>*>(&m_accruedInt),
                                               static_cast<const IParValue<double>*>(&m_couponValue),
                                               static_cast<const IParValue<double>*>(&m_buyBackPrice),
                                               static_cast<const IParValue<double>*>(&m_yield),
                                               static_cast<const IParValue<double>*>(&m_basePrice)})
            made.Add(this, *value);
        return made;
    }();
    return layout;
}

void CSecurity::RegisterValues()
{
    GetParContainer()->AddParameters(ValueLayout(), this);
}

std::string CSecurity::ClassCode() const
{
    return m_class == nullptr ? std::string() : m_class->GetKey();
}

std::string CSecurity::GetKey() const
{
    return ClassCode();
}

bool CSecurity::IsExcludedBy(const Library::Utils::CFilter<std::string>& filter) const
{
    // Without a class there is no key to judge, so the verdict handed on is NoKey; otherwise the
    // class judges its own key against the filter.
    return CClass::Excludes(m_class == nullptr ? CClass::KeyVerdict::NoKey : m_class->JudgeKey(filter), *this,
                            filter);
}

namespace
{
// The end of the furthest value of the list that lies in the object at `start` beyond `end`, else `end`.
template <typename T>
std::size_t FurthestValueEnd(std::span<IParValue<T>* const> values, const char* start, std::size_t end)
{
    // Values outside the object's first page (held elsewhere, or before it) are not the pass's to load.
    constexpr std::size_t kReach = 4096;
    // Takes the maximum over all values, so their order in the list does not matter and the result
    // is never below the `end` passed in.
    for (const IParValue<T>* value : values)
    {
        const char* at = reinterpret_cast<const char*>(value);
        // The lower bound is tested first, so the difference is not negative when it is cast to an
        // unsigned size. Just the start of a value has to lie within reach; its cell may end
        // beyond it.
        if (at >= start && at < start + kReach)
            end = std::max(end, static_cast<std::size_t>(at - start) + sizeof(CParValueCell<T>));
    }
    return end;
}
} // namespace

// Gives the number of bytes, counted from the CData part, that cover this object and the parameter
// values lying shortly after it. It begins with the size of CSecurity, lets the int values extend
// that, and then lets the double values extend the result. With a size of 600 and one further
// value whose 16-byte cell starts at 640, the answer is 656.
std::size_t CSecurity::PassBytes() const
{
    const char* start = reinterpret_cast<const char*>(static_cast<const CData*>(this));
    const CSecParContainer& params = *GetParContainer();
    const std::size_t own = sizeof(CSecurity);
    return FurthestValueEnd(params.GetDoubleParameters(), start,
                            FurthestValueEnd(params.GetIntParameters(), start, own));
}

// The three arguments play no part in the answer, which is just the sendable flag.
bool CSecurity::IsSendable(uint32_t, void*, const std::string&)
{
    return GetSendable();
}

// Inlined into both ways of writing the text form.
[[gnu::always_inline]] inline char* CSecurity::PutDataLogFields(char* end) const
{
    using Library::Utils::DataLogging::CFieldLine;
    // The key is the class's code (GetKey), read in place instead of as a text of its own: the bytes of
    // the class's CFixedText<CodeWidth>, which GetClassCodeCStr gives.
    end = m_class == nullptr ? CFieldLine::PutField(end, std::string_view())
                             : CFieldLine::PutFixedField<CClass::CodeWidth>(end, m_class->GetClassCodeCStr());
    // Each put returns the new end of the text, which must be handed to the next one; dropping a
    // result would let the following field overwrite this one.
    end = CFieldLine::PutField(end, m_secCode);
    // The last two fields depend on this check, so the line has two or four fields. ToDataLog
    // reserves room for all four in either case.
    if (Library::Utils::DataLogging::IsWritten(1))
    {
        end = CFieldLine::PutField(end, GetComplexProduct());
        end = CFieldLine::PutField(end, m_closeValue);
    }
    return end;
}

char* CSecurity::WriteDataLogFields(char* end) const
{
    return PutDataLogFields(end);
}

// Writes the title, a colon and a space, and then the fields, by one of two ways that share
// PutDataLogFields. A field added there needs its room added to FieldsRoom here, because the
// writing itself checks no bounds.
void CSecurity::ToDataLog(std::string& text) const
{
    using Library::Utils::DataLogging::CFieldLine;
    constexpr std::string_view Title = "Security";
    constexpr std::size_t FieldsRoom = CFieldLine::FieldRoom(CFixedText<CClass::CodeWidth>()) +
                                       CFieldLine::FieldRoom(CFixedText<12>()) + CFieldLine::FieldRoom(0) +
                                       CFieldLine::FieldRoom(0u);
    static_assert(Title.size() + 2 + FieldsRoom <= DataLogTextRoom, "the line fits in a line's room");
    // FieldsRoom counts a 12-character text for the security code. This stops the build if the
    // member's type changes and the sum above is left as it was.
    static_assert(std::is_same_v<decltype(m_secCode), CFixedText<12>>);
    // Straight into the line's room when the writer of the line offers it.
    if (char* room = CDataLogRoom::Claim(text))
    {
        std::memcpy(room, Title.data(), Title.size());
        std::memcpy(room + Title.size(), ": ", 2);
        // The title takes 8 bytes and the separator 2, so the fields start at offset 10. Written
        // is given the end of the text, which tells the owner of the room how much was used.
        CDataLogRoom::Written(PutDataLogFields(room + Title.size() + 2));
        return;
    }
    CFieldLine line(text, Title);
    line.Commit(PutDataLogFields(line.Reserve(FieldsRoom)));
}

// Copies the description member by member into an existing object. The sendable and favourite
// flags and the known mask are not part of it and keep this object's values.
void CSecurity::CopyFrom(const CSecurity& source)
{
    m_class = source.m_class;
    m_names = source.m_names;
    m_specificFlags = source.m_specificFlags;
    m_secType = source.m_secType;
    m_secSubtype = source.m_secSubtype;
    // The legs are cloned, so the two securities own separate lists and a later change to one does
    // not show in the other. A source without legs drops the ones held here.
    m_legs = source.m_legs ? source.m_legs->Clone() : nullptr;
    m_secCode = source.m_secCode;
    m_isin = source.m_isin;
    m_rare = source.m_rare;
    m_regNumber = source.m_regNumber;
    m_cfi = source.m_cfi;
    m_faceUnit = source.m_faceUnit;
    m_tradeCurrency = source.m_tradeCurrency;
    m_faceValue = source.m_faceValue;
    m_matDate = source.m_matDate;
    // Parameter values are carried over in their stored form, which avoids a conversion and any
    // rounding, and makes the result independent of when m_scale is copied.
    m_settleDate.SetStored(source.m_settleDate.GetStored());
    m_lotSize.SetStored(source.m_lotSize.GetStored());
    m_minStep = source.m_minStep;
    m_scale = source.m_scale;
    m_qtyScale = source.m_qtyScale;
    m_qtyMultiplier = source.m_qtyMultiplier;
    m_qtyScaleCcy1 = source.m_qtyScaleCcy1;
    m_qtyScaleCcy2 = source.m_qtyScaleCcy2;
    m_listLevel.SetStored(source.m_listLevel.GetStored());
    m_accruedInt.SetStored(source.m_accruedInt.GetStored());
    m_accruedIntDecimal = source.m_accruedIntDecimal;
    m_couponValue.SetStored(source.m_couponValue.GetStored());
    m_couponPeriod.SetStored(source.m_couponPeriod.GetStored());
    m_nextCoupon.SetStored(source.m_nextCoupon.GetStored());
    m_buyBackDate.SetStored(source.m_buyBackDate.GetStored());
    m_buyBackPrice.SetStored(source.m_buyBackPrice.GetStored());
    m_yield.SetStored(source.m_yield.GetStored());
    m_strike.SetStored(source.m_strike.GetStored());
    m_expDate.SetStored(source.m_expDate.GetStored());
    m_closeValue = source.m_closeValue;
}

bool CSecurity::HasDescription() const
{
    return true;
}

bool CSecurity::GetIdentifiers(CSecurityIdentifiers& entry) const
{
    // The code is set even when it is empty, whereas the identifiers below are passed on only if
    // they have text. For an empty one SetText is not called, so whatever the entry held for that
    // kind is left alone.
    entry.code = m_secCode.Get();
    const std::pair<uint8_t, const char*> identifiers[] = {{1, m_isin.c_str()},
                                                           {5, m_rare.CStr(&Rare::sedolCode)},
                                                           {6, m_regNumber.c_str()},
                                                           {11, m_faceUnit.c_str()}};
    for (const auto& [kind, text] : identifiers)
        if (text[0] != '\0')
            entry.SetText(kind, text);
    return true;
}

// A separator follows each of the four parts, the last and the empty ones included, so a part
// keeps its place. A code of ABC with nothing else and ';' gives "ABC;;;;".
std::string CSecurity::GetIdentifiersText(char separator) const
{
    std::string text;
    for (const char* part :
         {m_secCode.c_str(), m_isin.c_str(), m_regNumber.c_str(), m_rare.CStr(&Rare::sedolCode)})
    {
        text += part;
        text += separator;
    }
    return text;
}

std::string CSecurity::GetFaceUnit() const
{
    return m_faceUnit.Get();
}
void CSecurity::SetFaceUnit(const char* text)
{
    m_faceUnit.Assign(Text(text));
}
void CSecurity::SetFaceUnit(const std::string& text)
{
    m_faceUnit.Assign(Text(text));
}
void CSecurity::SetFaceUnit(std::string_view text)
{
    m_faceUnit.Assign(text);
}
void CSecurity::SetTradeCurrency(const char* text)
{
    m_tradeCurrency.Assign(Text(text));
}
void CSecurity::SetTradeCurrency(const std::string& text)
{
    m_tradeCurrency.Assign(Text(text));
}
void CSecurity::SetTradeCurrency(std::string_view text)
{
    m_tradeCurrency.Assign(text);
}
uint32_t CSecurity::GetMatDate() const
{
    return m_matDate;
}
void CSecurity::SetMatDate(uint32_t yyyymmdd)
{
    m_matDate = yyyymmdd;
}
void CSecurity::SetSettleCode(const char* text)
{
    m_settleCode.Assign(Text(text));
}
void CSecurity::SetSettleCode(const std::string& text)
{
    m_settleCode.Assign(Text(text));
}

// Kind 0 clears the flag and kind 1 sets it; any other kind leaves it as it was. SetOptionType
// differs here, since there everything but 1 clears its flag.
void CSecurity::SetOptionKind(uint16_t kind)
{
    if (kind == 0)
        m_specificFlags &= ~FlagOptionKind;
    else if (kind == 1)
        m_specificFlags |= FlagOptionKind;
}

bool CSecurity::IsSpreadClass() const
{
    return m_class != nullptr && m_class->GetKind() == 5;
}

std::string CSecurity::GetIsin() const
{
    return m_isin.Get();
}
void CSecurity::SetIsin(const char* text)
{
    m_isin.Assign(Text(text));
}
void CSecurity::SetIsin(const std::string& text)
{
    m_isin.Assign(Text(text));
}
void CSecurity::SetIsin(std::string_view text)
{
    m_isin.Assign(text);
}
std::string CSecurity::GetRegNumber() const
{
    return m_regNumber.Get();
}
void CSecurity::SetRegNumber(const char* text)
{
    m_regNumber.Assign(Text(text));
}
void CSecurity::SetRegNumber(const std::string& text)
{
    m_regNumber.Assign(Text(text));
}
void CSecurity::SetRegNumber(std::string_view text)
{
    m_regNumber.Assign(text);
}
void CSecurity::SetSecSubtype(uint16_t subtype)
{
    m_secSubtype = subtype;
}
uint16_t CSecurity::GetSecSubtype() const
{
    // A subtype of 0 counts as not set and reads as 1. Code that needs the stored number, such as
    // FillBondSecDescEx4, reads the member directly.
    return m_secSubtype == 0 ? 1 : m_secSubtype;
}

uint32_t CSecurity::GetLotMultiplier() const
{
    // The test uses the kind of the class and not GetSecType, so a type set on the security itself
    // does not change the multiplier.
    if (m_class != nullptr && (m_class->GetKind() == 3 || m_class->GetKind() == 4))
        return 1;
    return static_cast<uint32_t>(m_lotSize.GetStored());
}

uint16_t CSecurity::GetSecType() const
{
    // A type set on the security wins over the kind of its class, and 0 means not set. With
    // neither a type nor a class the answer is 0. The kind flags depend on this choice too.
    if (m_secType != 0)
        return m_secType;
    return m_class == nullptr ? 0 : m_class->GetKind();
}

Library::Utils::CDecimal64 CSecurity::GetFaceValue() const
{
    return Library::Utils::CDecimal64::FromDouble(m_faceValue, m_scale);
}

Library::Utils::CDecimal64 CSecurity::GetMinStep() const
{
    // The step is held as a whole number at the security's scale: a step of 5 with scale 2 is
    // 0.05.
    return Library::Utils::CDecimal64(m_minStep, m_scale);
}

Library::Utils::CPrice CSecurity::GetBasePrice() const
{
    return Library::Utils::CPrice::FromProvider(m_basePrice.GetStored(), this);
}

void CSecurity::SetBaseActive(const CSecurity& underlying)
{
    // The underlying is recorded by its two codes, which FillFutOptSecDescEx6 later writes into
    // the record.
    m_rare.Assign(&Rare::baseActiveClassCode, underlying.ClassCode());
    m_rare.Assign(&Rare::baseActiveSecCode, underlying.m_secCode.View());
}

// Looks for the exact language first. For None it then falls back to the first entry of the table,
// while any other missing language gives the shared empty pair. The reference points into the
// table, so it must not be kept across a change of the names.
const std::pair<std::string, std::string>& CSecurity::GetName(Library::Lang lang) const
{
    const auto found = m_names.find(lang);
    if (found != m_names.end())
        return found->second;
    if (lang == Library::Lang::None && !m_names.empty())
        return m_names.begin()->second;
    return EmptyNames();
}

void CSecurity::SetName(const std::string& shortName, const std::string& fullName, Library::Lang lang)
{
    m_names.Set(lang, std::string_view(shortName).substr(0, ShortNameLength),
                std::string_view(fullName).substr(0, FullNameLength));
}

void CSecurity::SetNameText(std::string_view shortName, std::string_view fullName, Library::Lang lang)
{
    m_names.Set(lang, shortName.substr(0, ShortNameLength), fullName.substr(0, FullNameLength));
}

void CSecurity::SetStrike(double value)
{
    // The value is scaled with the m_scale of this moment, so the scale has to be set before the
    // strike. The same holds for SetBuyBackPriceFromDouble and for the rounded value in
    // SetAccruedInt.
    m_strike.SetStored(Library::Utils::ScaleDouble(value, m_scale));
}

void CSecurity::SetBuyBackPriceFromDouble(double value)
{
    m_buyBackPrice.SetStored(Library::Utils::RoundHalfAwayFromZero(value, m_scale));
}

void CSecurity::SetCouponValueFromDouble(double value)
{
    // The number of digits is fixed at 2 here and for the yield, and does not follow m_scale.
    m_couponValue.SetStored(Library::Utils::RoundHalfAwayFromZero(value, 2));
}

void CSecurity::SetYieldAtPrevWaPriceFromDouble(double value)
{
    m_yield.SetStored(Library::Utils::RoundHalfAwayFromZero(value, 2));
}

double CSecurity::GetAccruedInt() const
{
    // Reads the decimal form and not m_accruedInt, so the digits are those of the scale it was set
    // with: mantissa 1234 with scale 2 gives 12.34.
    return static_cast<double>(m_accruedIntDecimal.Mantissa()) /
           Library::Utils::Pow10(m_accruedIntDecimal.Scale());
}

// The accrued interest is held twice: as a parameter value rounded at m_scale, and as a decimal at
// the caller's scale. The setters write both, so change neither member alone.
void CSecurity::SetAccruedInt(double value, uint16_t scale)
{
    m_accruedInt.SetStored(Library::Utils::RoundHalfAwayFromZero(value, m_scale));
    m_accruedIntDecimal = Library::Utils::CDecimal64::FromDoubleRounded(value, scale);
}

void CSecurity::SetAccruedIntScaled(int64_t mantissa, uint16_t scale)
{
    const double value = static_cast<double>(mantissa) / Library::Utils::Pow10(scale);
    m_accruedInt.SetStored(Library::Utils::RoundHalfAwayFromZero(value, m_scale));
    // The decimal takes the mantissa as given instead of going through the double. For 12345 with
    // scale 3 it stays exactly 12345 and 3, while the parameter value is rounded from 12.345.
    m_accruedIntDecimal = Library::Utils::CDecimal64(mantissa, scale);
}

void CSecurity::SetAccruedIntDecimal(const Library::Utils::CDecimal64& value)
{
    SetAccruedIntScaled(value.Mantissa(), value.Scale());
}

void CSecurity::SetOptionType(uint16_t type)
{
    if (type == 1)
        m_specificFlags |= FlagOptionCall;
    else
        m_specificFlags &= ~FlagOptionCall;
}

bool CSecurity::GetSpecificFlag(unsigned bit) const
{
    // The range check comes first and also guards the shift, which would be undefined for a bit of
    // 32 or more. A bit outside the direct ranges reads as false even when it is set.
    return IsDirectFlagBit(bit) && (m_specificFlags & (1u << bit)) != 0;
}

void CSecurity::SetSpecificFlag(unsigned bit, bool on)
{
    if (!IsDirectFlagBit(bit))
        return;
    if (on)
        m_specificFlags |= 1u << bit;
    else
        m_specificFlags &= ~(1u << bit);
}

bool CSecurity::GetKindFlag(unsigned n) const
{
    const int bit = KindFlagBit(GetSecType(), n);
    return bit >= 0 && (m_specificFlags & (1u << bit)) != 0;
}

void CSecurity::SetKindFlag(unsigned n, bool on)
{
    // The bit depends on the current type, so the type or the class must be known before a flag is
    // set. If the type goes from 1 to 2, flag 6 is looked up at bit 14 and no longer at bit 6.
    const int bit = KindFlagBit(GetSecType(), n);
    if (bit < 0)
        return;
    if (on)
        m_specificFlags |= 1u << bit;
    else
        m_specificFlags &= ~(1u << bit);
}

namespace
{
// One counter for all securities, so a walk over many of them can compare a single number before
// and after.
std::atomic<uint64_t> g_unknownEpoch{0};
} // namespace

uint64_t CSecurity::UnknownEpoch()
{
    return g_unknownEpoch.load();
}

void CSecurity::SetSendable(bool on)
{
    if (on)
    {
        // Moved after the flag: a walk that read the epoch before it sees the flag or walks again.
        if ((m_flags.fetch_or(SendableBit) & SendableBit) == 0 && m_knownMask.load() != AllKnown)
            g_unknownEpoch.fetch_add(1);
    }
    else
        m_flags.fetch_and(static_cast<uint8_t>(~SendableBit));
}

// The favourite and sendable bits share m_flags. The atomic read-and-modify keeps a change of one
// from undoing a change of the other made on another thread at the same time.
void CSecurity::SetFavourite(bool on)
{
    if (on)
        m_flags.fetch_or(FavouriteBit);
    else
        m_flags.fetch_and(static_cast<uint8_t>(~FavouriteBit));
}

void CSecurity::ResetDescriptionState()
{
    // The flag goes before the mask. The other way round, the security would for a moment be
    // sendable with nothing known, and no move of the epoch would tell a walk about it.
    SetSendable(false);
    m_knownMask.store(0);
}
} // namespace TS
