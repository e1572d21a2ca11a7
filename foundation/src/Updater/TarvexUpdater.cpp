/*
 * Supplies the settings conversions of one product as constant tables and registers them with the
 * updater base. The constructor passes the steps to AddTableSteps, which wraps each in a
 * CTableVersionUpdater; that class interprets the rows. Changing a conversion therefore means
 * changing a table, not writing code.
 */
#include "foundation/Updater/TarvexUpdater.h"

#include "foundation/IniFile/SettingsSections.h"

namespace Library::Updater::TVXUpdater
{
namespace
{
using Ini::Sections::Files;
using Ini::Sections::General;
using Ini::Sections::PortalConnect;
using Ini::Sections::Transaction;

// Each row holds the section, the old key and the new key. A row whose section is absent from the
// file is passed over.
constexpr StepRow FileKeyNames[] = {
    {StepAction::RenameKey, General, "GateInfo", "GatewayInfoFileName"},
    {StepAction::RenameKey, Files, "Logs", "LogFileName"},
    {StepAction::RenameKey, Files, "DataInfo", "DataLogFileName"},
    {StepAction::RenameKey, Files, "TransactionsInfo", "TransLogFileName"},
    {StepAction::RenameKey, Files, "ParScheme", "ParSchemeFileName"},
    {StepAction::RenameKey, Files, "SpecificScheme", "ParSpecSchemeFileName"},
    {StepAction::RenameKey, Files, "ClientSpecificScheme", "ClientParSchemeFileName"},
    {StepAction::RenameKey, Files, "TransScheme", "TransSchemeFileName"},
    {StepAction::RenameKey, Files, "TransSpecScheme", "TransSpecSchemeFileName"},
    {StepAction::RenameKey, Files, "ClientTransScheme", "ClientTransSchemeFileName"},
    {StepAction::RenameKey, Files, "SchemeFile", "SchemeFileName"},
    {StepAction::RenameKey, Files, "SpecSchemeFile", "SpecSchemeFileName"},
    {StepAction::RenameKey, Files, "SystemInfo", "SystemInfoFileName"},
    {StepAction::RenameKey, Files, "SysStorageOrders", "OrdersStorageFileName"},
    {StepAction::RenameKey, Files, "SysStorageTrades", "TradesStorageFileName"},
    {StepAction::RenameKey, Files, "AllTradesFileName", "AllTradesStorageFileName"},
};

// Removing a section uses neither key nor value, hence the two nullptr.
constexpr StepRow OldTransactionSection[] = {
    {StepAction::RemoveSection, Transaction, nullptr, nullptr},
};

// The key is removed from every section that FindSections returns for PortalConnect, not just from
// one.
constexpr StepRow OldCodePageSwitch[] = {
    {StepAction::RemoveKeyInSections, PortalConnect, "ansi2oem", nullptr},
};

// Static storage keeps the span handed out by TarvexSteps valid for the whole run.
constexpr VersionStep Steps[] = {
    {ProductName, {5, 0, 0}, FileKeyNames},
    {ProductName, {6, 0, 0}, OldTransactionSection},
    {ProductName, {7, 1, 2}, OldCodePageSwitch},
};
} // namespace

std::span<const VersionStep> TarvexSteps()
{
    return Steps;
}

CTarvexUpdater::CTarvexUpdater(Version from, Version to, const std::string& settingsFile)
    : CUpdaterBase(from, to, settingsFile)
{
    // All steps are added whatever from and to are; no version is compared here.
    AddTableSteps(*this, TarvexSteps(), settingsFile);
}
} // namespace Library::Updater::TVXUpdater
