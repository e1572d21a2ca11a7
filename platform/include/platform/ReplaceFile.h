#pragma once

// Atomic replacement of a file: the new content goes to a temporary file beside the target, is flushed
// to disk and renamed over the target, then the folder's entries are flushed. A reader sees the old
// file or the new one whole, and a failure at any step (a full disk, a failed rename) leaves the old
// file as it was and removes the temporary file. A target that is a symbolic link has the file it
// points to replaced; the link stays. The new file keeps the old one's rights (and owner, where the
// process may set it); a new target gets the rights that the process's umask allows of 0666.
// Calls answer 0 or the errno value of the step that failed.

#include "platform/FileHandle.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform
{

// The file that replacing `path` writes: the path itself, or the file a symbolic link points to.
int ReplacementTarget(const std::string& path, std::string& target);

// A new file beside the target under a unique name, open for writing; removed unless committed.
class TemporaryFile
{
public:
    TemporaryFile() = default;
    ~TemporaryFile();
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    // Creates "<target>.<pid>.<n>.tmp" exclusively (O_CLOEXEC) with the rights described above.
    int Create(const std::string& path);
    // Writes all the bytes at the end of what was written so far (interrupted writes are resumed).
    int Write(const void* data, std::size_t size);
    int Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Gives the file the rights of `mode` (its permission bits), in place of those it was created with.
    int SetRights(unsigned mode);
    // Flushes the file to disk, closes it and renames it over the target; removes it on failure.
    int Commit();
    // The same for a target that must not exist: EEXIST, with the target untouched, when a file (or a
    // link) has its name by now. A writer that never overwrites gets its file whole or not at all.
    int CommitNew();
    // Closes and removes the file; nothing happens to the target.
    void Discard() noexcept;
    // Hands the open descriptor and the file to the caller, who closes the descriptor and then commits
    // the file by name (CommitReplacement) or removes it; answers the descriptor, its name into `path`.
    int Release(std::string& path) noexcept;

    bool IsOpen() const noexcept { return file_.IsOpen(); }
    // The temporary file's full name; empty before Create.
    const std::string& Path() const noexcept { return path_; }
    // The file that Commit replaces (links resolved).
    const std::string& Target() const noexcept { return target_; }

private:
    FileHandle file_;
    std::string path_;
    std::string target_;
};

// Makes a written and closed temporary file the target: flushes it, renames it over the target and
// flushes the folder. On failure the temporary file is removed and the target is untouched.
int CommitReplacement(const std::string& temporary, const std::string& path);

// Replaces the file's content with `content` at once (the steps above).
int ReplaceFile(const std::string& path, std::string_view content);

// Removes the temporary files that replacements of `path` by processes no longer running left beside
// it (a process killed while it wrote); those of running processes stay. Answers how many went.
int RemoveAbandonedReplacements(const std::string& path);

} // namespace Platform
