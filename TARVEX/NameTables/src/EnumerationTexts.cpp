/*
 * Turns kernel enumeration values into constant texts and into numbers for the wire. The name
 * functions are generated from the rows file and pass their value to TextOf, which keeps one set
 * of texts per table and answers a reference into it. The wire functions share WithinOrZero, so a
 * value outside the accepted range becomes 0. The ToString overloads cast typed enumerations to
 * their codes and copy the text of the matching name function.
 */
#include "NameTables/EnumerationTexts.h"

#include "foundation/Thread/ReportAssertion.h"

#include <vector>

namespace TS
{
namespace
{
// The constant texts of one table, made once from its rows.
class CEnumTexts
{
public:
    explicit CEnumTexts(const EnumTextTable& table) : m_table(table), m_other(table.other)
    {
        // Texts are added in row order, so m_texts[i] belongs to rows[i]; Find relies on the two
        // lists staying parallel.
        m_texts.reserve(table.rows.size());
        for (const EnumText& row : table.rows)
            m_texts.emplace_back(row.text);
    }

    const std::string& Find(int64_t value) const
    {
        // The first row with the value wins when a value is listed twice.
        for (std::size_t i = 0; i < m_table.rows.size(); ++i)
            if (m_table.rows[i].value == value)
                return m_texts[i];
        // Only a table with an assertion text reports an unmatched value; the caller gets the
        // fallback text either way.
        if (m_table.assertion)
            Library::Thread::ReportAssertion(m_table.assertion, __FILE__, __LINE__);
        return m_other;
    }

private:
    // Held by reference, so the table must outlive this object; TextOf passes tables that are
    // template arguments and thus have static storage.
    const EnumTextTable& m_table;
    std::vector<std::string> m_texts;
    std::string m_other;
};

// One set of texts per table, made on the table's first use.
template <const EnumTextTable& Table> const std::string& TextOf(int64_t value)
{
    // Each table instantiates its own function and so its own static, which lets callers keep the
    // returned reference after the call.
    static const CEnumTexts texts(Table);
    return texts.Find(value);
}

// Both bounds are inclusive. Where low is 0, a result of 0 can mean either the value 0 or one out
// of range.
uint32_t WithinOrZero(int64_t value, int64_t low, int64_t high)
{
    return value >= low && value <= high ? static_cast<uint32_t>(value) : 0;
}
} // namespace

const std::string& UnknownValueName()
{
    static const std::string unknown = "?";
    return unknown;
}

#define ENUM_TABLE(function, type, other, assertion)                                                         \
    const std::string& function(type value)                                                                  \
    {                                                                                                        \
        return TextOf<EnumTables::function>(value);                                                          \
    }
#define ENUM_TEXT(value, text)
#define ENUM_END()
#include "NameTables/EnumerationTexts.def"

const std::string& OrderOptionalCodeName(const OrderOptionalCode& code)
{
    static const std::string empty = "empty";
    return code.empty ? empty : OrderCodeName(code.code);
}

uint32_t CapacityWireValue(uint16_t value)
{
    return WithinOrZero(value, 1, 11);
}

uint32_t ExtOrderStatusWireValue(uint16_t value)
{
    return WithinOrZero(value, 1, 12);
}

uint32_t OrderOptionalCodeValue(uint8_t code)
{
    return WithinOrZero(code, 0, 3);
}

// For example 3 stays 3, 4 becomes 5 and 5 becomes 6, while 6 becomes 7 and so falls out of range
// to 0.
uint32_t PassiveOnlyWireValue(uint16_t value)
{
    // The wire has no value 4: kernel values 4 and 5 move up by one.
    return value >= 4 ? WithinOrZero(value + 1, 5, 6) : WithinOrZero(value, 1, 3);
}

uint32_t SideQualifierWireValue(uint16_t value)
{
    return WithinOrZero(value, 1, 5);
}

// The argument is signed, and a negative session such as -1 gives 0.
uint32_t TradingSessionWireValue(int16_t value)
{
    return WithinOrZero(value, 0, 5);
}

uint32_t Range0To4WireValue(uint16_t value)
{
    return WithinOrZero(value, 0, 4);
}

std::string ToString(DayCountBasis value)
{
    return DayCountName(static_cast<uint8_t>(value));
}

std::string ToString(CouponType value)
{
    return CouponTypeName(static_cast<uint8_t>(value));
}

std::string ToString(RepoBasis value)
{
    return RepoBasisName(static_cast<uint8_t>(value));
}

std::string ToString(OrderState value)
{
    return OrderStateName(static_cast<uint32_t>(value));
}

std::string ToString(BuySell value)
{
    return BuySellName(static_cast<uint16_t>(value));
}

std::string ToString(uint8_t number)
{
    // The number is written in digits, not as a character: 65 gives "65".
    return std::to_string(number);
}
} // namespace TS
