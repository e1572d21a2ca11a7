#pragma once
// How a module's file name gives its base name.

#include <string>

namespace Library::FileUtils::Detail
{
// The file name cut before its first ".exe", searched without regard to case ("KESTRIN.EXE" and
// "kestrin.exe.old" give "KESTRIN" and "kestrin"); the whole name when there is none.
std::string CutAtExe(const std::string& fileName);
} // namespace Library::FileUtils::Detail
