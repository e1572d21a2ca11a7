// Layout hashes and level digests.

#include "xw_proto/LayoutDigest.h"

#include <algorithm>

#include "xw_proto/LayoutProgram.h"
#include "xw_proto/ProtocolConstants.h"

namespace xw_proto::layout
{
namespace
{

// Reduces message layouts to 16-bit hashes that depend on the order and nesting of their type
// codes. LevelHashes folds the LayoutHash of each table entry into the levels that include it.
// LayoutHash starts hashPass at 0, which carries one running value through nested records by
// recursion.
uint16_t rotl2(uint16_t h)
{
    return static_cast<uint16_t>((h << 2) | (h >> 14));
}

bool isAddress(int64_t code)
{
    return code >= 4096;
}

const int64_t* asLayout(int64_t code)
{
    return reinterpret_cast<const int64_t*>(static_cast<intptr_t>(code));
}

// Each step rotates h before its XOR, so order counts: {0, 4, 0} gives 0x0015, 0x0050, then
// 0x010C. A null layout or one deeper than MAX_DEPTH adds just its start and end steps, which also
// ends a layout that contains itself.
uint16_t hashPass(const int64_t* layout, uint16_t h, int depth)
{
    h = rotl2(h) ^ DIGEST_LAYOUT_START;
    if (layout == nullptr || depth > MAX_DEPTH)
        return rotl2(h) ^ DIGEST_LAYOUT_END;
    for (size_t i = 1; layout[i] != CODE_END; ++i)
    {
        int64_t c = layout[i];
        if (c >= -1999 && c <= -1)
        {
            // Length and element are separate steps: -5 enters as 0xFFFB, then c becomes the
            // element code.
            h = rotl2(h) ^ static_cast<uint16_t>(c & 0xFFFF);
            c = layout[++i];
            if (c == CODE_END)
                break;
        }
        h = rotl2(h);
        if (c >= 1 && c <= 8)
        {
            h ^= static_cast<uint16_t>(c);
            continue;
        }
        const int64_t* nested = nullptr;
        if (c == CODE_RECORD_LIST)
        {
            // 9, M, layout: the nested layout follows two codes later.
            if (layout[i + 1] == CODE_END || layout[i + 2] == CODE_END)
                break;
            nested = isAddress(layout[i + 2]) ? asLayout(layout[i + 2]) : nullptr;
            // M is skipped without entering the hash.
            i += 2;
        }
        else if (isAddress(c))
        {
            nested = asLayout(c);
        }
        else
        {
            continue; // not a code of the protocol: the layout is refused when it is compiled
        }
        h ^= DIGEST_NESTED_ENTER;
        h = hashPass(nested, h, depth + 1);
        h = rotl2(h) ^ DIGEST_NESTED_LEAVE;
    }
    return rotl2(h) ^ DIGEST_LAYOUT_END;
}

} // namespace

uint16_t LayoutHash(const int64_t* layout)
{
    return hashPass(layout, 0, 0);
}

// When the top level does not fit the span, highest is still set but hashes stays untouched.
bool LevelHashes(const X_MTABLE_TYPE* table, std::span<uint16_t> hashes, int& highest)
{
    int top = 0;
    size_t count = 0;
    for (; table != nullptr && table[count].id != 0; ++count)
        top = std::max<int>(top, table[count].level);
    highest = top;
    if (static_cast<size_t>(top) >= hashes.size())
        return false;
    std::fill(hashes.begin(), hashes.end(), uint16_t{0});
    for (size_t i = 0; i < count; ++i)
    {
        const uint16_t h = LayoutHash(table[i].layout);
        // A level 2 message enters levels 2 to top; XOR makes table order irrelevant.
        for (int level = std::max<int>(table[i].level, 0); level <= top; ++level)
            hashes[static_cast<size_t>(level)] ^= h;
    }
    return true;
}

} // namespace xw_proto::layout
