#pragma once
// Test support: what a shared library exports, read from its dynamic symbol table. Every offset and size
// is checked against the file before it is read, so a damaged file gives a short list, never a crash.

#include <elf.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace testsupport
{
// Names of the symbols the library defines (not merely references) in its dynamic symbol table.
inline std::vector<std::string> ExportedSymbols(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto at = [&file](uint64_t offset, uint64_t size) -> const char*
    { return offset <= file.size() && size <= file.size() - offset ? file.data() + offset : nullptr; };
    std::vector<std::string> names;
    Elf64_Ehdr eh;
    if (at(0, sizeof eh) == nullptr)
        return names;
    std::memcpy(&eh, file.data(), sizeof eh);
    for (unsigned i = 0; i < eh.e_shnum; ++i)
    {
        Elf64_Shdr sh;
        const char* p = at(eh.e_shoff + uint64_t{i} * sizeof sh, sizeof sh);
        if (p == nullptr)
            break;
        std::memcpy(&sh, p, sizeof sh);
        if (sh.sh_type != SHT_DYNSYM || sh.sh_link >= eh.e_shnum)
            continue;
        Elf64_Shdr strtab;
        const char* q = at(eh.e_shoff + uint64_t{sh.sh_link} * sizeof strtab, sizeof strtab);
        if (q == nullptr)
            break;
        std::memcpy(&strtab, q, sizeof strtab);
        for (uint64_t k = 0; k < sh.sh_size / sizeof(Elf64_Sym); ++k)
        {
            Elf64_Sym sym;
            const char* r = at(sh.sh_offset + k * sizeof sym, sizeof sym);
            if (r == nullptr)
                break;
            std::memcpy(&sym, r, sizeof sym);
            if (sym.st_name >= strtab.sh_size)
                continue;
            const char* name = at(strtab.sh_offset + sym.st_name, 1);
            if (sym.st_shndx == SHN_UNDEF || name == nullptr || *name == '\0')
                continue;
            names.emplace_back(name, strnlen(name, strtab.sh_size - sym.st_name));
        }
    }
    return names;
}
} // namespace testsupport
