#pragma once
// Test helpers over the client library's message catalogue: random native records built from the
// catalogue's field descriptions (offsetof/sizeof of the real structs, not the type codes), and an
// independent reference encoder over the same descriptions. The marshaller walks the type codes; these
// helpers walk the compiler's layout, so agreement between the two checks both.

#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "xw_proto/Marshal.h"
#include "zel/Catalog.h"

namespace xw_test
{

using zel::catalog::FieldDesc;
using zel::catalog::FieldKind;
using zel::catalog::LayoutDesc;

// How records are filled.
enum class Fill
{
    RANDOM, // random counts 0..room, texts of random length
    FULL,   // every list at its room, every text at its longest (capacity - 1)
};

// memcmp for n bytes that also takes the null data of empty records.
inline bool SameBytes(const void* a, const void* b, size_t n)
{
    return n == 0 || std::memcmp(a, b, n) == 0;
}

// Text bytes that survive a round trip in the mode (never 0).
inline std::vector<uint8_t> TextAlphabet(xw_proto::TextMode mode)
{
    std::vector<uint8_t> a;
    for (int c = 1; c < 256; ++c)
    {
        const auto b = static_cast<uint8_t>(c);
        if (mode == xw_proto::TextMode::AS_IS || xw_proto::TextCharFromWire(xw_proto::TextCharToWire(b)) == b)
            a.push_back(b);
    }
    return a;
}

class RecordMaker
{
public:
    RecordMaker(uint32_t seed, xw_proto::TextMode mode) : rng_(seed), alphabet_(TextAlphabet(mode)) {}
    // Texts of the given characters only (none of them 0).
    RecordMaker(uint32_t seed, std::vector<uint8_t> alphabet) : rng_(seed), alphabet_(std::move(alphabet)) {}

    // A zero-initialised image of the layout (sizeof bytes) with every field filled; padding, text
    // tails and unused list room stay zero.
    std::vector<uint8_t> Make(const LayoutDesc& layout, Fill fill)
    {
        std::vector<uint8_t> rec(layout.size, 0);
        FillLayout(layout, rec.data(), fill);
        return rec;
    }

private:
    size_t Below(size_t n) { return n == 0 ? 0 : std::uniform_int_distribution<size_t>(0, n - 1)(rng_); }

    void Scalar(uint8_t* at, uint32_t width)
    {
        for (uint32_t i = 0; i < width; ++i)
            at[i] = static_cast<uint8_t>(rng_());
    }

    void Element(FieldKind kind, zel::catalog::LayoutId nested, uint8_t* at, uint32_t width, Fill fill)
    {
        if (kind == FieldKind::NESTED)
        {
            FillLayout(zel::catalog::GetLayout(nested), at, fill);
        }
        else
        {
            Scalar(at, width);
        }
    }

    void FillLayout(const LayoutDesc& layout, uint8_t* rec, Fill fill)
    {
        for (const FieldDesc& f : layout.Fields())
        {
            uint8_t* at = rec + f.offset;
            switch (f.kind)
            {
            case FieldKind::TEXT:
            {
                const size_t len = fill == Fill::FULL ? f.capacity - 1u : Below(f.capacity);
                for (size_t i = 0; i < len; ++i)
                    at[i] = alphabet_[Below(alphabet_.size())];
                break;
            }
            case FieldKind::NESTED:
                FillLayout(zel::catalog::GetLayout(f.nested), at, fill);
                break;
            case FieldKind::LIST:
            {
                const auto n = static_cast<int16_t>(fill == Fill::FULL ? f.capacity : Below(f.capacity + 1u));
                std::memcpy(at, &n, sizeof n);
                for (int16_t i = 0; i < n; ++i)
                    Element(f.element, f.nested, rec + f.elementOffset + static_cast<size_t>(i) * f.width,
                            f.width, fill);
                break;
            }
            default:
                Scalar(at, f.width);
                break;
            }
        }
    }

    std::mt19937 rng_;
    std::vector<uint8_t> alphabet_;
};

// Where a counted list's count sits: in the packed body (Encode) or in the native record (ListCounts).
struct ListSite
{
    size_t position;
    uint16_t room;
};

// The packed body of a record by the field descriptions: scalars big-endian, texts converted up to and
// including their first 0, lists as a big-endian count and that many elements. sites (when given)
// receives the body position of every list count met.
inline void Encode(const LayoutDesc& layout, const uint8_t* rec, xw_proto::TextMode mode,
                   std::vector<uint8_t>& out, std::vector<ListSite>* sites = nullptr)
{
    auto scalar = [&](const uint8_t* at, uint32_t width)
    {
        for (uint32_t i = width; i > 0; --i)
            out.push_back(at[i - 1]); // little-endian machine
    };
    for (const FieldDesc& f : layout.Fields())
    {
        const uint8_t* at = rec + f.offset;
        switch (f.kind)
        {
        case FieldKind::TEXT:
            for (uint16_t i = 0; i < f.capacity; ++i)
            {
                const uint8_t c =
                    mode == xw_proto::TextMode::CONVERT ? xw_proto::TextCharToWire(at[i]) : at[i];
                out.push_back(c);
                if (c == 0)
                    break;
            }
            break;
        case FieldKind::NESTED:
            Encode(zel::catalog::GetLayout(f.nested), at, mode, out, sites);
            break;
        case FieldKind::LIST:
        {
            int16_t n;
            std::memcpy(&n, at, sizeof n);
            if (sites)
                sites->push_back({out.size(), f.capacity});
            scalar(at, 2);
            for (int16_t i = 0; i < n; ++i)
            {
                const uint8_t* e = rec + f.elementOffset + static_cast<size_t>(i) * f.width;
                if (f.element == FieldKind::NESTED)
                {
                    Encode(zel::catalog::GetLayout(f.nested), e, mode, out, sites);
                }
                else
                {
                    scalar(e, f.width);
                }
            }
            break;
        }
        default:
            scalar(at, f.width);
            break;
        }
    }
}

// Native positions of the counts of every list in use in the record (lists inside unused list room
// are not in use).
inline void ListCounts(const LayoutDesc& layout, const uint8_t* rec, size_t base,
                       std::vector<ListSite>& sites)
{
    for (const FieldDesc& f : layout.Fields())
    {
        if (f.kind == FieldKind::NESTED)
        {
            ListCounts(zel::catalog::GetLayout(f.nested), rec, base + f.offset, sites);
        }
        else if (f.kind == FieldKind::LIST)
        {
            sites.push_back({base + f.offset, f.capacity});
            int16_t n;
            std::memcpy(&n, rec + base + f.offset, sizeof n);
            if (f.element == FieldKind::NESTED)
            {
                for (int16_t i = 0; i < n; ++i)
                    ListCounts(zel::catalog::GetLayout(f.nested), rec,
                               base + f.elementOffset + static_cast<size_t>(i) * f.width, sites);
            }
        }
    }
}

// Every message of the client library's table with its layout description.
struct CatalogMessage
{
    uint32_t id;
    const LayoutDesc* layout;
};

inline std::vector<CatalogMessage> CatalogMessages()
{
    std::vector<CatalogMessage> all;
    for (const zel::catalog::MessageDesc& m : zel::catalog::Messages())
        all.push_back({m.id, &zel::catalog::GetLayout(m.layout)});
    return all;
}

} // namespace xw_test
