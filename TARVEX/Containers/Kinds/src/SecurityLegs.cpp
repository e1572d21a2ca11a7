/*
 * Holds the legs of a multi-leg instrument as a list that owns them, each leg with its codes in
 * fixed character fields. Text enters a leg through CopyCut, which cuts what does not fit. Legs
 * enter the list through AddLeg, which gives them their position, and Clone uses the same way to
 * build an independent copy. Lookups hand out plain pointers that stay owned by the list.
 */
#include "Containers/SecurityLegs.h"

#include <algorithm>
#include <cstring>

namespace TS
{
namespace
{
// Copies at most N characters and terminates; a null text gives an empty field.
template <std::size_t Size> void CopyCut(char (&field)[Size], const char* text, std::size_t length)
{
    // One place is kept for the terminator, so a field of 13 characters holds at most 12 of the
    // text. A null text counts as length 0 and is not read.
    const std::size_t n = text == nullptr ? 0 : std::min(length, Size - 1);
    if (n != 0)
        std::memcpy(field, text, n);
    field[n] = '\0';
}
template <std::size_t Size> void CopyCut(char (&field)[Size], const char* text)
{
    CopyCut(field, text, text == nullptr ? 0 : std::strlen(text));
}
} // namespace

std::unique_ptr<CSecurityLeg> CSecurityLeg::Clone() const
{
    return std::make_unique<CSecurityLeg>(*this);
}

void CSecurityLeg::SetClassCode(const std::string& code)
{
    CopyCut(m_classCode, code.c_str());
}
void CSecurityLeg::SetClassCode(const char* code)
{
    CopyCut(m_classCode, code);
}
void CSecurityLeg::SetSecCode(const std::string& code)
{
    CopyCut(m_secCode, code.c_str());
}
void CSecurityLeg::SetSecCode(const char* code)
{
    CopyCut(m_secCode, code);
}
void CSecurityLeg::SetCfi(const std::string& cfi)
{
    CopyCut(m_cfi, cfi.c_str());
}
void CSecurityLeg::SetCfi(const char* cfi)
{
    CopyCut(m_cfi, cfi);
}

bool CSecurityLeg::operator==(const CSecurityLeg& other) const
{
    // Compares the codes, side, settle date and ratio but not the position, so equal legs at
    // different places still match.
    return std::strncmp(m_classCode, other.m_classCode, CodeLength) == 0 &&
           std::strncmp(m_secCode, other.m_secCode, CodeLength) == 0 && m_legSide == other.m_legSide &&
           m_settleDate == other.m_settleDate && std::strncmp(m_cfi, other.m_cfi, CfiLength) == 0 &&
           m_ratioQty == other.m_ratioQty;
}

void CSecurityLegs::Clear()
{
    clear();
}

CSecurityLeg* CSecurityLegs::AddLeg(std::unique_ptr<CSecurityLeg> leg)
{
    if (!leg)
        return nullptr;
    // The size is read before the push, so the position equals the index: 0 for the first leg, 2
    // for the third.
    leg->SetPosition(size());
    push_back(std::move(leg));
    // The pointer stays valid when the list grows, since only the owning pointers move and not the
    // legs.
    return back().get();
}

std::unique_ptr<CSecurityLegs> CSecurityLegs::CreateEmpty() const
{
    return std::make_unique<CSecurityLegs>();
}

std::unique_ptr<CSecurityLegs> CSecurityLegs::Clone() const
{
    std::unique_ptr<CSecurityLegs> copy = CreateEmpty();
    for (const auto& leg : *this)
        copy->AddLeg(leg->Clone());
    return copy;
}

void CSecurityLegs::ForEach(const LegFunction& function) const
{
    for (const auto& leg : *this)
        function(leg.get());
}

// Returns the first leg for which both codes match, or null.
const CSecurityLeg* CSecurityLegs::FindLeg(const std::string& classCode, const std::string& secCode) const
{
    for (const auto& leg : *this)
        if (leg->GetClassCode() == classCode && leg->GetSecCode() == secCode)
            return leg.get();
    return nullptr;
}

const CSecurityLeg* CSecurityLegs::GetLeg(std::size_t index) const
{
    return index < size() ? (*this)[index].get() : nullptr;
}

bool CSecurityLegs::operator==(const CSecurityLegs& other) const
{
    for (std::size_t i = 0; i < size(); ++i)
    {
        const CSecurityLeg* right = other.GetLeg(i);
        if (right == nullptr || *(*this)[i] != *right)
            return false;
    }
    return true;
}
} // namespace TS
