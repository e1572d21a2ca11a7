#pragma once
// Line-oriented text files. Lines are read up to a line feed with trailing tabs, carriage returns and
// blanks removed, and written with carriage return and line feed, as the settings files expect.

#include <istream>
#include <string>
#include <vector>

namespace Library::FileUtils
{
// Appends every line of the file to `lines` (not cleared first); a last line without a line feed is
// included. False only when the file cannot be opened. A relative name is resolved against the
// program's folder.
bool ReadLines(const std::string& name, std::vector<std::string>& lines);
// Writes every line followed by "\r\n", truncating or creating the file. False when the file cannot
// be opened or the lines could not all be written.
bool WriteLines(const std::string& name, const std::vector<std::string>& lines);
// Reads the next line of an open stream; false when nothing could be read (end of stream or error).
bool ReadLine(std::istream& stream, std::string& line);
// Removes, in place, every trailing tab, carriage return and blank.
void TrimLineEnd(std::string& line);
} // namespace Library::FileUtils
