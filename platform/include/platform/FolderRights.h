#pragma once
// Whether a file can be put in another's place by others: anyone who may write the folder that holds a
// name may rename a file of their own over it, unless the folder is sticky (then only a file's owner, the
// folder's owner or root may remove or rename it).

#include <string>

namespace Platform
{
// Whether someone other than the process's user may replace the file at `path`: true when the group or
// others may write the folder that holds the name, unless that folder is sticky and the file belongs to
// the process's user. The folder goes to `folder`; 0, or the errno of a status that failed.
int OthersMayReplace(const std::string& path, bool& others, std::string& folder);
} // namespace Platform
