#pragma once
// Version steps as data: each step is a table of rows, and one interpreter makes the changes a row
// names, tells whether the settings still need any of them and which files they touch.
//
//   RenameKey            [section] key -> value (the new key name), in place
//   RenameSection        [section] -> [value], in place
//   RemoveSection        [section]
//   RemoveKeyInSections  key in every section whose name begins with `section` (any case)
//   SetValue             [section] key = value
//   RemoveModule         the file of the old module `key` ("rz.dll") in the program's folder, by that
//                        very name: never the library the module loader maps the name to, which the
//                        current version may load
//
// A rename or removal in the settings file that is refused or fails is logged by the file's editor and
// passed over: the step goes on and answers true. A value that cannot be set, or a module that cannot be
// removed, fails the step.

#include "foundation/Updater/UpdaterEngine.h"

#include <span>
#include <string>

namespace Library::Updater
{
enum class StepAction
{
    RenameKey,
    RenameSection,
    RemoveSection,
    RemoveKeyInSections,
    SetValue,
    RemoveModule,
};

struct StepRow
{
    StepAction action;
    const char* section;
    const char* key;
    const char* value;
};

struct VersionStep
{
    const char* product;
    Version version;
    std::span<const StepRow> rows;
};

// One version step whose change is its table.
class CTableVersionUpdater : public CVersionUpdaterBase
{
public:
    CTableVersionUpdater(const VersionStep& step, std::string settingsFile);

    // Every row in order; false at the first that fails (renames and removals never do).
    bool DoUpdate() override;
    // The settings file when a row edits it, and the file of every removed module.
    FileSet GetModifiedFiles() const override;
    Version GetVersion() const override { return m_step.version; }
    std::string GetProductName() const override { return m_step.product; }
    // True when some row still has something to change.
    bool IsRequired() const override;

private:
    bool Needed(const StepRow& row) const;
    bool Make(const StepRow& row);

    VersionStep m_step;
};

// The file name of an old module that a step removes, relative to the program's folder: the name itself.
std::string ModuleFileName(const std::string& moduleName);

// Offers every step of the table, in order, to the updater (kept when within its versions).
void AddTableSteps(CUpdaterBase& updater, std::span<const VersionStep> steps,
                   const std::string& settingsFile);
} // namespace Library::Updater
