/*
 * Walks the dynamic loader's list of modules and describes each from its program headers and
 * dynamic section. ForEachModule drives the walk and FindModule uses it to find the module that
 * holds an address; SegmentOf and DynamicSymbolOf then turn the address into a segment offset and
 * a function name. No lock is taken, and the tables and names point into the loader's memory, so
 * they hold only while the module stays loaded.
 */
#include "platform/ModuleList.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <unistd.h>

#include <climits>
#include <cstring>

namespace Platform
{
namespace
{
// The program's own path: its entry in the loader's list has no name. readlink is async-signal-safe.
const char* ProgramFile()
{
    static char path[PATH_MAX];
    // A failed read leaves the path empty, so the next call tries again.
    if (path[0] == '\0')
    {
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        path[n > 0 ? n : 0] = '\0';
    }
    return path;
}

// A dynamic-section address: relocated by the loader for most objects, not for the vDSO.
uintptr_t Relocated(uintptr_t address, uintptr_t bias)
{
    // An address below the bias is still an offset: 0x1000 with bias 0x7f0000000000 becomes
    // 0x7f0000001000. With bias 0 nothing changes.
    return address < bias ? address + bias : address;
}

// Number of symbols of a GNU hash table: one past the highest index its chains reach.
std::size_t GnuHashSymbolCount(const uint32_t* table)
{
    const uint32_t buckets = table[0];
    const uint32_t offset = table[1];
    const uint32_t bloomWords = table[2];
    // Four 32-bit words come first, then the bloom words in pointer size, then the buckets and
    // last the chains.
    const auto* bucket =
        reinterpret_cast<const uint32_t*>(reinterpret_cast<const ElfW(Addr)*>(table + 4) + bloomWords);
    const uint32_t* chain = bucket + buckets;
    // Each used bucket holds the lowest symbol index of its chain, so the highest bucket value
    // starts the chain that ends last.
    uint32_t last = 0;
    for (uint32_t i = 0; i < buckets; ++i)
        last = bucket[i] > last ? bucket[i] : last;
    // With every bucket empty, only the unhashed symbols in front of offset are left to count.
    if (last < offset)
        return offset;
    // The lowest bit marks the end of a chain. With offset 5 and last 9 the scan starts at
    // chain[4]; if chain[6] is the first odd entry, last becomes 11 and the count 12.
    while ((chain[last - offset] & 1) == 0)
        ++last;
    return last + 1;
}

void ReadDynamicSection(const ElfW(Dyn) * entry, ListedModule& module)
{
    const uint32_t* hash = nullptr;
    const uint32_t* gnuHash = nullptr;
    for (; entry != nullptr && entry->d_tag != DT_NULL; ++entry)
    {
        const uintptr_t value = Relocated(entry->d_un.d_ptr, module.loadBias);
        switch (entry->d_tag)
        {
        case DT_SYMTAB:
            module.symbols = reinterpret_cast<const void*>(value);
            break;
        case DT_STRTAB:
            module.names = reinterpret_cast<const char*>(value);
            break;
        case DT_STRSZ:
            // This is a size and not an address, so the raw value is taken instead of the
            // relocated one.
            module.namesSize = entry->d_un.d_val;
            break;
        case DT_HASH:
            hash = reinterpret_cast<const uint32_t*>(value);
            break;
        case DT_GNU_HASH:
            gnuHash = reinterpret_cast<const uint32_t*>(value);
            break;
        default:
            break;
        }
    }
    // The second word of the older hash table is the symbol count itself, so it is preferred to
    // scanning the GNU table. With neither table the count is 0 and no name is ever found.
    if (module.symbols != nullptr && module.names != nullptr)
        module.symbolCount = hash != nullptr ? hash[1] : gnuHash != nullptr ? GnuHashSymbolCount(gnuHash) : 0;
}

// The program headers of a loader entry: the program's from the auxiliary vector, a library's from the
// ELF header that its first segment maps at its load address.
bool ProgramHeaders(const link_map* entry, bool program, const ElfW(Phdr) * &headers, std::size_t& count)
{
    if (program)
    {
        headers = reinterpret_cast<const ElfW(Phdr)*>(::getauxval(AT_PHDR));
        count = ::getauxval(AT_PHNUM);
        return headers != nullptr;
    }
    if (entry->l_addr == 0)
        return false;
    const auto* elf = reinterpret_cast<const ElfW(Ehdr)*>(entry->l_addr);
    // The magic number confirms that an ELF header really lies at the load bias before its fields
    // are used.
    if (std::memcmp(elf->e_ident, ELFMAG, SELFMAG) != 0)
        return false;
    headers = reinterpret_cast<const ElfW(Phdr)*>(entry->l_addr + elf->e_phoff);
    count = elf->e_phnum;
    return true;
}

bool Describe(const link_map* entry, bool program, ListedModule& module)
{
    module = ListedModule{};
    const ElfW(Phdr)* headers = nullptr;
    std::size_t count = 0;
    if (!ProgramHeaders(entry, program, headers, count))
        return false;
    module.loadBias = entry->l_addr;
    uintptr_t low = UINTPTR_MAX;
    uintptr_t high = 0;
    for (std::size_t i = 0; i < count; ++i)
    {
        if (headers[i].p_type != PT_LOAD)
            continue;
        const uintptr_t start = entry->l_addr + headers[i].p_vaddr;
        // Segments beyond MaxSegments are not recorded but still widen low and high, so base and
        // size cover the whole module.
        if (module.segmentCount < ListedModule::MaxSegments)
            module.segments[module.segmentCount++] = {start, headers[i].p_memsz};
        low = start < low ? start : low;
        high = start + headers[i].p_memsz > high ? start + headers[i].p_memsz : high;
    }
    // Without a loadable segment low is still UINTPTR_MAX and high 0.
    if (high <= low)
        return false;
    module.base = low;
    module.size = high - low;
    module.path =
        program || entry->l_name == nullptr || entry->l_name[0] == '\0' ? ProgramFile() : entry->l_name;
    ReadDynamicSection(entry->l_ld, module);
    return true;
}
} // namespace

void ForEachModule(bool (*visit)(const ListedModule& module, void* context), void* context)
{
    ProgramFile();
    bool program = true;
    // The loader lists the program first, so the flag holds for the first entry alone.
    for (const link_map* entry = _r_debug.r_map; entry != nullptr; entry = entry->l_next, program = false)
    {
        ListedModule module;
        // A module that cannot be described is skipped; only a false from visit ends the walk.
        if (Describe(entry, program, module) && !visit(module, context))
            return;
    }
}

bool FindModule(uintptr_t address, ListedModule& module)
{
    struct Search
    {
        uintptr_t address;
        ListedModule* module;
        bool found;
    } search{address, &module, false};
    // The lambda captures nothing, as it must convert to a plain function pointer; its state
    // travels through context. When nothing matches, the caller's module stays as it was.
    ForEachModule(
        [](const ListedModule& candidate, void* context)
        {
            auto* s = static_cast<Search*>(context);
            unsigned segment = 0;
            uintptr_t offset = 0;
            if (!SegmentOf(candidate, s->address, segment, offset))
                return true;
            *s->module = candidate;
            s->found = true;
            return false;
        },
        &search);
    return search.found;
}

bool SegmentOf(const ListedModule& module, uintptr_t address, unsigned& segment, uintptr_t& offset)
{
    // Numbers start at 1, which leaves 0 for no match: with a first segment at 0x1000 of size
    // 0x500, address 0x1234 gives segment 1 and offset 0x234. Comparing the difference avoids an
    // overflow of start plus size.
    for (std::size_t i = 0; i < module.segmentCount; ++i)
        if (address >= module.segments[i].start &&
            address - module.segments[i].start < module.segments[i].size)
        {
            segment = static_cast<unsigned>(i + 1);
            offset = address - module.segments[i].start;
            return true;
        }
    segment = 0;
    offset = 0;
    return false;
}

const char* DynamicSymbolOf(const ListedModule& module, uintptr_t address, uintptr_t& start)
{
    const auto* symbols = static_cast<const ElfW(Sym)*>(module.symbols);
    const ElfW(Sym)* best = nullptr;
    for (std::size_t i = 0; i < module.symbolCount; ++i)
    {
        const ElfW(Sym)& symbol = symbols[i];
        // Undefined symbols are imports without code here. Name index 0 means no name, and one at
        // or past namesSize would point outside the string table.
        if (ELF64_ST_TYPE(symbol.st_info) != STT_FUNC || symbol.st_shndx == SHN_UNDEF ||
            symbol.st_name == 0 || symbol.st_name >= module.namesSize)
            continue;
        const uintptr_t from = module.loadBias + symbol.st_value;
        // A symbol of size 0 counts as one byte long, so it matches its exact start only.
        if (address < from || address - from >= (symbol.st_size != 0 ? symbol.st_size : 1))
            continue;
        // The table is not sorted by address, so all of it is searched. Where symbols overlap, the
        // nearest start below the address wins; among equal starts the first is kept.
        if (best == nullptr || symbol.st_value > best->st_value)
            best = &symbol;
    }
    if (best == nullptr)
        return nullptr;
    start = module.loadBias + best->st_value;
    return module.names + best->st_name;
}

} // namespace Platform
