/*
 * Turns a layout's codes into a Program and runs that Program in either direction.
 * Compiler::Impl::compile resolves nested layouts by calling itself and keeps each result in a map
 * by layout address, so a program must be compiled before EncodeRecord or DecodeRecord can use it.
 * Those two check the program and the buffers, then walk the op list with a Writer or Reader
 * cursor; element and program functions call each other for nested records, and a negative result
 * stops the walk. HashLayout and CodeAlignment use no Program: they walk the raw codes themselves,
 * under the same depth limit.
 */
#include "Codec/LayoutProgram.h"
#include "xw_proto/WireCodePage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>

namespace zel::codec
{

namespace
{

// Nesting deeper than this is taken as a broken (for example cyclic) layout.
constexpr int kMaxDepth = 16;
// Values below this are codes, never addresses of layouts.
constexpr int64_t kLowestAddress = 4096;
// A native record larger than this is taken as a broken layout (it keeps every offset in 32 bits).
constexpr uint32_t kMaxNativeSize = 1u << 26;

// Both tables have 256 entries and are indexed by a uint8_t, so no lookup needs a range check.
constexpr const std::array<uint8_t, 256>& kToNetwork = xw_proto::Cp1251ToWire;
constexpr const std::array<uint8_t, 256>& kFromNetwork = xw_proto::WireToCp1251;

// The mask works only for powers of two, which holds for the alignments used here (1, 2, 4, 8 and
// maxima of them). Example: alignUp(5, 4) is (5 + 3) & ~3 = 8, and alignUp(8, 4) stays 8.
constexpr uint32_t alignUp(uint32_t value, uint32_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// True for a code that modifies the one after it: -1 to -999 give a fixed array of that many
// elements, -1001 to -1999 a counted list with room for 1 to 999. -1000 would be a list without
// room and is not accepted.
bool isPrefix(int64_t code)
{
    return code >= -1999 && code <= -1 && code != -1000;
}

// Codes are signed, so an address with its top bit set shows up as a large negative number; that
// is why values below the prefix range count as addresses too.
bool isAddress(int64_t code)
{
    return code >= kLowestAddress || code < -1999;
}

const int64_t* asLayout(int64_t code)
{
    return reinterpret_cast<const int64_t*>(static_cast<intptr_t>(code));
}

// Rotates left by two bits. The shift is done in int, so the cast is needed to drop what leaves
// the 16 bits: 0xC001 gives 0x0004 | 0x0003 = 0x0007.
uint16_t rotl2(uint16_t h)
{
    return static_cast<uint16_t>((h << 2) | (h >> 14));
}

// ---- encoding --------------------------------------------------------------------------------------

struct Writer
{
    // Output cursor with p <= end. The put methods do not check the space, so each call must
    // follow a room() test that covers its bytes; room() itself relies on p never passing end,
    // since the difference is cast to an unsigned type.
    uint8_t* p;
    uint8_t* end;

    bool room(size_t n) const { return static_cast<size_t>(end - p) >= n; }
    void put1(uint8_t v) { *p++ = v; }
    void put2(uint16_t v)
    {
        p[0] = static_cast<uint8_t>(v >> 8);
        p[1] = static_cast<uint8_t>(v);
        p += 2;
    }
    void put4(uint32_t v)
    {
        v = __builtin_bswap32(v);
        std::memcpy(p, &v, 4);
        p += 4;
    }
    void put8(uint64_t v)
    {
        v = __builtin_bswap64(v);
        std::memcpy(p, &v, 8);
        p += 8;
    }
};

// Copies instead of dereferencing a typed pointer: the compiled offsets are aligned only relative
// to the record, and the caller's buffer may start at any address.
template <typename T>
T load(const uint8_t* src)
{
    T v;
    std::memcpy(&v, src, sizeof v);
    return v;
}

// Declared ahead because encodeElement and encodeProgram call each other, one level of recursion
// for each level of nesting.
int encodeProgram(const Program& program, const uint8_t* base, Writer& w);

// One scalar or nested element; false when the output is full.
int encodeElement(OpKind kind, const Program* sub, const uint8_t* src, Writer& w)
{
    switch (kind)
    {
    case OpKind::U8:
        if (!w.room(1))
            return kNoRoom;
        w.put1(*src);
        return 0;
    case OpKind::Char:
        if (!w.room(1))
            return kNoRoom;
        w.put1(kToNetwork[*src]);
        return 0;
    case OpKind::U16:
        if (!w.room(2))
            return kNoRoom;
        w.put2(load<uint16_t>(src));
        return 0;
    case OpKind::U32:
        if (!w.room(4))
            return kNoRoom;
        w.put4(load<uint32_t>(src));
        return 0;
    case OpKind::U64:
        if (!w.room(8))
            return kNoRoom;
        w.put8(load<uint64_t>(src));
        return 0;
    case OpKind::Nested:
        return encodeProgram(*sub, src, w);
    default:
        return kBadLayout;
    }
}

// Appends the ops in layout order and returns 0, or the first negative result. On failure the
// bytes already written stay in the output, so the caller must not use them.
int encodeProgram(const Program& program, const uint8_t* base, Writer& w)
{
    for (const Op& op : program.ops)
    {
        const uint8_t* src = base + op.offset;
        int rc = 0;
        switch (op.kind)
        {
        case OpKind::Chars:
        {
            // Up to and including the first NUL; all N characters when there is none.
            const void* nul = std::memchr(src, 0, op.capacity);
            // The NUL is part of the count: "ab" in a field of 8 sends 3 bytes, while 8 characters
            // without a NUL send 8 and no terminator.
            const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - src) + 1 : op.capacity;
            if (!w.room(n))
                return kNoRoom;
            for (size_t i = 0; i < n; ++i)
                w.put1(kToNetwork[src[i]]);
            break;
        }
        case OpKind::Array:
            // The rc test in the loop condition ends the array at the first element that fails;
            // the common check after the switch then returns that result.
            for (uint32_t i = 0; i < op.capacity && rc == 0; ++i)
                rc = encodeElement(op.element, op.sub, src + i * op.elementSize, w);
            break;
        case OpKind::List:
        {
            // A count outside 0..N would make the peer read elements that are not there (or this side
            // read past the record): it is sent clamped to the room.
            const int16_t stored = load<int16_t>(src);
            // With room for 10, a stored 12 is sent as 10 and a stored -1 as 0. The elements sent
            // below follow this clamped count, so count and data agree.
            const uint16_t count = static_cast<uint16_t>(std::clamp<int>(stored, 0, op.capacity));
            if (!w.room(2))
                return kNoRoom;
            w.put2(count);
            const uint8_t* data = base + op.dataOffset;
            // Plain bytes need neither a byte swap nor a text conversion, so they are copied as
            // one block after one room check. A list of Char takes the loop below, because each
            // character goes through the table.
            if (op.element == OpKind::U8)
            {
                if (!w.room(count))
                    return kNoRoom;
                std::memcpy(w.p, data, count);
                w.p += count;
                break;
            }
            for (uint32_t i = 0; i < count && rc == 0; ++i)
                rc = encodeElement(op.element, op.sub, data + i * op.elementSize, w);
            break;
        }
        // EncodeRecord already refuses such a program through its encodable flag, which compile
        // also clears for layouts that contain one.
        case OpKind::List9:
            return kBadLayout;
        default:
            rc = encodeElement(op.kind, op.sub, src, w);
            break;
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

// ---- decoding --------------------------------------------------------------------------------------

struct Reader
{
    // Input cursor, the counterpart of Writer: the get methods do not check the length, so has()
    // must have succeeded for the same number of bytes first.
    const uint8_t* p;
    const uint8_t* end;

    bool has(size_t n) const { return static_cast<size_t>(end - p) >= n; }
    uint8_t get1() { return *p++; }
    uint16_t get2()
    {
        // Most significant byte first: the bytes 0x01 0x02 give 0x0102 = 258.
        const uint16_t v = static_cast<uint16_t>((p[0] << 8) | p[1]);
        p += 2;
        return v;
    }
    uint32_t get4()
    {
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return __builtin_bswap32(v);
    }
    uint64_t get8()
    {
        uint64_t v;
        std::memcpy(&v, p, 8);
        p += 8;
        return __builtin_bswap64(v);
    }
};

template <typename T>
void store(uint8_t* dst, T v)
{
    std::memcpy(dst, &v, sizeof v);
}

// dst == nullptr reads the packed bytes and drops them (elements beyond a list's room).
int decodeProgram(const Program& program, Reader& r, uint8_t* base);

// Reads one element and advances the input by the same amount whether or not dst is given; only
// the store is skipped for null. A nested element hands the null on, so its whole record is read
// and dropped.
int decodeElement(OpKind kind, const Program* sub, Reader& r, uint8_t* dst)
{
    switch (kind)
    {
    case OpKind::U8:
    case OpKind::Char:
    {
        if (!r.has(1))
            return kShortInput;
        const uint8_t v = r.get1();
        if (dst)
            *dst = kind == OpKind::Char ? kFromNetwork[v] : v;
        return 0;
    }
    case OpKind::U16:
    {
        if (!r.has(2))
            return kShortInput;
        const uint16_t v = r.get2();
        if (dst)
            store(dst, v);
        return 0;
    }
    case OpKind::U32:
    {
        if (!r.has(4))
            return kShortInput;
        const uint32_t v = r.get4();
        if (dst)
            store(dst, v);
        return 0;
    }
    case OpKind::U64:
    {
        if (!r.has(8))
            return kShortInput;
        const uint64_t v = r.get8();
        if (dst)
            store(dst, v);
        return 0;
    }
    case OpKind::Nested:
        return decodeProgram(*sub, r, dst);
    default:
        return kBadLayout;
    }
}

// Reads a packed list count; a negative one (the sender had nothing to send) counts as 0.
bool readCount(Reader& r, uint16_t& count)
{
    if (!r.has(2))
        return false;
    // The cast to a signed type makes 0x8000 and above negative: 0xFFFF is read as -1 and becomes
    // 0. The largest count that can come out is therefore 32767.
    const auto packed = static_cast<int16_t>(r.get2());
    count = packed < 0 ? 0 : static_cast<uint16_t>(packed);
    return true;
}

// Takes the record's base instead of the field's address, because the count and the elements have
// separate offsets. With room for 10 and a packed count of 12, it stores 10 as the count, keeps 10
// elements and still reads all 12.
int decodeList(const Op& op, Reader& r, uint8_t* base)
{
    uint16_t count = 0;
    if (!readCount(r, count))
        return kShortInput;
    const uint16_t kept = std::min<uint16_t>(count, op.capacity);
    if (base)
        store(base + op.offset, static_cast<int16_t>(kept));
    uint8_t* data = base ? base + op.dataOffset : nullptr;
    if (op.element == OpKind::U8)
    {
        // Elements beyond the room are read and dropped, so the fields after the list stay in step.
        if (!r.has(count))
            return kShortInput;
        if (data)
            std::memcpy(data, r.p, kept);
        r.p += count;
        return 0;
    }
    for (uint32_t i = 0; i < count; ++i)
    {
        // Null from the first element beyond the room on, and for every element when the list
        // itself is being dropped.
        uint8_t* dst = data && i < kept ? data + i * op.elementSize : nullptr;
        if (const int rc = decodeElement(op.element, op.sub, r, dst); rc != 0)
            return rc;
    }
    return 0;
}

// Mirror of encodeProgram: it must take the ops in the same order and consume what each op wrote,
// since packed data carries no field markers. On failure the fields decoded so far remain in the
// record.
int decodeProgram(const Program& program, Reader& r, uint8_t* base)
{
    for (const Op& op : program.ops)
    {
        // The null test has to come before the offset is added; null plus an offset would no
        // longer be null, and the elements would be stored through it.
        uint8_t* dst = base ? base + op.offset : nullptr;
        int rc = 0;
        switch (op.kind)
        {
        case OpKind::Chars:
        {
            // Reading stops after the first character that converts to NUL or after N characters,
            // matching what the encoder sends. With a capacity of 4 or more the last character is
            // then forced to NUL, so 8 characters received into a field of 8 keep 7. A field of 1
            // to 3 characters is left as received and can be full without a NUL.
            uint32_t i = 0;
            for (; i < op.capacity; ++i)
            {
                if (!r.has(1))
                    return kShortInput;
                const uint8_t c = kFromNetwork[r.get1()];
                if (dst)
                    dst[i] = c;
                if (c == 0)
                    break;
            }
            // A received text always ends within its field.
            if (dst && op.capacity >= 4)
                dst[op.capacity - 1] = 0;
            break;
        }
        case OpKind::Array:
            for (uint32_t i = 0; i < op.capacity && rc == 0; ++i)
                rc = decodeElement(op.element, op.sub, r, dst ? dst + i * op.elementSize : nullptr);
            break;
        case OpKind::List:
        // Both list kinds decode alike, as the op already holds the offsets, capacity and element
        // layout.
        case OpKind::List9:
            rc = decodeList(op, r, base);
            break;
        default:
            rc = decodeElement(op.kind, op.sub, r, dst);
            break;
        }
        if (rc != 0)
            return rc;
    }
    return 0;
}

} // namespace

uint8_t ToNetwork(uint8_t c)
{
    return kToNetwork[c];
}

uint8_t FromNetwork(uint8_t c)
{
    return kFromNetwork[c];
}

// ---- compiling -------------------------------------------------------------------------------------

struct Compiler::Impl
{
    // Owns every program, keyed by the layout's address. Each one is a separate heap object, so
    // the raw pointers in Op::sub and those returned to callers stay valid while the map grows.
    std::map<const int64_t*, std::unique_ptr<Program>> programs;

    const Program* compile(const int64_t* layout, int depth);
};

namespace
{

// What one element code resolves to while compiling. sub is set for Nested only, and packedOf
// relies on that.
struct Element
{
    OpKind kind;
    uint32_t size;
    uint32_t alignment;
    const Program* sub;
};

} // namespace

// Example: the codes 1, 4, -1003, 2 put the byte at 0, the 32-bit field at 4, the list's count at
// 8 and its three 16-bit elements at 10 to 15. That gives nativeSize 16, alignment 4 and packedMax
// 1 + 4 + 2 + 6 = 13.
const Program* Compiler::Impl::compile(const int64_t* layout, int depth)
{
    auto found = programs.find(layout);
    if (found != programs.end())
        return found->second.get(); // also a layout still being compiled: a cycle, caught below
    auto owned = std::make_unique<Program>();
    Program* program = owned.get();
    program->layout = layout;
    // The entry must be in the map before any nested layout is compiled: a layout that leads back
    // to itself then finds this unfinished program instead of recursing again. The raw pointer
    // taken above stays good after the move.
    programs.emplace(layout, std::move(owned));
    if (layout == nullptr || depth > kMaxDepth)
    {
        program->valid = false;
        return program;
    }
    // Until it is finished the program counts as broken, so a layout that contains itself is refused.
    program->valid = false;

    bool valid = true;
    bool encodable = true;
    uint32_t offset = 0;
    uint32_t alignment = 1;
    // Starts at 0 and ignores the 2 of a list's count, unlike alignment: a layout holding just a
    // list of bytes ends with alignment 2 and codeAlignment 1.
    int64_t codeAlignment = 0;
    size_t packed = 0;

    // Fills e for a scalar code or compiles the nested layout behind an address. False for other
    // codes, 0 included, and for a nested layout that is broken, still being compiled or without
    // fields.
    auto element = [&](int64_t code, Element& e) -> bool {
        switch (code)
        {
        case 1: e = {OpKind::U8, 1, 1, nullptr}; return true;
        case 2: e = {OpKind::U16, 2, 2, nullptr}; return true;
        case 4: e = {OpKind::U32, 4, 4, nullptr}; return true;
        case 8: e = {OpKind::U64, 8, 8, nullptr}; return true;
        case 7: e = {OpKind::Char, 1, 1, nullptr}; return true;
        default: break;
        }
        if (!isAddress(code))
            return false;
        const Program* sub = compile(asLayout(code), depth + 1);
        if (!sub->valid || sub->nativeSize == 0)
            return false;
        // Code 9 at any depth makes the enclosing layouts decode-only as well.
        encodable = encodable && sub->encodable;
        e = {OpKind::Nested, sub->nativeSize, sub->alignment, sub};
        return true;
    };
    auto packedOf = [](const Element& e) { return e.sub ? e.sub->packedMax : e.size; };

    // Word 0 is not a code, so the walk starts at 1 and ends at the first 0.
    for (size_t i = 1; valid && layout[i] != 0; ++i)
    {
        const int64_t code = layout[i];
        Op op{};
        Element e{};
        if (isPrefix(code))
        {
            const bool list = code <= -1001;
            // -1020 and -20 both give 20, the first as a list's room and the second as an array's
            // length.
            const auto n = static_cast<uint32_t>(list ? -code - 1000 : -code);
            // The prefix consumes the next word as its element. If that word is the closing 0,
            // element() refuses it and the loop ends here, so nothing past the terminator is read.
            if (!element(layout[++i], e))
            {
                valid = false;
                break;
            }
            op.element = e.kind;
            op.capacity = static_cast<uint16_t>(n);
            op.elementSize = e.size;
            op.sub = e.sub;
            codeAlignment = std::max<int64_t>(codeAlignment, e.alignment);
            if (list)
            {
                op.kind = OpKind::List;
                // Example: at offset 5 with 32-bit elements the count goes to 6 and the data to 8;
                // room for 20 elements then moves the offset to 88.
                offset = alignUp(offset, 2);
                op.offset = offset;
                offset = alignUp(offset + 2, e.alignment);
                op.dataOffset = offset;
                offset += n * e.size;
                alignment = std::max<uint32_t>({alignment, 2, e.alignment});
                packed += 2 + n * packedOf(e);
            }
            else
            {
                // Only a fixed array of characters becomes Chars, which ends at a NUL. A counted
                // list of characters stays a List and is bounded by its count.
                op.kind = e.kind == OpKind::Char ? OpKind::Chars : OpKind::Array;
                offset = alignUp(offset, e.alignment);
                op.offset = offset;
                offset += n * e.size;
                alignment = std::max(alignment, e.alignment);
                packed += n * packedOf(e);
            }
        }
        else if (code == 9)
        {
            // The order of the tests matters: a 0 in place of M is the terminator, and the first
            // test stops before the word behind it is read. M is limited to 0x7FFF because the
            // native count is a signed 16-bit value. Requiring an address rules out scalar codes,
            // so the element is Nested in every accepted case.
            const int64_t m = layout[i + 1];
            if (m <= 0 || m > 0x7FFF || layout[i + 2] == 0 || !isAddress(layout[i + 2]) || !element(layout[i + 2], e))
            {
                valid = false;
                break;
            }
            i += 2;
            encodable = false;
            op.kind = OpKind::List9;
            op.element = OpKind::Nested;
            op.capacity = static_cast<uint16_t>(m);
            op.elementSize = e.size;
            op.sub = e.sub;
            offset = alignUp(offset, 2);
            op.offset = offset;
            offset = alignUp(offset + 2, e.alignment);
            op.dataOffset = offset;
            offset += static_cast<uint32_t>(m) * e.size;
            alignment = std::max<uint32_t>({alignment, 2, e.alignment});
            codeAlignment = std::max<int64_t>(codeAlignment, e.alignment);
            packed += 2 + static_cast<size_t>(m) * packedOf(e);
        }
        else if (element(code, e))
        {
            op.kind = e.kind;
            op.sub = e.sub;
            op.elementSize = e.size;
            offset = alignUp(offset, e.alignment);
            op.offset = offset;
            offset += e.size;
            alignment = std::max(alignment, e.alignment);
            codeAlignment = std::max<int64_t>(codeAlignment, e.alignment);
            packed += packedOf(e);
        }
        else
        {
            valid = false;
            break;
        }
        if (offset > kMaxNativeSize)
        {
            valid = false;
            break;
        }
        program->ops.push_back(op);
    }

    // Only now does the program lose its provisional broken state; from here on other layouts can
    // nest it.
    program->valid = valid;
    program->encodable = encodable;
    program->alignment = alignment;
    program->codeAlignment = codeAlignment;
    // Padding the end keeps every element aligned when records follow each other in an array or
    // list: 5 bytes of fields at alignment 4 take 8.
    program->nativeSize = valid ? alignUp(offset, alignment) : 0;
    program->packedMax = valid ? packed : 0;
    // Drops the ops gathered before the bad code, so a broken program never carries a partial
    // list.
    if (!valid)
        program->ops.clear();
    return program;
}

Compiler::Compiler() : impl(new Impl) {}

Compiler::~Compiler()
{
    delete impl;
}

const Program* Compiler::Compile(const int64_t* layout)
{
    return impl->compile(layout, 0);
}

// ---- records ---------------------------------------------------------------------------------------

int EncodeRecord(const Program& program, const void* native, size_t nativeSize, void* out, size_t outSize)
{
    if (!program.valid || !program.encodable)
        return kBadLayout;
    // Tested before the buffers, so a message without fields succeeds with 0 even when native and
    // out are null.
    if (program.ops.empty())
        return 0;
    if (native == nullptr || nativeSize < program.nativeSize || out == nullptr)
        return kNoRoom;
    Writer w{static_cast<uint8_t*>(out), static_cast<uint8_t*>(out) + outSize};
    if (const int rc = encodeProgram(program, static_cast<const uint8_t*>(native), w); rc != 0)
        return rc;
    return static_cast<int>(w.p - static_cast<uint8_t*>(out));
}

int DecodeRecord(const Program& program, const void* packed, size_t packedSize, void* native, size_t nativeSize,
                 size_t* consumed)
{
    // Cleared before any check, so every failure, and a message without fields, reports 0 bytes
    // read.
    if (consumed)
        *consumed = 0;
    if (!program.valid)
        return kBadLayout;
    if (program.ops.empty())
        return 0;
    if (native == nullptr || nativeSize < program.nativeSize)
        return kNoRoom;
    // Missing input is treated as empty input: a layout with fields then fails with kShortInput at
    // its first read.
    if (packed == nullptr)
        packedSize = 0;
    auto* base = static_cast<uint8_t*>(native);
    // Has to precede decoding, which writes only what it receives; without it gaps, text tails and
    // unused list room would keep the buffer's old bytes.
    std::memset(base, 0, program.nativeSize);
    const auto* in = static_cast<const uint8_t*>(packed);
    Reader r{in, in + packedSize};
    if (const int rc = decodeProgram(program, r, base); rc != 0)
        return rc;
    // Packed bytes left over after the last field are not an error; comparing this value with
    // packedSize is how a caller can notice them.
    if (consumed)
        *consumed = static_cast<size_t>(r.p - in);
    return static_cast<int>(program.nativeSize);
}

// ---- hash and alignment ----------------------------------------------------------------------------

namespace
{

// Each step rotates h and then XORs a value in, so the order of the codes matters. k[0] marks the
// start of a layout, k[1] and k[2] surround a nested one and k[3] marks the end. Example: h = 0, k
// = {1, 2, 3, 4} and the single code 1 give 1, then 4 ^ 1 = 5, then 20 ^ 4 = 16.
uint16_t hashPass(const int64_t* layout, uint16_t h, const uint16_t k[4], int depth)
{
    h = rotl2(h) ^ k[0];
    // Also ends the recursion for a layout that contains itself; the end constant is still mixed
    // in.
    if (layout == nullptr || depth > kMaxDepth)
        return rotl2(h) ^ k[3];
    for (size_t i = 1; layout[i] != 0; ++i)
    {
        int64_t c = layout[i];
        if (c >= -1999 && c <= -1)
        {
            // The low 16 bits of the negative code go in, so an array of 20 (-20, 0xFFEC) and a
            // list of 20 (-1020, 0xFC04) hash differently.
            h = rotl2(h) ^ static_cast<uint16_t>(c & 0xFFFF);
            c = layout[++i];
            if (c == 0)
                break;
        }
        h = rotl2(h);
        if (c >= 1 && c <= 8)
        {
            h ^= static_cast<uint16_t>(c);
            continue;
        }
        const int64_t* nested = nullptr;
        if (c == 9)
        {
            // The check keeps the walk from stepping over the terminator. M itself is not mixed
            // in, so layouts that differ only in M have the same hash.
            if (layout[i + 1] == 0 || layout[i + 2] == 0)
                break;
            nested = asLayout(layout[i + 2]);
            i += 2;
        }
        else if (isAddress(c))
        {
            nested = asLayout(c);
        }
        else
        {
            continue; // not a code of the protocol; the layout is refused by the codec anyway
        }
        h ^= k[1];
        h = hashPass(nested, h, k, depth + 1);
        h = rotl2(h) ^ k[2];
    }
    return rotl2(h) ^ k[3];
}

// Takes the largest alignment over the codes, descending into nested layouts. Prefixes are skipped
// and a list's count adds nothing: the codes 1, -1003, 2 give max(1, 2) = 2.
int64_t alignmentPass(const int64_t* layout, int depth)
{
    if (layout == nullptr || depth > kMaxDepth)
        return 0;
    int64_t alignment = 0;
    for (size_t i = 1; layout[i] != 0; ++i)
    {
        int64_t c = layout[i];
        if (c >= -1999 && c <= -1)
        {
            c = layout[++i];
            if (c == 0)
                break;
        }
        int64_t a = 0;
        // Must come before the range test, which would answer 7 for a one-byte character.
        if (c == 7)
            a = 1;
        else if (c >= 1 && c <= 8)
            a = c;
        else if (c == 9)
        {
            if (layout[i + 1] == 0 || layout[i + 2] == 0)
                break;
            a = alignmentPass(asLayout(layout[i + 2]), depth + 1);
            i += 2;
        }
        else if (isAddress(c))
            a = alignmentPass(asLayout(c), depth + 1);
        alignment = std::max(alignment, a);
    }
    return alignment;
}

} // namespace

// The result can be passed as h of a following call to chain several layouts into one hash. The
// array's order must match the indexes hashPass uses.
uint16_t HashLayout(const int64_t* layout, uint16_t h, uint16_t kStart, uint16_t kIn, uint16_t kOut, uint16_t kEnd)
{
    const uint16_t k[4] = {kStart, kIn, kOut, kEnd};
    return hashPass(layout, h, k, 0);
}

int64_t CodeAlignment(const int64_t* layout)
{
    return alignmentPass(layout, 0);
}

} // namespace zel::codec
