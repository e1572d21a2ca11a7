#pragma once
// The settings updater engine: a conversion brings the settings files of an older installation up to
// the present version in version steps. An engine is built with the version the files are at, given
// updaters (one per settings family, each holding the steps between its from- and to-version), run once
// and destroyed:
//   1. every settings file of the updaters is checked to read as a settings file (file and line of the
//      first bad line reported), before anything is touched;
//   2. every file a kept step may change is copied into old_version/<yyyymmddhhmmss>_conv under the
//      program's folder (keeping its folder below the program's folder and its rights);
//   3. the updaters apply their steps in registration order; a step whose mark is found in its
//      settings file is skipped, an applied one leaves its mark as a comment line on top of the file;
//   4. when any step fails, every file is put back as it was before the run (the copies stay).
// Every file is replaced at once (temporary file, flush, rename), never rewritten in place.

#include "foundation/Utils/DateTime.h"
#include "foundation/Utils/Format.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Library::Updater
{
using Utils::Version;
// The local time of the conversion: the backup folder's name and the marks' conversion time.
using Clock = std::function<Utils::CDateTime()>;
// File paths ordered byte-wise.
using FileSet = std::set<std::string>;

// One version step of a settings family.
class IVersionUpdater
{
public:
    virtual ~IVersionUpdater() = default;
    // Makes the step's change; false when it failed.
    virtual bool DoUpdate() = 0;
    // Makes the change unless it is marked applied or not required, and marks it; false when it failed.
    virtual bool Apply(const Clock& clock) = 0;
    // The files the change may touch.
    virtual FileSet GetModifiedFiles() const = 0;
    // GetModifiedFiles and the settings file.
    virtual FileSet GetFiles() const = 0;
    virtual Version GetVersion() const = 0;
    // "Kestrin" for the gate's steps, "Tarvex" for the kernel's.
    virtual std::string GetProductName() const = 0;
    // True while the settings still need the change.
    virtual bool IsRequired() const = 0;
};

class CVersionUpdaterBase : public IVersionUpdater
{
public:
    // The path is kept as given (a relative name means one in the program's folder).
    explicit CVersionUpdaterBase(std::string settingsFile);

    bool Apply(const Clock& clock) override;
    FileSet GetFiles() const override;

    const std::string& GetSettingsFile() const { return m_settingsFile; }
    // "<product> updated to <version> version. "
    std::string AppliedMark() const;
    enum class MarkState
    {
        Absent,
        Present,
        Unreadable, // reported as Error 67
    };
    // "<product> being updated to <version> version.": on top of the settings file while the change is
    // made, so that a run killed before its mark makes the next run make the change and mark it.
    std::string StartedMark() const;
    // Whether a line of the settings file holds the mark (AppliedMark when none is given).
    MarkState IsApplied(const std::string& mark = {}) const;
    // Puts ";<mark>Conversion time: yyyymmdd-hh:mm:ss.uuuuuu" on top of the settings file, in place of the
    // started mark.
    bool MarkApplied(const Utils::CDateTime& now) const;

private:
    std::string m_settingsFile;
};

// The steps of one settings family between two versions.
class IUpdater
{
public:
    virtual ~IUpdater() = default;
    // Applies every kept step in order; false at the first that fails.
    virtual bool Update(const Clock& clock) = 0;
    // The files of every kept step.
    virtual FileSet GetFiles() const = 0;
    // The settings file, resolved against the program's folder.
    virtual const std::string& GetSettingsFile() const = 0;
};

class CUpdaterBase : public IUpdater
{
public:
    CUpdaterBase(Version from, Version to, const std::string& settingsFile);

    // Keeps the step when from < its version <= to (true); otherwise it is destroyed (false).
    bool AddVersionUpdater(std::unique_ptr<IVersionUpdater> step);
    bool Update(const Clock& clock) override;
    FileSet GetFiles() const override;
    const std::string& GetSettingsFile() const override { return m_settingsFile; }

    Version GetFromVersion() const { return m_from; }
    Version GetToVersion() const { return m_to; }
    const std::vector<std::unique_ptr<IVersionUpdater>>& GetSteps() const { return m_steps; }

private:
    std::string m_settingsFile;
    std::vector<std::unique_ptr<IVersionUpdater>> m_steps;
    Version m_from;
    Version m_to;
};

class CModifierEngineBase
{
public:
    virtual ~CModifierEngineBase() = default;

protected:
    std::vector<std::unique_ptr<IUpdater>> m_updaters;
};

class CUpdaterEngine : public CModifierEngineBase
{
public:
    // An engine without updaters; an empty clock reads the local wall clock.
    explicit CUpdaterEngine(Version from, Clock clock = {});

    void AddUpdater(std::unique_ptr<IUpdater> updater);
    // Appends a and then b when the from-version is below `version`; otherwise both are destroyed.
    void AddUpdaterPair(Version version, std::unique_ptr<IUpdater> a, std::unique_ptr<IUpdater> b);
    Version GetFromVersion() const { return m_from; }
    // The registered updaters in order.
    const std::vector<std::unique_ptr<IUpdater>>& GetUpdaters() const { return m_updaters; }

    // Checks, backs up and runs the updaters; true when every step succeeded (or none was kept). On a
    // failure every file is as it was before the run.
    bool Run();
    // The backup folder of the run (full path); empty before a run that had files to back up.
    const std::string& GetBackupFolder() const { return m_backupFolder; }

private:
    // A file as it was before the run.
    struct Original
    {
        std::string path; // resolved
        bool existed = false;
        std::string content;
        std::filesystem::perms rights = std::filesystem::perms::none;
    };

    FileSet CollectFiles() const;
    bool CheckSettingsFiles() const;
    bool Backup(const FileSet& files);
    bool BackupFile(const std::string& name, const std::string& folderName);
    bool RunUpdaters();
    void RestoreOriginals();

    Version m_from;
    Clock m_clock;
    std::string m_backupFolder;
    std::vector<Original> m_originals;
};

// Copies the bytes into a new file at `path` with the given rights, replacing what is there at once.
// 0 or the errno value of the step that failed.
int WriteFileWithRights(const std::string& path, const std::string& content, std::filesystem::perms rights);
} // namespace Library::Updater
