#include "Kestrin/KestrinContainers.h"

#include "Kestrin/KestrinSecurity.h"

namespace TS
{
CKestrinSecurityContainer::CKestrinSecurityContainer(uint32_t minChangeInterval)
    : CSecurityContainer(minChangeInterval)
{
    // The gate's securities get their values before they are added and never change after it (a load
    // replaces them): a fill for a reader that has them as they are reads none of their values.
    SetChangesMarked();
}

CKestrinSecurityContainer::~CKestrinSecurityContainer()
{
    m_bySecCode.Clear();
}

void CKestrinSecurityContainer::Clear()
{
    m_bySecCode.Clear();
    CSecurityContainer::Clear();
}

CContainer::CElement* CKestrinSecurityContainer::AddSecurity(std::unique_ptr<CSecurity>& security)
{
    if (!security)
        return nullptr;
    CElement* element = CSecurityContainer::AddSecurity(security);
    if (element != nullptr)
        m_bySecCode.Add(element); // the first security of a code keeps the entry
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
    CElement* element = m_bySecCode.Find(secCode);
    if (element == nullptr)
        return nullptr;
    return dynamic_cast<CKestrinSecurity*>(element->GetData());
}

CFutLimitContainer::CFutLimitContainer() : CContainer(1, 0, 0) {}

CFutLimitContainer::~CFutLimitContainer() = default;

CKestrinContainerCreator::~CKestrinContainerCreator() = default;

std::unique_ptr<CContainer> CKestrinContainerCreator::CreateSecurityContainer(uint32_t sendInterval)
{
    return std::make_unique<CKestrinSecurityContainer>(sendInterval);
}
} // namespace TS
