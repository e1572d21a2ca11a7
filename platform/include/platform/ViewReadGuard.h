#pragma once

// Reads of shared file views that survive the file getting shorter under them. A view of a file shared
// with another process faults (a bus error) where a read or write reaches a page the file no longer has;
// run through GuardedViewRead, such a fault inside a view MapSharedView made (SharedView.h) ends that read
// and the call answers false, instead of the signal ending the process. A bus error outside a guarded
// read, one at an address outside those views (the caller's own memory), and one sent by kill, tgkill or
// sigqueue (inside a guarded read too) goes on to the handler there was before, or takes the default
// action. Any number of threads may read, and a forked child's threads too.

#include <cstddef>

namespace Platform
{

// Installs the bus-error handler of the guarded reads, again when another handler took its place since;
// the handler it replaces keeps every bus error outside a guarded read. Answers 0 or the errno value.
int InstallViewReadGuard() noexcept;

// Whether the bus-error handler in place is the guard's over the default action: the guard alone, which
// counts as no handler of the process's own.
bool ViewReadGuardOverDefault() noexcept;

// Puts the guard's handler back above a bus-error handler installed since, when guarded reads are in
// use; the handler installed since gets the bus errors outside them.
void KeepViewReadGuardOnTop() noexcept;

// Runs `read(context)`: true when it ran through, false when a bus error in a shared view cut it short,
// or when the thread's first read finds no memory left to enter the thread in the guard's table (the
// read is then not made). The read is left by a jump at the fault, so it must not raise, take locks, or
// own anything that needs destroying. Guarded reads may nest; each belongs to its own thread.
bool GuardedViewRead(void (*read)(void*), void* context) noexcept;

// The same for a callable the caller keeps (a lambda that only copies bytes and sets plain values).
template <typename Read> bool GuardedViewRead(Read& read) noexcept
{
    return GuardedViewRead([](void* context) { (*static_cast<Read*>(context))(); }, &read);
}

// The guard's table of reading threads grows by parts of this many entries (4,096 unless set); a test
// sets a small part to see the table grow with a few threads. Parts made before keep their size.
void SetReadingThreadPart(std::size_t entries) noexcept;
// The entries the table of reading threads has now, taken or not.
std::size_t ReadingThreadCapacity() noexcept;

} // namespace Platform
