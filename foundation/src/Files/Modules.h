#pragma once
// Which loaded module an address belongs to (shared by the file utilities and the resource registry),
// and how a module's file name gives its base name.

#include <string>

namespace Library::FileUtils::Detail
{
// True when the address lies inside the executable itself (not a shared library). An address that
// belongs to no loaded module (heap, stack) gives false.
bool IsInExecutable(const void* address) noexcept;
// The file name cut before its first ".exe", searched without regard to case ("KESTRIN.EXE" and
// "kestrin.exe.old" give "KESTRIN" and "kestrin"); the whole name when there is none.
std::string CutAtExe(const std::string& fileName);
} // namespace Library::FileUtils::Detail
