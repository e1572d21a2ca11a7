#pragma once
// The kernel's settings updater: the changes earlier kernel versions made to the keys and sections of
// the settings file, in the steps 5.0.0 (names of the file keys), 6.0.0 (the old [Transaction]
// section goes) and 7.1.2 (the old code-page switch "ansi2oem" of the server connections goes).

#include "foundation/Updater/StepTable.h"

#include <span>
#include <string>

namespace Library::Updater::TVXUpdater
{
// The product name the kernel's steps carry.
inline constexpr char ProductName[] = "Tarvex";

// The kernel's steps, oldest first.
std::span<const VersionStep> TarvexSteps();

class CTarvexUpdater : public CUpdaterBase
{
public:
    // Keeps the steps with from < version <= to, in order.
    CTarvexUpdater(Version from, Version to, const std::string& settingsFile);
};
} // namespace Library::Updater::TVXUpdater
