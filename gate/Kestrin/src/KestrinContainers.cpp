#include "Kestrin/KestrinContainers.h"

#include "Kestrin/KestrinSecurity.h"

namespace TS
{
CKestrinSecurityContainer::CKestrinSecurityContainer(uint32_t minChangeInterval)
    : CSecurityContainer(minChangeInterval)
{
}

CKestrinSecurityContainer::~CKestrinSecurityContainer()
{
    m_bySecCode.clear();
}

void CKestrinSecurityContainer::Clear()
{
    m_bySecCode.clear();
    CSecurityContainer::Clear();
}

CContainer::CElement* CKestrinSecurityContainer::AddSecurity(std::unique_ptr<CSecurity>& security)
{
    if (!security)
        return nullptr;
    const CSecurityKey code({}, security->GetSecCodeView());
    CElement* element = CSecurityContainer::AddSecurity(security);
    if (element != nullptr)
        m_bySecCode.emplace(code, element); // the first security of a code keeps the entry
    return element;
}

std::unique_ptr<CSecurity> CKestrinSecurityContainer::CreateSecurity() const
{
    return std::make_unique<CKestrinSecurity>();
}

CKestrinSecurity* CKestrinSecurityContainer::FindBySecCode(const std::string& secCode) const
{
    if (!CSecurityKey::IsExact({}, secCode))
        return nullptr;
    const auto it = m_bySecCode.find(CSecurityKey({}, secCode));
    if (it == m_bySecCode.end())
        return nullptr;
    return dynamic_cast<CKestrinSecurity*>(it->second->GetData());
}

CFutLimitContainer::CFutLimitContainer() : CContainer(1, 0, 0) {}

CFutLimitContainer::~CFutLimitContainer() = default;

CKestrinContainerCreator::~CKestrinContainerCreator() = default;

std::unique_ptr<CContainer> CKestrinContainerCreator::CreateSecurityContainer(uint32_t sendInterval)
{
    return std::make_unique<CKestrinSecurityContainer>(sendInterval);
}
} // namespace TS
