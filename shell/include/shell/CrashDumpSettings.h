#pragma once
// The crash-dump settings of the program and the report of the dumps found, written into the diagnostics
// log at each normal start of the service and by the user command "wer".
//
// The settings live in the registry layer (shell/Registry.h) under HKEY_LOCAL_MACHINE
// "Software\Microsoft\Windows\Windows Error Reporting", subkey "LocalDumps\<program file name>":
// DumpType (REG_DWORD, 2), DumpCount (REG_DWORD, 10) and DumpFolder (REG_EXPAND_SZ, the program's folder).
// On Linux the store is the gateway's own, so the "Windows Error Reporting" key is made there when it is
// missing; the dumps found are those the gateway's crash handler writes ("<program>.<time>.dmp" beside
// the program). The settings are then applied to the gateway's own dumps: they are written into
// DumpFolder (made owner-only when missing; the program's folder when empty), which keeps at most
// DumpCount of them (the oldest deleted; 0 keeps all), and a DumpType other than 2 (a full dump) keeps
// them small even when the settings file asks for full ones.
//
// Dump folders searched, in order: %LOCALAPPDATA%/CrashDumps, %LOCALAPPDATA%/Microsoft/Windows/WER,
// %LOCALAPPDATA%/Microsoft/Windows/WER/ReportArchive, %PROGRAMDATA%/Microsoft/Windows/WER/ReportArchive,
// %ALLUSERSPROFILE%/Microsoft/Windows/WER/ReportQueue (each only when its variable is set), then the
// DumpFolder of the settings. A dump is a file (not a folder) whose name begins with the program's file
// name and ends with ".dmp".

#include <string>
#include <vector>

namespace Library
{
// Makes sure the settings exist (writes them again when `reset`), reports them (Info 70 "Successfully",
// "Already" or "Again", or Warning 17), then reports every dump found (Info 83) and every dump folder
// that does not exist (Warning 25), then applies the settings to the crash handler's dumps (Warning 17
// when their folder cannot be used). Nothing reaches the caller.
void LogCrashDumpSettings(bool reset);

// The folders the dumps are looked for in before the settings' own, from the environment.
std::vector<std::string> SystemDumpFolders();
} // namespace Library
