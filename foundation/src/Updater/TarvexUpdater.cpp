#include "foundation/Updater/TarvexUpdater.h"

namespace Library::Updater::TVXUpdater
{
namespace
{
constexpr const char* Product = "Tarvex";

constexpr StepRow FileKeyNames[] = {
    {StepAction::RenameKey, "General", "GateInfo", "GatewayInfoFileName"},
    {StepAction::RenameKey, "Files", "Logs", "LogFileName"},
    {StepAction::RenameKey, "Files", "DataInfo", "DataLogFileName"},
    {StepAction::RenameKey, "Files", "TransactionsInfo", "TransLogFileName"},
    {StepAction::RenameKey, "Files", "ParScheme", "ParSchemeFileName"},
    {StepAction::RenameKey, "Files", "SpecificScheme", "ParSpecSchemeFileName"},
    {StepAction::RenameKey, "Files", "ClientSpecificScheme", "ClientParSchemeFileName"},
    {StepAction::RenameKey, "Files", "TransScheme", "TransSchemeFileName"},
    {StepAction::RenameKey, "Files", "TransSpecScheme", "TransSpecSchemeFileName"},
    {StepAction::RenameKey, "Files", "ClientTransScheme", "ClientTransSchemeFileName"},
    {StepAction::RenameKey, "Files", "SchemeFile", "SchemeFileName"},
    {StepAction::RenameKey, "Files", "SpecSchemeFile", "SpecSchemeFileName"},
    {StepAction::RenameKey, "Files", "SystemInfo", "SystemInfoFileName"},
    {StepAction::RenameKey, "Files", "SysStorageOrders", "OrdersStorageFileName"},
    {StepAction::RenameKey, "Files", "SysStorageTrades", "TradesStorageFileName"},
    {StepAction::RenameKey, "Files", "AllTradesFileName", "AllTradesStorageFileName"},
};

constexpr StepRow OldTransactionSection[] = {
    {StepAction::RemoveSection, "Transaction", nullptr, nullptr},
};

constexpr StepRow OldCodePageSwitch[] = {
    {StepAction::RemoveKeyInSections, "pt_connect", "ansi2oem", nullptr},
};

constexpr VersionStep Steps[] = {
    {Product, {5, 0, 0}, FileKeyNames},
    {Product, {6, 0, 0}, OldTransactionSection},
    {Product, {7, 1, 2}, OldCodePageSwitch},
};
} // namespace

std::span<const VersionStep> TarvexSteps()
{
    return Steps;
}

CTarvexUpdater::CTarvexUpdater(Version from, Version to, const std::string& settingsFile)
    : CUpdaterBase(from, to, settingsFile)
{
    AddTableSteps(*this, TarvexSteps(), settingsFile);
}
} // namespace Library::Updater::TVXUpdater
