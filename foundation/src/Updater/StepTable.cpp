// The interpreter of the version steps' tables.

#include "foundation/Updater/StepTable.h"

#include "foundation/Files/FileUtils.h"
#include "foundation/IniFile/IniFileUpdater.h"

#include <utility>

namespace Library::Updater
{
CTableVersionUpdater::CTableVersionUpdater(const VersionStep& step, std::string settingsFile)
    : CVersionUpdaterBase(std::move(settingsFile)), m_step(step)
{
}

std::string ModuleFileName(const std::string& moduleName)
{
    // The file of that very name: what the loader maps the name to belongs to the current version (the
    // old "rz.dll" maps to librz.so, the password store the crypto provider loads today).
    return moduleName;
}

FileSet CTableVersionUpdater::GetModifiedFiles() const
{
    FileSet files;
    for (const StepRow& row : m_step.rows)
    {
        if (row.action == StepAction::RemoveModule)
            files.insert(ModuleFileName(row.key));
        else
            files.insert(GetSettingsFile());
    }
    return files;
}

bool CTableVersionUpdater::IsRequired() const
{
    for (const StepRow& row : m_step.rows)
        if (Needed(row))
            return true;
    return false;
}

bool CTableVersionUpdater::DoUpdate()
{
    for (const StepRow& row : m_step.rows)
        if (!Make(row))
            return false;
    return true;
}

bool CTableVersionUpdater::Needed(const StepRow& row) const
{
    const Ini::CIniFile file(GetSettingsFile());
    switch (row.action)
    {
    case StepAction::RenameKey:
        return file.HasSection(row.section) && file.HasKey(row.section, row.key);
    case StepAction::RenameSection:
    case StepAction::RemoveSection:
        return file.HasSection(row.section);
    case StepAction::RemoveKeyInSections:
        for (const std::string& section : file.FindSections(row.section))
            if (file.HasKey(section, row.key))
                return true;
        return false;
    case StepAction::SetValue:
        return !file.HasKey(row.section, row.key) || file.GetString(row.section, row.key, "") != row.value;
    case StepAction::RemoveModule:
        return FileUtils::FileExists(FileUtils::GetFullPath(ModuleFileName(row.key)));
    }
    return false;
}

bool CTableVersionUpdater::Make(const StepRow& row)
{
    Ini::CIniFileUpdater file(GetSettingsFile());
    // The results of renames and removals are not checked: the editor logs every refusal and every
    // failed write, and the step goes on with its next row. A file that cannot be written at all still
    // fails the run, at the step's mark.
    switch (row.action)
    {
    case StepAction::RenameKey:
        // Rows of a section the file does not have are passed over without a word.
        if (file.HasSection(row.section))
            file.RenameKey(row.section, row.key, row.value);
        return true;
    case StepAction::RenameSection:
        if (file.HasSection(row.section))
            file.RenameSection(row.section, row.value);
        return true;
    case StepAction::RemoveSection:
        if (file.HasSection(row.section))
            file.RemoveSection(row.section);
        return true;
    case StepAction::RemoveKeyInSections:
        for (const std::string& section : file.FindSections(row.section))
            if (file.HasKey(section, row.key))
                file.RemoveKey(section, row.key);
        return true;
    case StepAction::SetValue:
        return file.SetValue(row.section, row.key, std::string(row.value));
    case StepAction::RemoveModule:
        return !Needed(row) || FileUtils::RemoveFile(ModuleFileName(row.key));
    }
    return false;
}

void AddTableSteps(CUpdaterBase& updater, std::span<const VersionStep> steps, const std::string& settingsFile)
{
    for (const VersionStep& step : steps)
        updater.AddVersionUpdater(std::make_unique<CTableVersionUpdater>(step, settingsFile));
}
} // namespace Library::Updater
