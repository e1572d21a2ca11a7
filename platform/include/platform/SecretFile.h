#pragma once
// Small files that hold a secret (a key): read only when they are the owner's own and closed to everyone
// else, created new with owner-only rights and flushed to disk. Links are never followed.

#include <cstddef>
#include <string>

namespace Platform
{
enum class SecretFileRead
{
    Read,       // the bytes were read
    Missing,    // there is no such file
    CannotOpen, // opening failed otherwise (its errno into `error`)
    Refused,    // not a regular file of the process's user with mode 0600 or closer (or no status)
    Damaged,    // not exactly `size` bytes long, or the reading failed
};

// Reads the file of exactly `size` bytes into `data`.
SecretFileRead ReadSecretFile(const std::string& path, void* data, std::size_t size, int& error);

enum class SecretFileWrite
{
    Written,      // the new file holds the bytes, on disk
    CannotCreate, // the file exists already, or creating it failed (its errno into `error`)
    CannotWrite,  // writing, flushing or closing failed: the file is removed again
};

// Creates the file (mode 0600; it must not exist yet) with the `size` bytes.
SecretFileWrite CreateSecretFile(const std::string& path, const void* data, std::size_t size, int& error);
} // namespace Platform
