#include "foundation/Files/TextFile.h"

#include "foundation/Files/FileUtils.h"

#include <fstream>

namespace Library::FileUtils
{
bool ReadLines(const std::string& name, std::vector<std::string>& lines)
{
    // Binary mode: the bytes arrive as they are and the carriage returns go with TrimLineEnd.
    std::ifstream stream(GetFullPath(name), std::ios::in | std::ios::binary);
    if (!stream.is_open())
        return false;
    std::string line;
    while (ReadLine(stream, line))
        lines.push_back(line);
    return true;
}

bool WriteLines(const std::string& name, const std::vector<std::string>& lines)
{
    std::ofstream stream(GetFullPath(name), std::ios::out | std::ios::trunc | std::ios::binary);
    if (!stream.is_open())
        return false;
    for (const std::string& line : lines)
    {
        stream.write(line.data(), static_cast<std::streamsize>(line.size()));
        stream.write("\r\n", 2);
    }
    stream.close();
    return !stream.fail();
}

bool ReadLine(std::istream& stream, std::string& line)
{
    if (!std::getline(stream, line))
        return false;
    TrimLineEnd(line);
    return true;
}

void TrimLineEnd(std::string& line)
{
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\t' || line[end - 1] == '\r' || line[end - 1] == ' '))
        --end;
    line.resize(end);
}
} // namespace Library::FileUtils
