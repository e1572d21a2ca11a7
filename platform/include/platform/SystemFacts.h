#pragma once
// Facts of the system and of the process's user, for the start-up snapshot: the kernel's name, the
// processors, the user and its groups, and the limit of the address space.

#include <cstdint>
#include <string>

namespace Platform
{
// The kernel's name, release and machine (uname).
struct KernelName
{
    std::string system;
    std::string release;
    std::string machine;
};

// The kernel's name into `name`; false when it cannot be asked.
bool KernelNameOf(KernelName& name);

// Processors online now; 0 when the system cannot tell.
std::uint32_t OnlineProcessors() noexcept;

// The name of the process's effective user; empty when the user database has none.
std::string EffectiveUserName();

// True when the process runs with the rights of the superuser (its effective user is root).
bool IsSuperUser() noexcept;

// Whether the process belongs to the group of that name (one of its supplementary groups or its
// effective group) into `member`; a group that does not exist gives false. 0, or the errno value of the
// failed step, whose name ("getgrnam", "getgroups") goes into `step`.
int ProcessInGroup(const std::string& name, bool& member, const char*& step);

// The process's limit of address space in bytes into `bytes`; false when there is none (or it cannot be
// asked).
bool AddressSpaceLimit(std::uint64_t& bytes) noexcept;

// Memory the system can give to new work without swapping (the kernel's "MemAvailable"), in bytes; 0 when
// it cannot tell.
std::uint64_t AvailableMemoryBytes();

// The process's address space in use (the kernel's "VmSize" of the process), in bytes; 0 when it cannot
// tell.
std::uint64_t UsedAddressSpaceBytes();

// The processor's model as the kernel names it (the "model name" of the first processor); empty when it
// does not.
std::string ProcessorModelName();

// The file of the process's mount table: a line a mount (device, mount path, type, options), its blanks
// written as octal escapes.
std::string MountTableFile();
} // namespace Platform
