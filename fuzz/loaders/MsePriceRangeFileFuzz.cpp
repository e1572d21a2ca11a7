// Feeds arbitrary bytes to the exchange price-range file reader, as an 8-bit or UTF-8 text and, when the
// count of bytes is even, as UTF-16 little-endian. A parse either fails or gives a document whose walk
// collects securities with finite rates; nothing crashes or reads out of bounds.
#include "Loaders/MsePriceRangeLoader.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace
{
void Check(bool condition)
{
    if (!condition)
        __builtin_trap();
}

void Walk(TS::Kestrin::CMsePriceRangeLoader& loader, bool parsed)
{
    const bool read = loader.Read();
    Check(read == parsed);
    for (const auto& security : loader.Securities())
    {
        Check(std::isfinite(security.range.rateUp) && std::isfinite(security.range.rateDown));
        Check(security.shortName.empty() ||
              (security.shortName.front() != '"' && security.shortName.back() != '"'));
    }
    Check(!loader.Read());
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    TS::Kestrin::CMsePriceRangeLoader loader;
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    Walk(loader, loader.LoadText(text, "fuzz"));
    if (size % 2 == 0)
    {
        std::u16string units(size / 2, u'\0');
        std::memcpy(units.data(), data, size);
        Walk(loader, loader.LoadUtf16Text(units, "fuzz16"));
    }
    return 0;
}
