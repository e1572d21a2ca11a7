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
                ReadValue<int8_t>(p);
                break;
            case 2:
                ReadValue<uint8_t>(p);
                break;
            case 3:
                ReadValue<int16_t>(p);
                break;
            case 4:
                ReadValue<uint16_t>(p);
                break;
            case 5:
                ReadValue<int32_t>(p);
                break;
            case 6:
                ReadValue<uint32_t>(p);
                break;
            case 7:
                ReadValue<int64_t>(p);
                break;
            case 8:
                ReadValue<uint64_t>(p);
                break;
            case 9:
                (void)p.ReadDouble();
                break;
            case 10:
            {
                const uint8_t width = program.Take() % 3;
                if (width == 0)
                {
                    Library::Utils::CDecimal16 d;
                    p.ReadScaledField(d);
                }
                else if (width == 1)
                {
                    Library::Utils::CDecimal32 d;
                    p.ReadScaledField(d);
                }
                else
                {
                    Library::Utils::CDecimal64 d;
                    p.ReadScaledField(d);
                    Check(d.Scale() <= CAlertParserEx::MaxScale);
                    (void)d.ToString();
                }
                break;
            }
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
            {
                const uint8_t width = program.Take() % 3;
                if (width == 0)
                {
                    Library::Utils::CNullableValue<Library::Utils::CDecimal16> v;
                    p.ReadNullableScaledField(v);
                }
                else if (width == 1)
                {
                    Library::Utils::CNullableValue<Library::Utils::CDecimal32> v;
                    p.ReadNullableScaledField(v);
                }
                else
                {
                    Library::Utils::CNullableValue<Library::Utils::CDecimal64> v;
                    p.ReadNullableScaledField(v);
                    (void)v.Value().ToString();
                }
                break;
            }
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
