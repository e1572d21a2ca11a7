#pragma once
// The registry as the gateway reads and writes it (the Fault Tolerant Heap switch of the environment
// snapshot, crash-dump settings): on Linux a small file-backed key store. A key is a folder below the
// store's folder ("<store>/HKEY_LOCAL_MACHINE/Software/Microsoft/FTH"); its values live in the file
// ".values" in it, one a line: "<type>\t<name>\t<data>" with the type REG_DWORD (decimal data), REG_SZ,
// REG_EXPAND_SZ or REG_MULTI_SZ (texts with "\\", "\t", "\n" and "\0" escaped), replaced whole on every
// write. The store's folder is $KESTRIN_REGISTRY_DIR, else "registry" in the program's folder.
//
// Every failure is logged and answered as null or false: Warning 18 when a part of a key path cannot
// be opened or created, Warning 19 when a value cannot be written, Warning 20 when a value cannot be
// read or has the wrong type, each with the system's error text ("(2):No such file or directory" for a
// missing key or value). Key path parts are plain names: "." and ".." and names holding "/" are refused.

#include <cstdint>
#include <memory>
#include <string>

namespace Library::Registry
{
enum class RootKey
{
    LocalMachine, // HKEY_LOCAL_MACHINE
    CurrentUser,  // HKEY_CURRENT_USER
};

// An open key: its folder, and whether it was opened for writing.
class CKey
{
public:
    CKey(std::string folder, bool writable) : m_folder(std::move(folder)), m_writable(writable) {}
    const std::string& Folder() const { return m_folder; }
    bool Writable() const { return m_writable; }

private:
    std::string m_folder;
    bool m_writable;
};
using KeyPtr = std::unique_ptr<CKey>;

// Sets the store's folder (empty: back to the default); the folder of the store in use.
void SetStoreFolder(const std::string& folder);
std::string StoreFolder();

// What an open without `create` does about a key that is not in the store: Warning 18 (Warn), or nothing
// (Quiet) where its absence is the normal state: the store starts empty, and on Linux it never holds a
// system's own keys (the Fault Tolerant Heap switch) unless an operator puts them there. A part whose
// place holds something other than a key folder is reported either way.
enum class Absent
{
    Warn,
    Quiet,
};

// Opens the key path below the root (parts separated by backslashes; empty: the root itself), creating
// missing parts when `create` is set; null after Warning 18 when a part fails.
KeyPtr OpenKeyPath(RootKey root, const std::string& path, bool create, bool write,
                   Absent absent = Absent::Warn);
// The same below an open key.
KeyPtr OpenKeyPath(const CKey& parent, const std::string& path, bool create, bool write,
                   Absent absent = Absent::Warn);

// Reads a REG_DWORD value; `out` is 0 unless it succeeds.
bool ReadDword(const CKey& key, const std::string& name, uint32_t& out);
// Reads a text value (REG_SZ, REG_EXPAND_SZ unexpanded, the first text of a REG_MULTI_SZ) of at most 259
// bytes; `out` is empty unless it succeeds.
bool ReadString(const CKey& key, const std::string& name, std::string& out);
// Writes a REG_DWORD value.
bool WriteDword(const CKey& key, const std::string& name, uint32_t value);
// Writes a REG_EXPAND_SZ value.
bool WriteExpandString(const CKey& key, const std::string& name, const std::string& text);
} // namespace Library::Registry
