#pragma once
// The description texts of a security that most securities leave empty (the vendors' identifiers, the
// stock code and name, the currencies of a pair, the underlying and the futures' step-price currency
// and tick-size table, the benchmark), kept in one block that the first non-empty text makes. Without
// the block every text reads empty.

#include "Containers/DataLogFields.h"

#include <memory>
#include <string_view>

namespace TS
{
class CSecurityRareTexts
{
public:
    // The texts of the block, each a fixed field of its own width.
    struct Fields
    {
        CFixedText<32> ricCode;
        CFixedText<20> bsid;
        CFixedText<7> sedolCode;
        CFixedText<9> cusipCode;
        CFixedText<12> stockCode;
        CFixedText<32> stockName;
        CFixedText<12> stepPriceCurrency;
        CFixedText<64> tickSizeTableId;
        CFixedText<12> baseActiveClassCode;
        CFixedText<12> baseActiveSecCode;
        CFixedText<12> ccy1;
        CFixedText<12> ccy2;
        CFixedText<12> benchmark;
    };
    template <std::size_t N> using Field = CFixedText<N> Fields::*;

    CSecurityRareTexts() = default;
    // A copy holds a block of its own when the source has one.
    CSecurityRareTexts(const CSecurityRareTexts& other)
        : m_fields(other.m_fields ? std::make_unique<Fields>(*other.m_fields) : nullptr)
    {
    }
    // Takes every text of the source; a source without a block leaves every text empty.
    CSecurityRareTexts& operator=(const CSecurityRareTexts& other)
    {
        if (this == &other)
            return *this;
        if (!other.m_fields)
            m_fields.reset();
        else if (m_fields)
            *m_fields = *other.m_fields;
        else
            m_fields = std::make_unique<Fields>(*other.m_fields);
        return *this;
    }
    ~CSecurityRareTexts() = default;

    // The field's text up to its zero byte; empty without a block.
    template <std::size_t N> const char* CStr(Field<N> field) const
    {
        return m_fields ? (m_fields.get()->*field).c_str() : "";
    }
    template <std::size_t N> std::string_view View(Field<N> field) const
    {
        return m_fields ? (m_fields.get()->*field).View() : std::string_view();
    }
    // Sets the field as CFixedText::Assign does; an empty text on a security without a block makes none.
    template <std::size_t N> void Assign(Field<N> field, std::string_view text)
    {
        if (!m_fields)
        {
            if (text.empty() || text.front() == '\0')
                return;
            m_fields = std::make_unique<Fields>();
        }
        (m_fields.get()->*field).Assign(text);
    }
    // Whether a text was ever set non-empty (the block exists).
    bool HasBlock() const { return m_fields != nullptr; }

private:
    std::unique_ptr<Fields> m_fields;
};
} // namespace TS
