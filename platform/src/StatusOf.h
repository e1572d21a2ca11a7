/*
 * Converts a stat record to a FileStatus; everything that is neither a regular file nor a folder,
 * such as a socket or device, becomes Other.
 */
#pragma once

// The status record of this layer from the system's.

#include "platform/Files.h"

#include <sys/stat.h>

namespace Platform::Detail
{

inline FileStatus StatusFrom(const struct stat& st) noexcept
{
    FileStatus status;
    status.type = S_ISREG(st.st_mode)   ? FileType::Regular
                  : S_ISDIR(st.st_mode) ? FileType::Folder
                                        : FileType::Other;
    // st_size is signed, and a negative value would otherwise become a huge unsigned one.
    status.size = st.st_size > 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
    status.device = static_cast<std::uint64_t>(st.st_dev);
    status.inode = static_cast<std::uint64_t>(st.st_ino);
    return status;
}

} // namespace Platform::Detail
