// Levelled field writers of the data log and the data-log level setting.

#include "Containers/DataLogFields.h"

#include <cmath>

namespace Library::Utils::DataLogging
{
char* CFieldLine::PutOtherNumber(char* at, double value)
{
    const double magnitude = std::fabs(value);
    if (magnitude >= 1e-4)
    {
        // The sign's place: the first digit of a positive number is written over it.
        *at = '-';
        if (char* end = Detail::WriteOneOrTwoDecimals(at + std::signbit(value), magnitude, 1e15))
            return end;
    }
    return at + FormatGeneral(at, value, 15);
}

void WriteText(CDataOutStream& stream, const char* text)
{
    stream.WriteField(text);
}

void WriteMultiLang(CDataOutStream& stream, const Library::Utils::CMultiLangString& text)
{
    stream.WritePrefix();
    text.ForEach(
        [&stream](Library::Lang lang, const std::string& value)
        {
            stream << '<' << static_cast<uint32_t>(lang) << std::string_view(">=<") << std::string_view(value)
                   << '>';
        });
    stream.WriteSuffix();
}
} // namespace Library::Utils::DataLogging

namespace TS
{
uint16_t ParseDataLogLevel(std::string_view text)
{
    if (text == "NORMAL")
        return 1;
    if (text == "HIGH")
        return 2;
    return 0; // "LOW" and anything else
}

void SetDataLogLevel(uint16_t level)
{
    Library::Utils::DataLogging::DataLogLevel.store(level, std::memory_order_relaxed);
}
} // namespace TS
