#pragma once
// Compiled form of a message layout: the layout's type codes turned once into a list of operations
// with fixed native offsets, so encoding and decoding walk a flat list instead of re-deriving
// alignments on every call, and every bound is known before untrusted bytes are read.
//
// Native form: fields in layout order at natural alignment, integers little-endian, text windows-1251;
// a counted list is a 16-bit count at an even offset followed by room for its elements at their own
// alignment. Packed form: no alignment, integers big-endian, text CP866, a character array up to and
// including its first NUL, a counted list as its count and exactly that many elements.

#include <cstddef>
#include <cstdint>
#include <vector>

#pragma GCC visibility push(hidden)

namespace zel::codec
{

// Results of the codec below zero.
enum : int
{
    kUnknownId = -1,   // the message id is not in the table
    kShortInput = -2,  // the packed bytes ended before the layout did
    kNoRoom = -3,      // the output buffer (or the given native record) is smaller than the layout needs
    kBadLayout = -4,   // the layout holds codes the codec cannot handle (or code 9 when encoding)
};

enum class OpKind : uint8_t
{
    U8,      // code 1
    U16,     // code 2
    U32,     // code 4
    U64,     // code 8
    Char,    // code 7
    Chars,   // -N, 7: text of N characters
    Array,   // -N, element: N elements
    List,    // -(1000+N), element: counted list
    List9,   // 9, M, layout: counted list of nested records
    Nested,  // a nested layout
};

struct Program;

struct Op
{
    OpKind kind;
    OpKind element;       // Array, List, List9: the element's kind (U8..U64, Char or Nested)
    uint16_t capacity;    // Chars, Array, List, List9: N
    uint32_t offset;      // native offset of the field (of the count for lists)
    uint32_t dataOffset;  // List, List9: native offset of the first element
    uint32_t elementSize; // native size of one element
    const Program* sub;   // Nested, or the element layout of Array/List/List9
};

struct Program
{
    const int64_t* layout = nullptr;
    std::vector<Op> ops;
    uint32_t nativeSize = 0;  // padded to `alignment`
    uint32_t alignment = 1;   // of the native record (a list's count counts as 2)
    int64_t codeAlignment = 0; // the layout's alignment by its codes alone (0 for no codes)
    size_t packedMax = 0;     // packed size with every text and list full
    bool valid = true;
    bool encodable = true;    // false when code 9 occurs (it can only be decoded)
};

// Compiles layouts, sharing the program of a layout met more than once. Programs live as long as the
// compiler. Not thread-safe; the codec builds its compilers before it publishes them.
class Compiler
{
public:
    Compiler();
    ~Compiler();
    Compiler(const Compiler&) = delete;
    Compiler& operator=(const Compiler&) = delete;

    // Never null; an unusable layout gives a program with valid == false.
    const Program* Compile(const int64_t* layout);

private:
    struct Impl;
    Impl* impl;
};

// Encodes the native record (nativeSize bytes available) into out. Answers the packed size or a
// negative result above.
int EncodeRecord(const Program& program, const void* native, size_t nativeSize, void* out, size_t outSize);

// Decodes packed bytes into the native record: the whole native image is written (gaps, text tails and
// unused list room as zeros). Answers program.nativeSize or a negative result; *consumed (when given)
// receives the number of packed bytes read.
int DecodeRecord(const Program& program, const void* packed, size_t packedSize, void* native, size_t nativeSize,
                 size_t* consumed = nullptr);

// The 16-bit layout hash: continues the running hash h over the layout's codes.
uint16_t HashLayout(const int64_t* layout, uint16_t h, uint16_t kStart, uint16_t kIn, uint16_t kOut,
                    uint16_t kEnd);

// The layout's alignment by its codes (largest field alignment; 0 for no codes), as stored in word 0.
int64_t CodeAlignment(const int64_t* layout);

// windows-1251 <-> CP866, one character.
uint8_t ToNetwork(uint8_t c);
uint8_t FromNetwork(uint8_t c);

} // namespace zel::codec

#pragma GCC visibility pop
