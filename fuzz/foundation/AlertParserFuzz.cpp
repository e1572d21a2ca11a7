// Feeds arbitrary alert bodies to the alert field reader, with the sequence of reads also taken from
// the input. Every read must either succeed or throw CAlertParseError; nothing may crash, read
// outside the body or leave a reader's position more than one byte past its range.
//
// Input: byte 0 is the length L of the program, bytes 1..L the program (one operation per byte, some
// taking one argument byte), the rest the body.
#include "foundation/Utils/AlertParser.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
using Library::Utils::CAlertParseError;
using Library::Utils::CAlertParserEx;

struct Program
{
    const uint8_t* ops;
    std::size_t size;
    std::size_t next = 0;

    bool Done() const { return next >= size; }
    uint8_t Take() { return Done() ? 0 : ops[next++]; }
};

void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void CheckState(const CAlertParserEx& p, uint64_t bodySize)
{
    Check(p.Position() <= p.Size() + 1);
    Check(p.Size() <= bodySize);
    Check(p.FieldsLeft() <= p.FieldCount());
    Check(p.RestAsBuffer().Size() <= p.Size());
}

template <typename T> void ReadValue(CAlertParserEx& p)
{
    T value{};
    p.ReadField(value);
}

// The integer reads of the operations 1 to 8.
constexpr void (*IntegerReads[])(CAlertParserEx&) = {
    ReadValue<int8_t>,  ReadValue<uint8_t>,  ReadValue<int16_t>, ReadValue<uint16_t>,
    ReadValue<int32_t>, ReadValue<uint32_t>, ReadValue<int64_t>, ReadValue<uint64_t>};

// A scaled field of the decimal D, plain or nullable; a 64-bit one is printed too, and a plain one's
// scale checked.
template <typename D> void ReadScaled(CAlertParserEx& p, bool nullable)
{
    constexpr bool wide = std::is_same_v<D, Library::Utils::CDecimal64>;
    if (nullable)
    {
        Library::Utils::CNullableValue<D> v;
        p.ReadNullableScaledField(v);
        if constexpr (wide)
            (void)v.Value().ToString();
    }
    else
    {
        D d;
        p.ReadScaledField(d);
        if constexpr (wide)
        {
            Check(d.Scale() <= CAlertParserEx::MaxScale);
            (void)d.ToString();
        }
    }
}

// A scaled field of the width the program names: 0 of 16 bits, 1 of 32, else of 64.
void ReadScaledOfWidth(CAlertParserEx& p, uint8_t width, bool nullable)
{
    if (width == 0)
        ReadScaled<Library::Utils::CDecimal16>(p, nullable);
    else if (width == 1)
        ReadScaled<Library::Utils::CDecimal32>(p, nullable);
    else
        ReadScaled<Library::Utils::CDecimal64>(p, nullable);
}

// Runs operations on `p` until the program ends or closes this reader; child readers recurse.
void Run(CAlertParserEx& p, Program& program, uint64_t bodySize)
{
    while (!program.Done())
    {
        const uint8_t op = program.Take();
        try
        {
            switch (op % 20)
            {
            case 0:
            {
                char target[32];
                const uint32_t length = p.ReadField(target, program.Take() % (sizeof target + 1));
                Check(length <= sizeof target);
                break;
            }
            case 1:
            case 2:
            case 3:
            case 4:
            case 5:
            case 6:
            case 7:
            case 8:
                IntegerReads[op % 20 - 1](p);
                break;
            case 9:
                (void)p.ReadDouble();
                break;
            case 10:
                ReadScaledOfWidth(p, program.Take() % 3, false);
                break;
            case 11:
                if (program.Take() % 2 == 0)
                {
                    Library::Utils::CNullableValue<int32_t> v;
                    p.ReadNullableField(v);
                }
                else
                {
                    Library::Utils::CNullableValue<int64_t> v;
                    p.ReadNullableField(v);
                }
                break;
            case 12:
                ReadScaledOfWidth(p, program.Take() % 3, true);
                break;
            case 13:
            {
                std::string text;
                p.ReadString(text);
                Check(text.size() <= bodySize);
                break;
            }
            case 14:
            {
                Library::Buffer bytes;
                p.ReadBinary(bytes);
                Check(bytes.Size() <= bodySize);
                break;
            }
            case 15:
            {
                CAlertParserEx child = p.ReadComposite();
                CheckState(child, bodySize);
                Run(child, program, bodySize);
                CheckState(child, bodySize);
                break;
            }
            case 16:
            {
                Library::Utils::CMultiLangString text;
                p.ReadMultiLangString(text);
                break;
            }
            case 17:
                p.SkipField();
                break;
            case 18:
                (void)p.PeekType();
                break;
            default:
                return; // closes this reader: its destructor skips what is left
            }
        }
        catch (const CAlertParseError&)
        {
        }
        CheckState(p, bodySize);
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t programSize = std::min<std::size_t>(data[0], size - 1);
    Program program{data + 1, programSize};
    // A copy of exactly the body, so the sanitizer sees any read past it.
    const std::vector<uint8_t> body(data + 1 + programSize, data + size);
    try
    {
        CAlertParserEx root(body.size(), body.empty() ? nullptr : body.data());
        CheckState(root, body.size());
        Run(root, program, body.size());
    }
    catch (const CAlertParseError&)
    {
    }
    return 0;
}
