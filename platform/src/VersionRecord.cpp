/*
 * Reads a four-part version number from a section of a 64-bit ELF file. ReadVersionParts checks
 * the file header, loads the section name table, walks the section headers to the one with the
 * wanted name and checks the tag of its record; ReadVersionRecord joins the parts with dots, or
 * gives empty text when there are none.
 */
#include "platform/VersionRecord.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

namespace Platform
{
namespace
{
// Reads `size` bytes at `offset`; false when the file is shorter.
bool ReadAt(std::ifstream& in, uint64_t offset, void* out, std::size_t size)
{
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(static_cast<char*>(out), static_cast<std::streamsize>(size));
    return in.good() && static_cast<std::size_t>(in.gcount()) == size;
}

// Section headers are read one by one; a file claims at most this many.
constexpr uint16_t MaxSections = 4096;
// Longest section name table read.
constexpr uint64_t MaxNameTable = 1u << 20;
} // namespace

std::optional<std::array<uint16_t, 4>> ReadVersionParts(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::nullopt;
    Elf64_Ehdr header{};
    // Section headers are read at a stride of sizeof(Elf64_Shdr), so a file with another entry
    // size is refused.
    if (!ReadAt(in, 0, &header, sizeof header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 ||
        header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_shentsize != sizeof(Elf64_Shdr) ||
        header.e_shnum == 0 || header.e_shnum > MaxSections || header.e_shstrndx >= header.e_shnum)
        return std::nullopt;

    auto sectionHeader = [&](uint16_t index, Elf64_Shdr& out)
    { return ReadAt(in, header.e_shoff + uint64_t{index} * sizeof(Elf64_Shdr), &out, sizeof out); };

    Elf64_Shdr names{};
    if (!sectionHeader(header.e_shstrndx, names) || names.sh_size == 0 || names.sh_size > MaxNameTable)
        return std::nullopt;
    std::vector<char> table(names.sh_size);
    if (!ReadAt(in, names.sh_offset, table.data(), table.size()))
        return std::nullopt;
    // Ends the last name, so that strcmp stops inside the table whatever the file holds.
    table.back() = '\0';

    for (uint16_t i = 0; i < header.e_shnum; ++i)
    {
        Elf64_Shdr section{};
        if (!sectionHeader(i, section) || section.sh_name >= table.size())
            return std::nullopt;
        if (std::strcmp(table.data() + section.sh_name, VersionSectionName) != 0)
            continue;
        VersionRecord record{};
        // A SHT_NOBITS section has no bytes in the file to read. The first section of that name
        // decides: a bad record ends the search.
        if (section.sh_type == SHT_NOBITS || section.sh_size < sizeof record ||
            !ReadAt(in, section.sh_offset, &record, sizeof record) ||
            std::memcmp(record.tag, VersionRecordTag, sizeof record.tag) != 0)
            return std::nullopt;
        return std::array<uint16_t, 4>{record.parts[0], record.parts[1], record.parts[2], record.parts[3]};
    }
    return std::nullopt;
}

std::string ReadVersionRecord(const std::string& path)
{
    const auto parts = ReadVersionParts(path);
    if (!parts)
        return {};
    std::string text;
    for (std::size_t i = 0; i < parts->size(); ++i)
    {
        if (i != 0)
            text += '.';
        text += std::to_string((*parts)[i]);
    }
    return text;
}

} // namespace Platform
