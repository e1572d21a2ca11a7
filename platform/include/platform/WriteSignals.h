#pragma once

// Writes to a pipe whose reader has gone and writes past the process's file-size limit end the process
// by SIGPIPE and SIGXFSZ unless those are handled. After this call they fail with EPIPE and EFBIG as any
// other failed write: both signals get a handler that does nothing (so a program the process starts
// later has the default action again).

namespace Platform
{
// Installs the handlers for the whole process; calls after the first change nothing.
void TurnWriteSignalsIntoErrors();
} // namespace Platform
