// The marshaller over the client library's real layout table, every layout and message iterated from
// the table: native placement against the compiler's structs, round trips of random records against an
// independent encoder, refusal of truncated bodies and of counts above a list's room, and the level
// digests.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "XwCatalogRecords.h"
#include "xw_proto/Marshal.h"
#include "zel/Catalog.h"

namespace
{

using namespace xw_proto;
using xw_test::CatalogMessage;
using xw_test::Fill;
using xw_test::ListSite;
using xw_test::RecordMaker;
using Bytes = std::vector<uint8_t>;

const MarshalTable& Table()
{
    static const std::unique_ptr<MarshalTable> table = MarshalTable::Prepare(_x_mtable);
    return *table;
}

size_t Rounded(size_t n)
{
    return (n + 7) & ~size_t{7};
}

Bytes Pack(uint32_t id, const Bytes& rec, TextMode mode)
{
    Bytes out(MAX_BODY_SIZE);
    const int n = Table().Pack(id, rec.data(), rec.size(), out.data(), out.size(), mode);
    EXPECT_GE(n, 0) << "message " << id;
    out.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return out;
}

// Unpacks into an exact heap block of the message's rounded native size.
int Unpack(uint32_t id, const Bytes& body, Bytes& record, TextMode mode, size_t* consumed = nullptr)
{
    record.assign(Rounded(Table().Find(id)->nativeSize), 0xEE);
    return Table().Unpack(id, body.data(), body.size(), record.data(), record.size(), mode, consumed);
}

TEST(XwMarshalCatalog, EveryLayoutPlacesItsFieldsAsTheCompilerDoes)
{
    for (const zel::catalog::LayoutDesc& layout : zel::catalog::Layouts())
    {
        SCOPED_TRACE(layout.name);
        X_MTABLE_TYPE one[] = {{1, layout.codes, 0}, {0, nullptr, 0}};
        auto t = MarshalTable::Prepare(one);
        ASSERT_TRUE(t);
        const uint32_t native = t->Find(1)->nativeSize;
        if (layout.fieldCount == 0)
        {
            EXPECT_EQ(native, 0u);
            EXPECT_EQ(layout.codes[0], 0);
            continue;
        }
        EXPECT_EQ(layout.codes[0], static_cast<int64_t>(layout.alignment));
        EXPECT_EQ((native + layout.alignment - 1) / layout.alignment * layout.alignment, layout.size);
    }
}

TEST(XwMarshalCatalog, TheTableHasEveryMessageWithinTheFrameLimits)
{
    const MarshalTable& t = Table();
    EXPECT_EQ(t.Entries().size(), zel::catalog::Messages().size());
    EXPECT_EQ(t.HighestLevel(), 26);
    RecordMaker maker(7, TextMode::CONVERT);
    for (const CatalogMessage& m : xw_test::CatalogMessages())
    {
        SCOPED_TRACE(m.id);
        const MarshalTable::Entry* e = t.Find(m.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->layout, m.layout->codes);
        EXPECT_LE(Rounded(e->nativeSize), RECORD_BUFFER_SIZE);
        // The largest body a record can give still fits a frame.
        EXPECT_LE(Pack(m.id, maker.Make(*m.layout, Fill::FULL), TextMode::CONVERT).size(), MAX_BODY_SIZE);
    }
}

TEST(XwMarshalCatalog, RandomRecordsOfEveryMessageRoundTrip)
{
    for (TextMode mode : {TextMode::CONVERT, TextMode::AS_IS})
    {
        RecordMaker maker(mode == TextMode::CONVERT ? 11 : 12, mode);
        for (const CatalogMessage& m : xw_test::CatalogMessages())
        {
            SCOPED_TRACE(m.id);
            for (int round = 0; round < 8; ++round)
            {
                const Bytes rec = maker.Make(*m.layout, round == 0 ? Fill::FULL : Fill::RANDOM);
                Bytes expected;
                xw_test::Encode(*m.layout, rec.data(), mode, expected);
                const Bytes body = Pack(m.id, rec, mode);
                ASSERT_EQ(body, expected);

                Bytes back;
                size_t consumed = 0;
                const int size = Unpack(m.id, body, back, mode, &consumed);
                ASSERT_EQ(size, static_cast<int>(back.size()));
                EXPECT_EQ(consumed, body.size());
                ASSERT_TRUE(xw_test::SameBytes(back.data(), rec.data(), rec.size()));
                for (size_t i = rec.size(); i < back.size(); ++i)
                    ASSERT_EQ(back[i], 0) << i;
            }
        }
    }
}

// Records of edge values: case c gives every text, counted list and number of the record one of the
// shapes that the packing treats apart (texts empty, of every length up to the whole field without a
// NUL, with bytes above 127 and with bytes left after their NUL; lists empty and full; numbers at their
// extremes), shifted by the field's position so that one record mixes them.
class EdgeMaker
{
public:
    static constexpr int CASES = 12;

    std::vector<uint8_t> Make(const xw_test::LayoutDesc& layout, int c)
    {
        std::vector<uint8_t> rec(layout.size, 0);
        fill(layout, rec.data(), c);
        return rec;
    }

private:
    void text(uint8_t* at, size_t capacity, int shape)
    {
        auto ch = [&](size_t i)
        { return static_cast<uint8_t>(shape % 2 == 0 ? 0x80 + (i * 37 + shape) % 128 : 'A' + i % 26); };
        switch (shape % 6)
        {
        case 0: // empty
            break;
        case 1: // the whole field, no NUL
        case 2:
            for (size_t i = 0; i < capacity; ++i)
                at[i] = ch(i);
            break;
        case 3: // one character, then characters after its NUL
            at[0] = ch(0);
            for (size_t i = 2; i < capacity; ++i)
                at[i] = static_cast<uint8_t>(0xFF - i);
            break;
        default: // every length in turn
        {
            const size_t length = (static_cast<size_t>(shape) * 5 + next_++) % (capacity + 1);
            for (size_t i = 0; i < length; ++i)
                at[i] = ch(i);
            break;
        }
        }
    }

    // Zero, all ones, the lowest and the highest signed number (little-endian).
    static void scalar(uint8_t* at, uint32_t width, int shape)
    {
        std::memset(at, shape % 2 == 0 ? 0x00 : 0xFF, width);
        if (shape % 4 >= 2)
            at[width - 1] = shape % 4 == 2 ? 0x80 : 0x7F;
    }

    void fill(const xw_test::LayoutDesc& layout, uint8_t* rec, int c)
    {
        using zel::catalog::FieldKind;
        int position = 0;
        for (const xw_test::FieldDesc& f : layout.Fields())
        {
            const int shape = c + position++;
            uint8_t* at = rec + f.offset;
            switch (f.kind)
            {
            case FieldKind::TEXT:
                text(at, f.capacity, shape);
                break;
            case FieldKind::NESTED:
                fill(zel::catalog::GetLayout(f.nested), at, shape);
                break;
            case FieldKind::LIST:
            {
                const auto n = static_cast<int16_t>(shape % 3 == 0 ? 0 : shape % 3 == 1 ? f.capacity : 1);
                std::memcpy(at, &n, sizeof n);
                for (int16_t i = 0; i < n; ++i)
                {
                    uint8_t* e = rec + f.elementOffset + static_cast<size_t>(i) * f.width;
                    if (f.element == FieldKind::NESTED)
                        fill(zel::catalog::GetLayout(f.nested), e, shape + i);
                    else
                        scalar(e, f.width, shape + i);
                }
                break;
            }
            default:
                scalar(at, f.width, shape);
                break;
            }
        }
    }

    size_t next_ = 0;
};

TEST(XwMarshalCatalog, EdgeRecordsOfEveryMessagePackAsTheReferenceEncoderInBothModes)
{
    EdgeMaker maker;
    for (TextMode mode : {TextMode::CONVERT, TextMode::AS_IS})
    {
        for (const CatalogMessage& m : xw_test::CatalogMessages())
        {
            SCOPED_TRACE(m.id);
            for (int c = 0; c < EdgeMaker::CASES; ++c)
            {
                SCOPED_TRACE(c);
                const Bytes rec = maker.Make(*m.layout, c);
                Bytes expected;
                xw_test::Encode(*m.layout, rec.data(), mode, expected);
                ASSERT_EQ(Pack(m.id, rec, mode), expected);
                // Into an output of exactly the body's size (a write past it is caught by the sanitizer),
                // and one byte short of it.
                Bytes exact(expected.size());
                ASSERT_EQ(Table().Pack(m.id, rec.data(), rec.size(), exact.data(), exact.size(), mode),
                          static_cast<int>(expected.size()));
                ASSERT_EQ(exact, expected);
                // Into an output of exactly the largest packing of the message: packed without a check
                // per field.
                const size_t largest = Table().Find(m.id)->program->packedMax;
                ASSERT_GE(largest, expected.size());
                Bytes roomy(largest);
                ASSERT_EQ(Table().Pack(m.id, rec.data(), rec.size(), roomy.data(), roomy.size(), mode),
                          static_cast<int>(expected.size()));
                ASSERT_TRUE(std::equal(expected.begin(), expected.end(), roomy.begin()));
                if (!expected.empty())
                {
                    Bytes shorter(expected.size() - 1);
                    ASSERT_EQ(
                        Table().Pack(m.id, rec.data(), rec.size(), shorter.data(), shorter.size(), mode),
                        MARSHAL_NO_ROOM);
                }
            }
        }
    }
}

TEST(XwMarshalCatalog, TruncatedBodiesAndShortOutputsAreRefusedAtEveryLength)
{
    RecordMaker maker(21, TextMode::CONVERT);
    for (const CatalogMessage& m : xw_test::CatalogMessages())
    {
        SCOPED_TRACE(m.id);
        const Bytes rec = maker.Make(*m.layout, Fill::FULL);
        const Bytes body = Pack(m.id, rec, TextMode::CONVERT);
        Bytes record;
        for (size_t size = 0; size < body.size(); ++size)
        {
            // Exact heap blocks: a read past the body or a write past the output is caught by the sanitizer.
            const Bytes cut(body.begin(), body.begin() + static_cast<std::ptrdiff_t>(size));
            ASSERT_EQ(Unpack(m.id, cut, record, TextMode::CONVERT), MARSHAL_SHORT_BODY) << size;
            Bytes out(size);
            ASSERT_EQ(Table().Pack(m.id, rec.data(), rec.size(), out.data(), out.size(), TextMode::CONVERT),
                      MARSHAL_NO_ROOM)
                << size;
        }
    }
}

TEST(XwMarshalCatalog, CountsOutsideTheRoomOfAnyListAreRefused)
{
    RecordMaker maker(31, TextMode::CONVERT);
    size_t checked = 0;
    for (const CatalogMessage& m : xw_test::CatalogMessages())
    {
        SCOPED_TRACE(m.id);
        for (Fill fill : {Fill::FULL, Fill::RANDOM})
        {
            Bytes rec = maker.Make(*m.layout, fill);
            Bytes body;
            std::vector<ListSite> wireSites;
            xw_test::Encode(*m.layout, rec.data(), TextMode::CONVERT, body, &wireSites);
            Bytes record;
            for (const ListSite& site : wireSites)
            {
                for (uint32_t bad : {site.room + 1u, 0x8000u, 0xFFFFu})
                {
                    Bytes patched = body;
                    patched[site.position] = static_cast<uint8_t>(bad >> 8);
                    patched[site.position + 1] = static_cast<uint8_t>(bad);
                    ASSERT_EQ(Unpack(m.id, patched, record, TextMode::CONVERT), MARSHAL_BAD_COUNT)
                        << site.position << " " << bad;
                }
                ++checked;
            }
            std::vector<ListSite> nativeSites;
            xw_test::ListCounts(*m.layout, rec.data(), 0, nativeSites);
            EXPECT_EQ(nativeSites.size(), wireSites.size());
            Bytes out(MAX_BODY_SIZE);
            for (const ListSite& site : nativeSites)
            {
                int16_t saved;
                std::memcpy(&saved, &rec[site.position], sizeof saved);
                for (int16_t bad : {static_cast<int16_t>(site.room + 1), int16_t{-1}})
                {
                    std::memcpy(&rec[site.position], &bad, sizeof bad);
                    ASSERT_EQ(
                        Table().Pack(m.id, rec.data(), rec.size(), out.data(), out.size(), TextMode::CONVERT),
                        MARSHAL_BAD_COUNT)
                        << site.position << " " << bad;
                }
                std::memcpy(&rec[site.position], &saved, sizeof saved);
            }
        }
    }
    EXPECT_GT(checked, 60u); // the catalogue's lists, nested ones included
}

// Copy of the real table in which one message's layout is replaced by a changed copy.
struct ChangedTable
{
    std::vector<X_MTABLE_TYPE> entries;
    std::vector<int64_t> layout;
};

// Changes the first code of the message's layout that matches `pick` by `change`; false when none does.
template <typename Pick, typename Change>
bool ChangeLayout(uint32_t id, ChangedTable& out, Pick pick, Change change)
{
    for (size_t i = 0; _x_mtable[i].id != 0; ++i)
        out.entries.push_back(_x_mtable[i]);
    out.entries.push_back({0, nullptr, 0});
    for (X_MTABLE_TYPE& e : out.entries)
    {
        if (e.id != id)
            continue;
        for (size_t i = 0; e.layout[i] != 0 || i == 0; ++i)
            out.layout.push_back(e.layout[i]);
        out.layout.push_back(0);
        for (size_t i = 1; i + 1 < out.layout.size(); ++i)
        {
            if (pick(out.layout[i]))
            {
                out.layout[i] = change(out.layout[i]);
                e.layout = out.layout.data();
                return true;
            }
        }
    }
    return false;
}

TEST(XwMarshalCatalog, ChangingOneMessageChangesTheDigestsOfItsLevelAndAboveOnly)
{
    const MarshalTable& t = Table();
    auto again = MarshalTable::Prepare(_x_mtable);
    for (int level = 0; level < LEVEL_COUNT; ++level)
        EXPECT_EQ(again->LevelDigest(level), t.LevelDigest(level));
    EXPECT_EQ(t.NegotiationDigest(), t.LevelDigest(26));

    const auto isScalar = [](int64_t c) { return c == CODE_INT16 || c == CODE_INT32 || c == CODE_INT64; };
    const auto otherScalar = [](int64_t c) { return c == CODE_INT32 ? CODE_INT16 : CODE_INT32; };
    // Arrays of two elements or more, so that one element less is still an array.
    const auto isArray = [](int64_t c)
    { return (IsFixedArrayCode(c) && c <= -2) || (IsCountedListCode(c) && c <= -1002); };
    const auto shorter = [](int64_t c) { return c + 1; }; // one element less
    const auto isNested = [](int64_t c) { return c > 4096; };
    const auto unnested = [](int64_t) { return CODE_INT64; };
    struct Case
    {
        uint32_t id;
        int level;
    };
    // Messages of the table's levels 0, 23, 24, 25 and 26.
    const Case cases[] = {{0x0005, 0}, {0x00C6, 23}, {0x00C7, 24}, {0x00C8, 25}, {0x00C9, 26}, {0x00DA, 26}};
    int changes = 0;
    for (const Case& c : cases)
    {
        ASSERT_EQ(t.Find(c.id)->level, c.level);
        auto check = [&](const char* what, bool changed, const ChangedTable& table)
        {
            if (!changed)
                return;
            SCOPED_TRACE(what);
            ++changes;
            auto prepared = MarshalTable::Prepare(table.entries.data());
            for (int level = 0; level <= t.HighestLevel(); ++level)
            {
                if (level < c.level)
                {
                    EXPECT_EQ(prepared->LevelHash(level), t.LevelHash(level)) << c.id << " level " << level;
                }
                else
                {
                    EXPECT_NE(prepared->LevelHash(level), t.LevelHash(level)) << c.id << " level " << level;
                }
            }
        };
        ChangedTable a, b, n;
        check("type code", ChangeLayout(c.id, a, isScalar, otherScalar), a);
        check("array length", ChangeLayout(c.id, b, isArray, shorter), b);
        check("nesting", ChangeLayout(c.id, n, isNested, unnested), n);
    }
    EXPECT_GE(changes, 12);
}

} // namespace
