#pragma once
// Whether a settings file can be read as one at all: a file that cannot be read, is over the settings
// readers' limit or is no text would otherwise read as an empty configuration.

#include <string>

namespace Library::Ini
{
// Empty when the file can be read, holds at most the settings-file limit and is text (an empty file
// counts); otherwise why not, to follow the file's name in a message: "cannot be read: Permission
// denied", "holds 17825792 bytes, more than the 16777216 a settings file may hold", "is UTF-16 text
// (it begins with the bytes ff fe): save it as Windows-1251 or UTF-8 text", "is no text: it holds a zero
// byte at offset 12". A missing file gives "cannot be read: No such file or directory".
std::string DescribeUnusableSettingsFile(const std::string& path);
} // namespace Library::Ini
