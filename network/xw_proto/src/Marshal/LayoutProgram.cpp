// Compiling a layout's type codes into native offsets, and storing layout alignments.

#include "xw_proto/LayoutProgram.h"

#include <algorithm>
#include <atomic>

#include "LayoutSteps.h"
#include "xw_proto/MessageTable.h"

namespace xw_proto::layout
{
namespace
{

// Layout addresses lie above this; smaller positive words are codes (or malformed). Negative words are
// never addresses of user memory.
constexpr int64_t kLowestAddress = 4096;

bool isArrayCode(int64_t code)
{
    return IsFixedArrayCode(code) || IsCountedListCode(code);
}

bool isAddress(int64_t code)
{
    return code >= kLowestAddress;
}

const int64_t* asLayout(int64_t code)
{
    return reinterpret_cast<const int64_t*>(static_cast<intptr_t>(code));
}

// Works only for an alignment that is a power of two, since the mask clears its low bits: 5
// aligned to 4 gives (5 + 3) & ~3 = 8.
constexpr uint64_t alignUp(uint64_t value, uint64_t alignment)
{
    return (value + alignment - 1) & ~(alignment - 1);
}

// Native shape of one element.
struct Element
{
    OpKind kind;
    uint32_t size;
    uint32_t alignment;
    // Null for scalars; for a nested layout, its compiled program.
    const Program* sub;
    size_t packed; // packed size when full
};

// On false `e` is left untouched, so the caller can go on to test the code as a nested layout.
bool scalar(int64_t code, Element& e)
{
    switch (code)
    {
    case CODE_BYTE:
        e = {OpKind::U8, 1, 1, nullptr, 1};
        return true;
    case CODE_INT16:
        e = {OpKind::U16, 2, 2, nullptr, 2};
        return true;
    case CODE_INT32:
        e = {OpKind::U32, 4, 4, nullptr, 4};
        return true;
    case CODE_INT64:
        e = {OpKind::U64, 8, 8, nullptr, 8};
        return true;
    case CODE_CHAR:
        e = {OpKind::Char, 1, 1, nullptr, 1};
        return true;
    default:
        return false;
    }
}

// `where` is the layout at fault, which may lie deeper than the program being marked.
void refuse(Program& program, Refusal refusal, const int64_t* where)
{
    program.valid = false;
    program.refusal = refusal;
    program.refused = where;
}

} // namespace

const char* RefusalText(Refusal refusal)
{
    switch (refusal)
    {
    case Refusal::NONE:
        return "no fault";
    case Refusal::NO_LAYOUT:
        return "a message without layout";
    case Refusal::BAD_CODE:
        return "a word is neither a type code nor a layout";
    case Refusal::NO_ELEMENT:
        return "an array code without element";
    case Refusal::ARRAY_OF_ARRAYS:
        return "an array of arrays";
    case Refusal::TOO_DEEP:
        return "layouts nested deeper than 16 (a layout contains itself?)";
    case Refusal::TOO_LARGE:
        return "a layout larger than 16 MiB";
    }
    return "unknown fault";
}

Compiler::Compiler(bool recordLists) : recordLists_(recordLists) {}

Compiler::~Compiler() = default;

// Does not return null for a refused layout: callers must test `valid` first. The program stays
// owned by `programs_`.
const Program* Compiler::Compile(const int64_t* layout)
{
    return compile(layout, 0);
}

const Program* Compiler::compile(const int64_t* layout, int depth)
{
    if (auto found = programs_.find(layout); found != programs_.end())
        return found->second.get(); // also a layout still being compiled: a cycle, refused below
    auto owned = std::make_unique<Program>();
    Program* program = owned.get();
    program->layout = layout;
    // Entered before the fields are walked, so that a nested reference back to this layout finds
    // the entry instead of recursing forever. `program` stays usable while nested compiles add
    // entries, as each Program has its own heap allocation.
    programs_.emplace(layout, std::move(owned));
    if (layout == nullptr)
    {
        refuse(*program, Refusal::NO_LAYOUT, layout);
        return program;
    }
    // Until it is finished the program counts as refused, so a layout that contains itself is.
    refuse(*program, Refusal::TOO_DEEP, layout);
    if (depth > MAX_DEPTH)
        return program;

    // Fields gather in a local, so the cached entry keeps its refused state until the whole layout
    // has succeeded.
    Program built;
    built.layout = layout;
    uint64_t offset = 0;
    uint64_t packed = 0;

    // The element of a field, array or list: a scalar or a nested layout.
    auto element = [&](int64_t code, Element& e) -> bool
    {
        if (scalar(code, e))
            return true;
        if (code == CODE_END)
        {
            refuse(built, Refusal::NO_ELEMENT, layout);
            return false;
        }
        if (isArrayCode(code))
        {
            refuse(built, Refusal::ARRAY_OF_ARRAYS, layout);
            return false;
        }
        if (!isAddress(code))
        {
            refuse(built, Refusal::BAD_CODE, layout);
            return false;
        }
        const Program* sub = compile(asLayout(code), depth + 1);
        if (!sub->valid)
        {
            // Hands the innermost fault outward unchanged, so the outermost program names the
            // layout where it arose.
            refuse(built, sub->refusal, sub->refused);
            return false;
        }
        built.encodable = built.encodable && sub->encodable;
        // The size includes the nested layout's tail padding, which keeps consecutive array
        // elements aligned.
        e = {OpKind::Nested, sub->nativeSize, sub->alignment, sub, sub->packedMax};
        return true;
    };
    // A counted list (code 9 or an array code below -1000): count at an even offset, then the room.
    auto list = [&](Op& op, const Element& e, uint64_t n)
    {
        // Three 64-bit elements at offset 4: the count goes to 4, the data to 8 after two bytes of
        // padding, and the offset ends at 32. Packed, there is no padding: 2 + 24 = 26 bytes.
        offset = alignUp(offset, 2);
        op.offset = static_cast<uint32_t>(offset);
        offset = alignUp(offset + 2, e.alignment);
        op.dataOffset = static_cast<uint32_t>(offset);
        offset += n * e.size;
        built.alignment = std::max<uint32_t>({built.alignment, 2, e.alignment});
        packed += 2 + n * e.packed;
    };

    // Starts at 1 because word 0 is no type code: it is where StoreAlignments puts the alignment.
    for (size_t i = 1; layout[i] != CODE_END; ++i)
    {
        const int64_t code = layout[i];
        Op op{};
        Element e{};
        if (isArrayCode(code))
        {
            const auto n = static_cast<uint64_t>(ArrayLength(code));
            // If the array code is the last word, this reads CODE_END, which `element` refuses, so
            // the index never steps past the terminator.
            if (!element(layout[i + 1], e))
                break;
            ++i;
            op.element = e.kind;
            op.capacity = static_cast<uint16_t>(n);
            op.elementSize = e.size;
            op.sub = e.sub;
            if (IsCountedListCode(code))
            {
                op.kind = OpKind::List;
                list(op, e, n);
            }
            else
            {
                // Characters get a kind of their own because their packed length varies; other
                // arrays always pack all their elements.
                op.kind = e.kind == OpKind::Char ? OpKind::Chars : OpKind::Array;
                offset = alignUp(offset, e.alignment);
                op.offset = static_cast<uint32_t>(offset);
                offset += n * e.size;
                built.alignment = std::max(built.alignment, e.alignment);
                packed += n * e.packed;
            }
        }
        else if (code == CODE_RECORD_LIST && recordLists_)
        {
            const int64_t m = layout[i + 1];
            // The range test comes first, so the word after the count is read only for 1 to 32767.
            // Requiring an address rules out scalar elements, which is why the element kind below
            // is fixed as Nested.
            if (m <= 0 || m > 0x7FFF || !isAddress(layout[i + 2]))
            {
                refuse(built, Refusal::BAD_CODE, layout);
                break;
            }
            if (!element(layout[i + 2], e))
                break;
            i += 2;
            // Also makes every layout that contains this one not encodable, through the `element`
            // lambda.
            built.encodable = false;
            op.kind = OpKind::RecordList;
            op.element = OpKind::Nested;
            op.capacity = static_cast<uint16_t>(m);
            op.elementSize = e.size;
            op.sub = e.sub;
            list(op, e, static_cast<uint64_t>(m));
        }
        else if (element(code, e))
        {
            op.kind = e.kind;
            op.sub = e.sub;
            op.elementSize = e.size;
            offset = alignUp(offset, e.alignment);
            op.offset = static_cast<uint32_t>(offset);
            offset += e.size;
            built.alignment = std::max(built.alignment, e.alignment);
            packed += e.packed;
        }
        else
        {
            break;
        }
        // The sum is 64-bit, so a huge array is caught here before it could wrap. The 32-bit casts
        // above are of field starts, which follow an offset that already passed this test.
        if (offset > MAX_NATIVE_SIZE)
        {
            refuse(built, Refusal::TOO_LARGE, layout);
            break;
        }
        built.ops.push_back(op);
    }

    // Only the refusal is carried over; the fields gathered before the fault are dropped.
    if (!built.valid)
    {
        refuse(*program, built.refusal, built.refused);
        return program;
    }
    // `end` leaves out tail padding: a 32-bit integer and then a byte end at 5, while the native
    // size is 8. The step builder keeps its 16-byte moves within `end`.
    built.end = static_cast<uint32_t>(offset);
    built.nativeSize = static_cast<uint32_t>(alignUp(offset, built.alignment));
    built.packedMax = packed;
    // Must follow the assignment of `end`, which it reads along with `ops`. Nested programs
    // already have their steps, as they were compiled while their field was read.
    BuildSteps(built);
    *program = std::move(built);
    return program;
}

// Writes into the layouts themselves, nested ones included. The recursion ends because a layout
// that contains itself is never valid.
void StoreAlignments(const Program& program, EmptyLayoutWord empty)
{
    if (!program.valid)
        return;
    // A layout without fields keeps its word 0 unless CLEAR is asked for, which sets it to 0.
    if (!program.ops.empty() || empty == EmptyLayoutWord::CLEAR)
    {
        const int64_t alignment = program.ops.empty() ? 0 : program.alignment;
        // The table's layouts belong to the application and are writable (X_MTABLE_TYPE holds int64_t*).
        std::atomic_ref<int64_t> word0(*const_cast<int64_t*>(program.layout));
        // Comparing first avoids rewriting a word that is already right, as when a nested layout
        // is shared by several fields or the call is repeated. The atomic access keeps
        // simultaneous calls on one layout free of a data race.
        if (word0.load(std::memory_order_relaxed) != alignment)
            word0.store(alignment, std::memory_order_relaxed);
    }
    for (const Op& op : program.ops)
    {
        if (op.sub != nullptr)
            StoreAlignments(*op.sub, empty);
    }
}

} // namespace xw_proto::layout
