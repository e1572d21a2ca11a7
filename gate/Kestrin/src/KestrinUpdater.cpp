/*
 * Holds the gate's update steps as a constant table, each tied to a version, and hands it to the
 * base updater on construction. Version 2.6.0 removes the password store module.
 */
#include "Kestrin/KestrinUpdater.h"

namespace Library::Updater::GWUpdater
{
namespace
{
constexpr StepRow PasswordStoreModule[] = {
    {StepAction::RemoveModule, nullptr, PasswordStoreModuleName, nullptr},
};

constexpr VersionStep Steps[] = {
    {ProductName, {2, 6, 0}, PasswordStoreModule},
};
} // namespace

std::span<const VersionStep> KestrinSteps()
{
    return Steps;
}

CKestrinUpdater::CKestrinUpdater(Version from, Version to, const std::string& settingsFile)
    : CUpdaterBase(from, to, settingsFile)
{
    AddTableSteps(*this, KestrinSteps(), settingsFile);
}
} // namespace Library::Updater::GWUpdater
