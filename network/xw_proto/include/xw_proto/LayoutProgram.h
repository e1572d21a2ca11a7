#pragma once
// Compiled form of a message layout, shared by the network library's marshaller and the client
// library's codec: the layout's type codes turned once into a list of operations with fixed native
// offsets (one per field), and from those into a flat program of steps that packing and unpacking both
// run: straight copies, byte-swapped runs and text runs, with nested records at fixed offsets merged
// into their parent's steps. Every native bound is known before untrusted bytes are read.
//
// Native form: fields in layout order at natural alignment, integers little-endian, text windows-1251;
// a counted list is a 16-bit count at an even offset followed by room for its elements at their own
// alignment. A nested record is aligned to its layout's alignment before and after it.

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace xw_proto::layout
{

// Nesting deeper than this is taken as a broken (for example cyclic) layout.
inline constexpr int MAX_DEPTH = 16;
// Largest native image a layout may describe. Every record the protocol carries fits a 32 KiB frame
// record; this bound refuses runaway nesting long before any offset could leave 32 bits.
inline constexpr size_t MAX_NATIVE_SIZE = size_t{1} << 24;

enum class OpKind : uint8_t
{
    U8,         // code 1
    U16,        // code 2
    U32,        // code 4
    U64,        // code 8
    Char,       // code 7
    Chars,      // -N, 7: text of N characters
    Array,      // -N, element: N elements
    List,       // -(1000+N), element: counted list
    RecordList, // 9, M, layout: counted list of nested records (decoded only)
    Nested,     // a nested layout
};

// Why a layout was refused.
enum class Refusal : uint8_t
{
    NONE,
    NO_LAYOUT,       // a null layout
    BAD_CODE,        // a word that is neither a type code nor a layout
    NO_ELEMENT,      // an array or list code without its element
    ARRAY_OF_ARRAYS, // an array or list whose element is an array
    TOO_DEEP,        // nesting deeper than MAX_DEPTH, or a layout that contains itself
    TOO_LARGE,       // a native image above MAX_NATIVE_SIZE
};

// One line of text naming the refusal.
const char* RefusalText(Refusal refusal);

struct Program;

// One field (or list, or nested record) of a layout, as the layout's codes describe it.
struct Op
{
    OpKind kind;
    OpKind element;       // Array, List, RecordList: the element's kind (U8..U64, Char or Nested)
    uint16_t capacity;    // Chars, Array, List, RecordList: N
    uint32_t offset;      // native offset of the field (of the count for lists)
    uint32_t dataOffset;  // List, RecordList: native offset of the first element
    uint32_t elementSize; // native size of one element
    const Program* sub;   // Nested, or the element layout of Array/List/RecordList
};

// What one step of the flat program does.
enum class StepKind : uint8_t
{
    COPY,    // count bytes as they are
    SWAP2,   // count 16-bit integers, byte-swapped
    SWAP4,   // count 32-bit integers, byte-swapped
    SWAP8,   // count 64-bit values, byte-swapped
    CHARS,   // count text characters (code 7) through the character table
    TEXT,    // a text of count characters: up to and including its first NUL, through the table
    LIST,    // a counted list: count at offset, room for count elements of `element` at dataOffset
    RECORDS, // code 9: a counted list of nested records (decoded only)
    REPEAT,  // count nested records of sub, stride bytes apart (a fixed array, or one nested record)
    NESTED,  // element of LIST and RECORDS: a nested record of sub
};

// Whether a step kind has a fixed packed size (count * width): steps that merge into runs.
constexpr bool IsFixedStep(StepKind kind)
{
    return kind <= StepKind::CHARS;
}

// Packed (and native) bytes of one element of a fixed step kind.
constexpr uint32_t StepWidth(StepKind kind)
{
    switch (kind)
    {
    case StepKind::SWAP2:
        return 2;
    case StepKind::SWAP4:
        return 4;
    case StepKind::SWAP8:
        return 8;
    default:
        return 1;
    }
}

// What a step does when packing into an output with room for the program's largest packing (see
// Step::wide): its kind, with a single integer and a text whose 16-byte window fits told apart.
enum class PackOp : uint8_t
{
    NONE,      // RECORDS: not packed
    END,       // the end of Program::roomy
    COPY,      // count bytes
    SWAP2_ONE, // one 16-bit integer
    SWAP4_ONE, // one 32-bit integer
    SWAP8_ONE, // one 64-bit value
    SWAP2,     // count 16-bit integers
    SWAP4,     // count 32-bit integers
    SWAP8,     // count 64-bit values
    CHARS,     // count characters
    TEXT_WIDE, // a text whose window fits (Step::wide)
    TEXT_PAIR, // another text of 8 to 16 characters: its first and its last eight
    TEXT,      // another text
    LIST,      // a counted list
    REPEAT,    // nested records
    // Program::roomy only, where the native image and the output's scratch hold the bytes up to the
    // next multiple of 16 after the run (or after the list's room): the run (the list's elements)
    // moved in whole 16-byte blocks.
    COPY_BLOCKS, // a run of bytes
    SWAP2_BLOCKS,
    SWAP4_BLOCKS,
    SWAP8_BLOCKS,
    LIST_COPY_BLOCKS, // a counted list of bytes
    LIST_SWAP2_BLOCKS,
    LIST_SWAP4_BLOCKS,
    LIST_SWAP8_BLOCKS,
    // Program::roomy only: a text whose window fits and the steps right after it as one operation;
    // the steps taken with it keep their own operation (see FusedSteps).
    TEXT_WIDE_SWAP2, // and one integer
    TEXT_WIDE_SWAP4,
    TEXT_WIDE_SWAP8,
    TEXT_WIDE_SWAP2_BLOCKS, // and a run in blocks
    TEXT_WIDE_SWAP4_BLOCKS,
    TEXT_WIDE_SWAP8_BLOCKS,
    TEXT_WIDE_TEXT_WIDE,       // and another text whose window fits
    TEXT_WIDE_TEXT_WIDE_SWAP2, // and another such text and one integer
    TEXT_WIDE_TEXT_WIDE_SWAP4,
    TEXT_WIDE_TEXT_WIDE_SWAP8,
};

// The steps one operation of Program::roomy packs: its own and those taken with it.
constexpr uint32_t FusedSteps(PackOp op)
{
    if (op >= PackOp::TEXT_WIDE_TEXT_WIDE_SWAP2)
        return 3;
    return op >= PackOp::TEXT_WIDE_SWAP2 ? 2 : 1;
}

struct Step
{
    StepKind kind;
    StepKind element;    // LIST: the element's fixed kind, or NESTED
    uint32_t count;      // elements of a fixed step or REPEAT; capacity of TEXT, LIST, RECORDS
    uint32_t bytes;      // fixed steps: count * width, the bytes read and written
    uint32_t offset;     // native offset (of the count for lists)
    uint32_t dataOffset; // LIST, RECORDS: native offset of the first element
    uint32_t stride;     // LIST, RECORDS, REPEAT: native bytes from one element to the next
    uint32_t run;        // first step of a run of fixed steps: the run's packed bytes (checked once); else 0
    const Program* sub;  // NESTED elements and REPEAT
    // TEXT, packing into an output with room for the program's largest packing: 16 bytes may be read
    // at the native offset and written at the packed position (the rest of the program packs at least
    // 16 bytes when full), and stop is the window bit of the text's last character (0 when the text is
    // longer than 16).
    bool wide = false;
    PackOp pack = PackOp::NONE;
    uint16_t stop = 0;
    uint32_t tail = 0; // Program::roomy: the most bytes this step and those after it pack to
};

struct Program
{
    const int64_t* layout = nullptr;
    std::vector<Op> ops;
    std::vector<Step> steps; // the flat program packing and unpacking run
    std::vector<Step> roomy; // steps again with their roomy operations (runs and lists in blocks, a wide
                             // text and the steps after it as one), then an END step: what packing
                             // with room for packedMax runs
    bool fixed = true;       // every step is fixed: the packed size is always fixedSize
    uint32_t fixedSize = 0;
    uint32_t end = 0;        // native end of the last field
    uint32_t nativeSize = 0; // end padded to `alignment`
    uint32_t alignment = 1;  // of the native record (a list's count counts as 2)
    size_t packedMax = 0;    // packed size with every text and list full
    bool valid = true;
    bool encodable = true; // false when code 9 occurs (it can only be decoded)
    Refusal refusal = Refusal::NONE;
    const int64_t* refused = nullptr; // the layout (this one or a nested one) the refusal was found in
};

// Compiles layouts, sharing the program of a layout met more than once. Programs live as long as the
// compiler. Not thread-safe: a compiler is filled by one thread before its programs are shared.
class Compiler
{
public:
    // recordLists: whether code 9 (a counted list of nested records) is accepted.
    explicit Compiler(bool recordLists);
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Never null; an unusable layout gives a program with valid == false and its refusal. Throws
    // std::bad_alloc when memory runs out.
    const Program* Compile(const int64_t* layout);

private:
    const Program* compile(const int64_t* layout, int depth);

    std::map<const int64_t*, std::unique_ptr<Program>> programs_;
    bool recordLists_;
};

// What word 0 of a layout without fields receives.
enum class EmptyLayoutWord : uint8_t
{
    CLEAR, // its alignment by the codes: 0
    KEEP,  // the word as stored
};

// Writes the alignment of the program's layout and of every layout nested in it into their word 0
// (the largest alignment of their fields; a counted list counts 2 for its count). Nothing for an
// invalid program. The layouts belong to the table's owner and are writable; the stores are atomic, so
// several tables sharing layouts may be prepared at the same time.
void StoreAlignments(const Program& program, EmptyLayoutWord empty);

} // namespace xw_proto::layout
