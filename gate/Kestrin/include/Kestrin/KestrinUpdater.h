#pragma once
// The gate's settings updater: its one step, 2.6.0, removes the outside password-store module
// ("rz.dll", by the module loader's mapping "librz.so") that older installations kept in the program's
// folder.

#include "foundation/Updater/StepTable.h"

#include <span>
#include <string>

namespace Library::Updater::GWUpdater
{
// The product name the gate's steps carry.
inline constexpr char ProductName[] = "Kestrin";
// The file name of the old password-store module that the step to 2.6.0 removes.
inline constexpr char PasswordStoreModuleName[] = "rz.dll";

// The gate's steps, oldest first.
std::span<const VersionStep> KestrinSteps();

class CKestrinUpdater : public CUpdaterBase
{
public:
    // Keeps the steps with from < version <= to, in order.
    CKestrinUpdater(Version from, Version to, const std::string& settingsFile);
};
} // namespace Library::Updater::GWUpdater
