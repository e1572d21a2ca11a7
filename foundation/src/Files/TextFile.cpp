/*
 * Reads text files into lines and writes lines back with Windows line ends. Both readers pass each
 * line through TrimLineEnd, so trailing blanks do not survive a read followed by a write.
 */
#include "foundation/Files/TextFile.h"

#include "foundation/Files/FileUtils.h"
#include "platform/FileHandle.h"

#include <cerrno>

namespace Library::FileUtils
{
// Appends to `lines` without clearing what the caller already has there.
bool ReadLines(const std::string& name, std::vector<std::string>& lines)
{
    Platform::FileHandle file;
    const int error =
        file.Open(GetFullPath(name), Platform::FileAccess::Read, Platform::FileCreation::MustExist);
    if (error == EISDIR)
        return true; // a folder opens as a file without lines
    if (error != 0)
        return false;
    // The bytes arrive as they are: the carriage returns go with TrimLineEnd. A read that fails ends
    // the lines, the one it cut short left out.
    std::string block(64 * 1024, '\0');
    // Carries the unfinished tail of one block into the next, so a line may span several blocks.
    std::string line;
    for (;;)
    {
        int failure = 0;
        const std::size_t read = file.Read(block.data(), block.size(), &failure);
        std::size_t from = 0;
        for (std::size_t at = 0; at < read; ++at)
        {
            if (block[at] != '\n')
                continue;
            line.append(block, from, at - from);
            TrimLineEnd(line);
            lines.push_back(line);
            line.clear();
            from = at + 1;
        }
        if (failure != 0)
            return true;
        line.append(block, from, read - from);
        // A block that is not full is taken as the end of the file.
        if (read < block.size())
            break;
    }
    // Only a last line without a line break is left here: "a\nb" gives two lines, "a\n" just one.
    if (!line.empty())
    {
        TrimLineEnd(line);
        lines.push_back(line);
    }
    return true;
}

bool WriteLines(const std::string& name, const std::vector<std::string>& lines)
{
    Platform::FileHandle file;
    if (file.Open(GetFullPath(name), Platform::FileAccess::Write, Platform::FileCreation::CreateOrTruncate) !=
        0)
        return false;
    std::string text;
    for (const std::string& line : lines)
    {
        text += line;
        text += "\r\n";
    }
    int error = 0;
    const bool written = file.Write(text.data(), text.size(), &error) == text.size() && error == 0;
    // Closing comes first in the condition so that it also happens after a failed write, and its
    // own error fails the call.
    return file.CloseChecked() == 0 && written;
}

// An empty line still returns true; false means that nothing more could be read.
bool ReadLine(std::istream& stream, std::string& line)
{
    if (!std::getline(stream, line))
        return false;
    TrimLineEnd(line);
    return true;
}

// Leading blanks stay, and a line of blanks alone becomes empty: " a \t\r" turns into " a".
void TrimLineEnd(std::string& line)
{
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == '\t' || line[end - 1] == '\r' || line[end - 1] == ' '))
        --end;
    line.resize(end);
}
} // namespace Library::FileUtils
