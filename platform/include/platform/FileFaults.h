#pragma once

// A test hook into the file steps of this layer: a test makes a chosen step fail with a chosen errno,
// to see that callers answer the error and keep the old file. Production code never arms it; an
// unarmed hook costs one atomic load per step.

namespace Platform
{

enum class FileStep
{
    CreateTemporary, // creating the temporary file beside a target
    Read,            // each read call of an open file (whole-file reads included)
    Write,           // each write call of an open file (temporary files included)
    Sync,            // flushing a temporary file to disk
    Rename,          // renaming a temporary file over its target
    Remove,          // removing a file
    OpenForWriting,  // each open of a file by name through a file handle, for any access but reading
    Status,          // each status (type, size, identity) look-up of an open file through its handle
    TerminalModes,   // each read or change of a terminal's modes (echo turned off for a secret)
    Close,           // each checked close of an open file (the descriptor is released all the same)
    MakeFolder,      // making one folder
    LogOpen,         // each opening of a log's file (LogFile.h), which no other step counts
    LogWrite,        // each write to a log's file (LogFile.h), which no other step counts
};

// Lets the next `after` runs of the step pass, then makes `count` runs fail with `error` (an errno
// value); 0 disarms the step.
void FailFileStep(FileStep step, int error, int count = 1, int after = 0);

// Lets the next `after` runs of the step pass, then ends the process with SIGKILL at the next one, before
// it acts: a test's stand-in for a process killed (or a power cut) at that point.
void KillAtFileStep(FileStep step, int after = 0);

// Disarms every step.
void ClearFileFaults();

} // namespace Platform
