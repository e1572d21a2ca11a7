// The gate security's data-log line: written in place, in the line's room, where the reader's last
// fill carried no parameter texts; through the data-log stream where it did.

#include "Kestrin/KestrinSecurity.h"

#include "Containers/DataLogFields.h"
#include "foundation/Utils/DataOutStream.h"

#include <concepts>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace TS
{
namespace
{
using Library::Utils::DataLogging::CFieldLine;

constexpr std::string_view LineTitle = "KestrinSecurity: ";
// The kernel security's text, which its ToDataLog writes into an empty text, within brackets.
constexpr std::string_view KernelTitle = "[Security: ";

// "[" the integer "]", as the data-log stream writes it; a single digit, the most common value, in one
// store of its three characters.
template <std::integral I> [[gnu::always_inline]] inline char* PutInteger(char* at, I value)
{
    if (static_cast<uint64_t>(value) <= 9)
    {
        const char field[3] = {'[', static_cast<char>('0' + value), ']'};
        std::memcpy(at, field, sizeof field);
        return at + sizeof field;
    }
    // Below 10^16 in magnitude (every 32-bit value) through the data log's own digit writer.
    constexpr uint64_t WholeLimit = 10000000000000000ull;
    const uint64_t magnitude =
        value < 0 ? uint64_t{0} - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
    if (magnitude >= WholeLimit)
        return CFieldLine::PutField(at, value);
    *at++ = '[';
    if (value < 0)
        *at++ = '-';
    at = Library::Utils::DataLogging::WriteWholeNumber(at, magnitude);
    *at++ = ']';
    return at;
}

// The longest line without parameter texts: the title, the kernel's text (class code, security code,
// two integers), eleven integers (four of them 64-bit) and a double.
constexpr std::size_t DataLogLineRoom = LineTitle.size() + KernelTitle.size() +
                                        2 * CFieldLine::FieldRoom(CFixedText<12>()) +
                                        CFieldLine::FieldRoom(int{}) + CFieldLine::FieldRoom(uint32_t{}) + 1 +
                                        11 * CFieldLine::FieldRoom(int64_t{}) + CFieldLine::FieldRoom(0.0);
static_assert(DataLogLineRoom <= DataLogTextRoom);
} // namespace

bool CKestrinSecurity::HasParameterTexts(uint32_t reader) const
{
    if (GetClass() == nullptr)
        return false;
    const CParMask::Words words = GetParContainer()->GetMask(reader).GetWords();
    return (words[0] | words[1]) != 0;
}

char* CKestrinSecurity::PutDataLogLine(char* out, bool titled) const
{
    char* at = out;
    if (titled)
    {
        std::memcpy(at, LineTitle.data(), LineTitle.size());
        at += LineTitle.size();
    }
    // The kernel's text as CSecurity::ToDataLog writes it, within brackets.
    std::memcpy(at, KernelTitle.data(), KernelTitle.size());
    at = WriteDataLogFields(at + KernelTitle.size());
    *at++ = ']';
    at = PutInteger(at, m_OptionTypeValue.GetStored());
    at = PutInteger(at, m_Bgonp.GetStored());
    at = PutInteger(at, m_BuyDepo.GetStored());
    at = PutInteger(at, m_SellDepo.GetStored());
    at = PutInteger(at, m_Volatility.GetStored());
    at = CFieldLine::PutField(at, m_StepPrice.GetStored());
    at = PutInteger(at, m_StepPriceT.GetStored());
    at = PutInteger(at, m_ClPrice.GetStored());
    at = PutInteger(at, m_SettlePrice.GetStored());
    at = PutInteger(at, m_PrevSettlePrice.GetStored());
    at = PutInteger(at, m_Last.GetStored());
    return PutInteger(at, m_Marg.GetStored());
}

void CKestrinSecurity::ToDataLog(std::string& text) const
{
    char line[DataLogLineRoom];
    text.append(line, static_cast<std::size_t>(PutDataLogLine(line, text.empty()) - line));
}

void CKestrinSecurity::ToDataLogFor(uint32_t reader, std::string& text) const
{
    if (!HasParameterTexts(reader))
    {
        ToDataLog(text);
        return;
    }
    {
        // The title only into an empty text, then the parameter texts; the stream's end writes them out.
        Library::Utils::DataLogging::CDataOutStream stream(text, "KestrinSecurity", "[", "]", 15);
        GetParContainer()->ForEachParameter(reader, *GetClass(), stream);
    }
    char line[DataLogLineRoom];
    text.append(line, static_cast<std::size_t>(PutDataLogLine(line, false) - line));
}

char* CKestrinSecurity::WriteDataLogFor(uint32_t reader, char* out) const
{
    // Parameter texts are of any length: those lines go through ToDataLogFor.
    if (HasParameterTexts(reader))
        return nullptr;
    return PutDataLogLine(out, true);
}

} // namespace TS
