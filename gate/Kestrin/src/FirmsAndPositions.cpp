// Firms and their trade accounts from the settings, money positions generated from the firms' classes,
// and the trade accounts the futures loaders add.
#include "Kestrin/KestrinTS.h"

#include "Containers/KeyedContainers.h"
#include "Kestrin/GateLog.h"
#include "Kestrin/GateNames.h"
#include "Kestrin/KestrinClass.h"
#include "Kestrin/KestrinGlobal.h"
#include "NameTables/GlobalConstants.h"
#include "NameTables/KernelStrings.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFile.h"
#include "foundation/IniFile/SettingReads.h"
#include "foundation/Thread/Mutex.h"

namespace TS::Kestrin
{
// The firms section maps a firm's id to its classes, joined by bars. A section named after the
// firm holds its name and one entry per trade account, account id = class code. Missing containers
// count as success with nothing loaded.
bool CKestrinTS::LoadFirmsAndTrdAccs()
{
    TS::CFirmContainer* firms = GetFirms(*m_global);
    TS::CTrdAccContainer* trdAccs = GetTrdAccs(*m_global);
    if (firms == nullptr || trdAccs == nullptr)
        return true;
    Library::Ini::CIniFile settings(Library::FileUtils::GetFullPath(GetSettingsPath()));
    // Two reads per firm: from one copy of the file, not the whole file read and walked for each.
    settings.HoldContents();
    for (const auto& [firmId, classList] : settings.GetSection(GateSections::Firms))
    {
        // A firm that is already there is skipped together with its section, so accounts added to
        // the settings for it later are not picked up here.
        if (firms->HasFirm(firmId))
            continue;
        auto firm = std::make_unique<TS::CFirm>();
        firm->SetFirmId(firmId);
        firm->SetName(Library::Ini::ReadText(settings, firmId, GateSettings::FirmName));
        // The class list as the kernel splits configured lists: empty pieces at its ends or between
        // bars name no class.
        TS::TextList classes;
        TS::SplitByChar(classList, '|', classes);
        firm->SetClasses(std::set<std::string>(classes.begin(), classes.end()));
        firms->AddFirm(std::move(firm));
        for (const auto& [trdAccId, classCode] : settings.GetSection(firmId))
        {
            // The firm's name sits among the accounts in the same section; without this test its
            // key would become a trade account.
            if (trdAccId == GateSettings::FirmName.key || trdAccs->HasTrdAcc(trdAccId, firmId))
                continue;
            auto trdAcc = std::make_unique<TS::CTrdAcc>();
            trdAcc->SetTrdAccId(trdAccId);
            trdAcc->SetFirmId(firmId);
            // A configured account gets the one class of its entry, whereas AddAutoTrdAcc gives an
            // account all classes of its firm.
            trdAcc->SetClasses({classCode});
            trdAccs->AddTrdAcc(std::move(trdAcc));
        }
    }
    return true;
}

// Walks firms, the classes each firm has, and each class's tags and currencies: a class with 2
// tags and 3 currencies leads to at most 6 positions per firm. A combination for which a position
// is found adds none.
bool CKestrinTS::GeneratePositions()
{
    // Held until the return, so the lists stay locked while they are walked by their next pointers
    // and positions are added.
    const Library::Thread::Lock lock(*m_global);
    TS::CFirmContainer* firms = GetFirms(*m_global);
    TS::CClassContainer* classes = GetClasses(*m_global);
    TS::CPositionContainer* positions = GetPositions(*m_global);
    if (firms == nullptr || classes == nullptr || positions == nullptr)
        return true;
    for (auto* f = firms->GetHead(); f != nullptr; f = f->GetNext())
    {
        const TS::CFirm* firm = dynamic_cast<const TS::CFirm*>(f->GetData());
        if (firm == nullptr)
            continue;
        for (auto* c = classes->GetHead(); c != nullptr; c = c->GetNext())
        {
            // Tags and currencies come from the gate's own class type; an element holding anything
            // else is passed over.
            const auto* cls = dynamic_cast<const Data::CKestrinClass*>(c->GetData());
            if (cls == nullptr || !firm->HasClass(cls->GetClassCode()))
                continue;
            for (const std::string& tag : cls->GetTags())
                for (const std::string& currency : cls->GetCurrencies())
                {
                    const std::string firmId = firm->GetFirmId();
                    if (positions->FindPosition(firmId, currency, tag, "") != nullptr)
                        continue;
                    auto position = std::make_unique<TS::CPosition>(firmId, currency, tag.substr(0, 4), "");
                    Log::Info(Syslog::Info::GeneratedPos, firmId, currency, tag);
                    positions->AddPosition(std::move(position));
                }
        }
    }
    return true;
}

// Loaders may call this for every row that names an account: only the first call for an account
// and firm adds and logs it. The same account id under another firm is a separate account.
void CKestrinTS::AddAutoTrdAcc(const TS::CFirm& firm, const std::string& trdAccId)
{
    TS::CTrdAccContainer* trdAccs = GetTrdAccs(*m_global);
    const std::string firmId = firm.GetFirmId();
    if (trdAccs == nullptr || trdAccs->HasTrdAcc(trdAccId, firmId))
        return;
    auto trdAcc = std::make_unique<TS::CTrdAcc>();
    trdAcc->SetTrdAccId(trdAccId);
    trdAcc->SetFirmId(firmId);
    trdAcc->SetClasses(firm.GetClasses());
    trdAccs->AddTrdAcc(std::move(trdAcc));
    Log::Info(Syslog::Info::AddAutoGenTrdAcc, firmId, trdAccId);
}
} // namespace TS::Kestrin
