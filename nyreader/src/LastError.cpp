// The reader's last-error text; the reader is called from one thread at a time.

#include "LastError.h"

namespace nyreader
{
namespace
{
std::string& Text()
{
    static std::string text;
    return text;
}
} // namespace

void SetLastError(const std::string& text)
{
    Text() = text;
}

const std::string& LastError()
{
    return Text();
}
} // namespace nyreader
