#pragma once
// The gate's own containers: its security container (indexed also by security code alone), the
// futures client limits container and the container factory that puts the gate's security container
// in place of the kernel's.

#include "Containers/Container.h"
#include "Containers/ContainerCreator.h"
#include "Containers/ContainerKeys.h"
#include "Containers/SecurityContainer.h"
#include "Kestrin/SecCodeIndex.h"

#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace TS
{
class CKestrinSecurity;

// "Securities" of the gate: the kernel's index by (class code, security code) plus the element first
// added under each security code.
class CKestrinSecurityContainer : public CSecurityContainer
{
public:
    explicit CKestrinSecurityContainer(uint32_t minChangeInterval);
    ~CKestrinSecurityContainer() override;

    // Empties the code map, then the kernel container.
    void Clear() override;
    // The kernel's AddSecurity; a security it adds whose code is not mapped yet enters the code map.
    CElement* AddSecurity(std::unique_ptr<CSecurity>& security) override;
    // A new empty gate security.
    std::unique_ptr<CSecurity> CreateSecurity() const override;
    // The gate security first added under the code; null when none or of another type.
    CKestrinSecurity* FindBySecCode(const std::string& secCode) const;
    // Whether a security of the code (in any class) was added since the last clear: when not, no
    // (class code, code) pair of it is in the container either.
    bool HasSecCode(std::string_view secCode) const { return m_bySecCode.Find(secCode) != nullptr; }
    // Starts reading the code's places in the code index and in the kernel's index (a row's code, long
    // before its security is added).
    void PrefetchSecCode(std::string_view secCode) const
    {
        m_bySecCode.Prefetch(secCode);
        PrefetchIndexOf(secCode);
    }

private:
    // By the security code alone.
    CSecCodeIndex m_bySecCode;
};

// "FutLim": a plain published container of futures client limits (no index).
class CFutLimitContainer : public CContainer
{
public:
    CFutLimitContainer();
    ~CFutLimitContainer() override;
};

// The kernel's container factory with the gate's security container.
class CKestrinContainerCreator : public CContainerCreator
{
public:
    ~CKestrinContainerCreator() override;
    std::unique_ptr<CContainer> CreateSecurityContainer(uint32_t sendInterval) override;
};
} // namespace TS
