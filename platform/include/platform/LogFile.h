#pragma once

// A log's file: opened for appending (created when missing, with 0666 less the umask, O_CLOEXEC, never as
// a closed standard stream 0-2), every write whole at its end, also after another process wrote to it. Its
// opening and its writes are steps of the file-fault hook of their own (FileStep::LogOpen,
// FileStep::LogWrite): a test makes a log fail without failing the files under test, and a log that writes
// while a test fails those files' steps does not use up the failures meant for them. Calls answer 0 or the
// errno value of the failure.

#include "platform/FileHandle.h"

#include <cstddef>
#include <cstdio>
#include <string>

namespace Platform
{

class LogFile
{
public:
    // Opens the file for appending; a file that was open is closed first. EISDIR for a folder.
    int Open(const std::string& path);
    bool IsOpen() const noexcept { return file_.IsOpen(); }
    // Writes all the bytes at the end of the file (interrupted writes are resumed); EBADF when not open.
    int Append(const void* data, std::size_t size);
    void Close() noexcept { file_.Close(); }
    // Whether the path still names the open file (not removed, renamed or replaced since it was opened).
    bool IsAt(const std::string& path) const { return file_.IsAt(path); }

private:
    FileHandle file_;
};

// A buffered C stream over a log's file, for logs written with the stream calls (fprintf, fflush): the
// file opened as LogFile::Open opens it and every flushed write one LogFile::Append, so both are steps of
// the file-fault hook; a failed write sets the stream's error. Closed with std::fclose. Null, with the
// errno value of the failure in `error`, when the file cannot be opened.
std::FILE* OpenLogStream(const std::string& path, int& error);

} // namespace Platform
