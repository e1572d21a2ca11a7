#include "platform/ProgramSymbols.h"

#include "platform/Program.h"

#include <elf.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <mutex>
#include <string>
#include <vector>

namespace Platform
{
namespace
{
struct FunctionSymbol
{
    uintptr_t value;
    uintptr_t size;
    const char* name;      // in the mapped file
    std::size_t demangled; // offset of the demangled name in the table's names
};

struct SymbolTable
{
    std::string path;
    std::vector<FunctionSymbol> functions; // by value
    std::string names;                     // the demangled names, each ended by a zero byte
};

struct LineTable
{
    std::vector<ProgramLine> lines; // by address
    std::vector<std::string> files;
};

// Set once, never freed: the handler may read them at any time.
std::atomic<const SymbolTable*> g_table{nullptr};
std::atomic<const LineTable*> g_lines{nullptr};

// The function symbols of the mapped ELF file, sorted; empty when it has no symbol table.
std::vector<FunctionSymbol> ReadFunctions(const unsigned char* file, std::size_t size)
{
    std::vector<FunctionSymbol> functions;
    if (size < sizeof(ElfW(Ehdr)) || std::memcmp(file, ELFMAG, SELFMAG) != 0 || file[EI_CLASS] != ELFCLASS64)
        return functions;
    const auto& header = *reinterpret_cast<const ElfW(Ehdr)*>(file);
    if (header.e_shoff == 0 || header.e_shentsize != sizeof(ElfW(Shdr)) || header.e_shoff > size ||
        (size - header.e_shoff) / sizeof(ElfW(Shdr)) < header.e_shnum)
        return functions;
    const auto* sections = reinterpret_cast<const ElfW(Shdr)*>(file + header.e_shoff);
    for (std::size_t i = 0; i < header.e_shnum; ++i)
    {
        const ElfW(Shdr)& table = sections[i];
        if (table.sh_type != SHT_SYMTAB || table.sh_link >= header.e_shnum ||
            table.sh_entsize != sizeof(ElfW(Sym)))
            continue;
        const ElfW(Shdr)& names = sections[table.sh_link];
        if (table.sh_offset > size || table.sh_size > size - table.sh_offset || names.sh_offset > size ||
            names.sh_size > size - names.sh_offset || names.sh_size == 0)
            continue;
        const auto* symbols = reinterpret_cast<const ElfW(Sym)*>(file + table.sh_offset);
        const char* text = reinterpret_cast<const char*>(file + names.sh_offset);
        const std::size_t count = table.sh_size / sizeof(ElfW(Sym));
        for (std::size_t n = 0; n < count; ++n)
        {
            const ElfW(Sym)& symbol = symbols[n];
            if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
                symbol.st_size == 0 || symbol.st_name == 0 || symbol.st_name >= names.sh_size)
                continue;
            // A name must end inside its table.
            if (std::memchr(text + symbol.st_name, '\0', names.sh_size - symbol.st_name) == nullptr)
                continue;
            functions.push_back(FunctionSymbol{symbol.st_value, symbol.st_size, text + symbol.st_name, 0});
        }
    }
    std::sort(functions.begin(), functions.end(),
              [](const FunctionSymbol& a, const FunctionSymbol& b) { return a.value < b.value; });
    return functions;
}
} // namespace

bool LoadProgramSymbols()
{
    static std::once_flag once;
    std::call_once(
        once,
        []
        {
            const std::string path = ProgramPath();
            const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            struct stat status
            {
            };
            void* map = MAP_FAILED;
            if (::fstat(fd, &status) == 0 && status.st_size > 0)
                map =
                    ::mmap(nullptr, static_cast<std::size_t>(status.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
            ::close(fd);
            if (map == MAP_FAILED)
                return;
            auto* table = new SymbolTable{path, {}, {}};
            table->functions = ReadFunctions(static_cast<const unsigned char*>(map),
                                             static_cast<std::size_t>(status.st_size));
            if (table->functions.empty())
            {
                ::munmap(map, static_cast<std::size_t>(status.st_size));
                delete table;
                return;
            }
            // Demangled here: the handler cannot (the demangler allocates). One buffer
            // serves every name.
            char* buffer = nullptr;
            std::size_t room = 0;
            for (FunctionSymbol& function : table->functions)
            {
                function.demangled = table->names.size();
                int status = 0;
                char* demangled = abi::__cxa_demangle(function.name, buffer, &room, &status);
                if (status == 0 && demangled != nullptr)
                    buffer = demangled;
                table->names.append(status == 0 && demangled != nullptr ? demangled : function.name);
                table->names.push_back('\0');
            }
            std::free(buffer);
            // The mapping and the table stay for the process's life.
            g_table.store(table, std::memory_order_release);
        });
    return g_table.load(std::memory_order_acquire) != nullptr;
}

const char* ProgramSymbolOf(const char* path, uintptr_t loadBias, uintptr_t address, uintptr_t& start,
                            const char*& demangled)
{
    const SymbolTable* table = g_table.load(std::memory_order_acquire);
    if (table == nullptr || path == nullptr || std::strcmp(path, table->path.c_str()) != 0 ||
        address < loadBias)
        return nullptr;
    const uintptr_t value = address - loadBias;
    const auto& functions = table->functions;
    // The last function starting at or below the value; nested (inlined) ranges are not in the table.
    auto after = std::upper_bound(functions.begin(), functions.end(), value,
                                  [](uintptr_t v, const FunctionSymbol& f) { return v < f.value; });
    while (after != functions.begin())
    {
        --after;
        if (value - after->value < after->size)
        {
            start = loadBias + after->value;
            demangled = table->names.c_str() + after->demangled;
            return after->name;
        }
        // An earlier, larger function may still hold it (rare); a few steps back are enough.
        if (value - after->value > (1u << 20))
            break;
    }
    return nullptr;
}
void SetProgramLines(std::vector<ProgramLine> lines, std::vector<std::string> files)
{
    static std::once_flag once;
    std::call_once(
        once,
        [&]
        {
            if (lines.empty())
                return;
            // The table stays for the process's life.
            g_lines.store(new LineTable{std::move(lines), std::move(files)}, std::memory_order_release);
        });
}

const char* ProgramLineOf(uintptr_t address, unsigned& line)
{
    const LineTable* table = g_lines.load(std::memory_order_acquire);
    if (table == nullptr)
        return nullptr;
    const auto& lines = table->lines;
    // The last row at or below the address; a row of line 0 ends the code before it.
    const auto after = std::upper_bound(lines.begin(), lines.end(), address,
                                        [](uintptr_t a, const ProgramLine& row) { return a < row.address; });
    if (after == lines.begin() || after == lines.end())
        return nullptr;
    const ProgramLine& row = *(after - 1);
    if (row.line == 0 || row.file >= table->files.size())
        return nullptr;
    line = row.line;
    return table->files[row.file].c_str();
}
} // namespace Platform
