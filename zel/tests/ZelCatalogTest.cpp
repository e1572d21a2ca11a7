// The message catalogue: the message table, the layouts, the record images and their descriptions.
//
// The central check walks every exported type-code array by the native placement rules of the codec
// (scalars at their own alignment, counted lists as an even 16-bit count then elements at their
// alignment, nested records aligned and padded) and compares the result with the compiler's layout of
// the structs (offsetof/sizeof in the descriptions). Structs and code arrays come from the same .def
// file through different macros; this proves the two views agree, which the marshaller relies on.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "xw_proto/MessageTable.h"
#include "zel/Catalog.h"

namespace
{

using namespace zel::catalog;

// ---- an independent walk of a type-code array ----------------------------------------------------

struct WalkedField
{
    int64_t prefix = 0;  // array or list code, 0 for a single element
    int64_t element = 0; // scalar code or nested layout address
    uint32_t offset = 0; // scalar/nested/text start, list count
    // Start of the elements. For a single element or a fixed array it equals offset; for a list it
    // lies behind the count.
    uint32_t elementOffset = 0;
};

// Result of one walk, laid out so that it can be compared field by field with a LayoutDesc. A walk
// over no codes leaves size and alignment at 0.
struct Walked
{
    std::vector<WalkedField> fields;
    uint32_t size = 0;
    uint32_t alignment = 0;
};

// Rounds up by integer division, so 50 to a multiple of 4 gives 53 / 4 * 4 = 52. An alignment of
// 0, which a walk without fields has, returns the offset unchanged and avoids dividing by zero.
uint32_t AlignUp(uint32_t offset, uint32_t alignment)
{
    return alignment <= 1 ? offset : (offset + alignment - 1) / alignment * alignment;
}

// Declared early because ElementGeometry() and Walk() call each other, one level deeper for each
// nested layout.
Walked Walk(const int64_t* codes);

// Alignment and native size of one element code.
void ElementGeometry(int64_t code, uint32_t& alignment, uint32_t& size)
{
    if (xw_proto::IsScalarCode(code))
    {
        // Apart from CODE_CHAR, a scalar code is numerically the width of its type, and a scalar
        // aligns to its own size.
        size = code == xw_proto::CODE_CHAR ? 1 : static_cast<uint32_t>(code);
        alignment = size;
        return;
    }
    // Any other element code is the address of the nested layout's own code array. Its padded size
    // is what each copy takes up in the outer record.
    Walked nested = Walk(reinterpret_cast<const int64_t*>(code));
    alignment = nested.alignment;
    size = nested.size;
}

Walked Walk(const int64_t* codes)
{
    Walked w;
    uint32_t offset = 0;
    // The first word of an array is the alignment slot and not a field, so the walk starts behind
    // it and runs to CODE_END.
    for (const int64_t* c = codes + 1; *c != xw_proto::CODE_END; ++c)
    {
        WalkedField f;
        uint32_t alignment = 0;
        uint32_t size = 0;
        if (xw_proto::IsFixedArrayCode(*c) || xw_proto::IsCountedListCode(*c))
        {
            f.prefix = *c;
            // An array code is followed by its element code; stepping the cursor here consumes
            // both as one field.
            f.element = *++c;
            ElementGeometry(f.element, alignment, size);
            const auto n = static_cast<uint32_t>(xw_proto::ArrayLength(f.prefix));
            if (xw_proto::IsCountedListCode(f.prefix))
            {
                // For ddata in ZELF_CURRENT_PARAMS_EX the count sits at 564 and ends at 566, which
                // rounds up to 568 for elements aligned to 8.
                f.offset = AlignUp(offset, 2);
                f.elementOffset = AlignUp(f.offset + 2, alignment);
            }
            else
            {
                f.offset = f.elementOffset = AlignUp(offset, alignment);
            }
            offset = f.elementOffset + n * size;
        }
        else
        {
            f.element = *c;
            ElementGeometry(f.element, alignment, size);
            f.offset = f.elementOffset = AlignUp(offset, alignment);
            offset = f.offset + size;
        }
        // The layout's alignment is the largest of its codes' (a list's is its element's).
        w.alignment = std::max(w.alignment, alignment);
        w.fields.push_back(f);
    }
    // Tail padding makes the size a multiple of the alignment, so consecutive copies in a list
    // stay aligned, as sizeof does for a struct.
    w.size = AlignUp(offset, w.alignment);
    return w;
}

// Codes tell widths apart but not signs, so signed and unsigned kinds share one and DOUBLE goes as
// a 64-bit integer. Kinds that are not scalars give -1.
int64_t ScalarCode(FieldKind kind)
{
    switch (kind)
    {
    case FieldKind::BYTE:
        return xw_proto::CODE_BYTE;
    case FieldKind::UINT16:
    case FieldKind::INT16:
        return xw_proto::CODE_INT16;
    case FieldKind::UINT32:
    case FieldKind::INT32:
        return xw_proto::CODE_INT32;
    case FieldKind::UINT64:
    case FieldKind::INT64:
    case FieldKind::DOUBLE:
        return xw_proto::CODE_INT64;
    default:
        return -1;
    }
}

// A nested element's code is the address of its layout's array, so comparing it proves that the
// very same layout is referenced and not only one of equal shape.
int64_t ElementCode(FieldKind kind, LayoutId nested)
{
    return kind == FieldKind::NESTED ? reinterpret_cast<int64_t>(GetLayout(nested).codes) : ScalarCode(kind);
}

std::string Where(const LayoutDesc& l, const FieldDesc& f)
{
    return std::string(l.name) + "." + f.name;
}

// ---- the message table -----------------------------------------------------------------------------

TEST(ZelCatalogMessages, HoldsTheProtocolsIdsAndLevels)
{
    auto messages = Messages();
    ASSERT_EQ(messages.size(), 224u);

    std::set<uint32_t> ids;
    int16_t highest = 0;
    for (const auto& m : messages)
    {
        EXPECT_TRUE(ids.insert(m.id).second) << "duplicate id " << m.id;
        EXPECT_GE(m.level, 0) << m.id;
        highest = std::max(highest, m.level);
    }
    // Five high ids, with 0xF005 left out, and 1 to 219 make up the 224 messages.
    std::set<uint32_t> expected = {0xF001, 0xF002, 0xF003, 0xF004, 0xF006};
    for (uint32_t id = 1; id <= 219; ++id)
        expected.insert(id);
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(highest, 26);
}

TEST(ZelCatalogMessages, KeepsTheStoredOrder)
{
    // Ascending ids, except 37 before 36, 95 before 94, 110-112 before 109, 147 and 148 between 119 and
    // 120, and 0xF006 before 0xF004.
    std::vector<uint32_t> expected;
    for (uint32_t id = 1; id <= 219; ++id)
    {
        // These ids are stored out of turn: the loop skips them here and emits them with a
        // neighbour below, so reaching 113 adds 110, 111, 112, 109 and 113.
        if (id == 36 || id == 94 || id == 109 || (id >= 110 && id <= 112) || id == 147 || id == 148)
            continue;
        if (id == 37)
            expected.insert(expected.end(), {37, 36});
        else if (id == 95)
            expected.insert(expected.end(), {95, 94});
        else if (id == 113)
            expected.insert(expected.end(), {110, 111, 112, 109, 113});
        else if (id == 120)
            expected.insert(expected.end(), {147, 148, 120});
        else
            expected.push_back(id);
    }
    expected.insert(expected.end(), {0xF001, 0xF002, 0xF003, 0xF006, 0xF004});

    std::vector<uint32_t> actual;
    for (const auto& m : Messages())
        actual.push_back(m.id);
    EXPECT_EQ(actual, expected);
}

TEST(ZelCatalogMessages, ExportedTableMirrorsTheDescriptions)
{
    auto messages = Messages();
    size_t i = 0;
    // Id 0 ends the exported table. The bound inside the loop stops the test if the table is
    // longer than the descriptions, before messages[i] is read out of range.
    for (; _x_mtable[i].id != 0; ++i)
    {
        ASSERT_LT(i, messages.size());
        EXPECT_EQ(_x_mtable[i].id, messages[i].id);
        EXPECT_EQ(_x_mtable[i].level, messages[i].level);
        // Compares addresses: the table must point at the catalogue's own code array, not at an
        // equal copy.
        EXPECT_EQ(_x_mtable[i].layout, GetLayout(messages[i].layout).codes) << messages[i].id;
    }
    EXPECT_EQ(i, messages.size());
    EXPECT_EQ(_x_mtable[i].layout, nullptr);
    EXPECT_EQ(_x_wtable[0].id, 0u);
    EXPECT_EQ(_x_wtable[0].handler, nullptr);
}

TEST(ZelCatalogMessages, LookupByIdAndNames)
{
    struct Case
    {
        uint32_t id;
        const char* name;
        const char* layout;
        int16_t level;
    };
    const Case cases[] = {
        {204, "N_ZELF_ORDER_EX12", "ZELF_ORDER_EX12", 26},
        {11, "", "ZELF_CURRENT_PARAMS", 0},
        {52, "N_ZELF_NEWS_PROTOCOL", "no body", 1},
        {70, "N_ZELF_GETORDER2_MAGIC", "no body", 4},
        {110, "N_ZELF_BOOKB_MAGIC_EX", "ZELF_ORDER_BOOK_HEADER", 13},
        {0xF003, "", "NET_NEGOT", 0},
        {0xF006, "SN_PERMS", "NET_USER_PERMS", 0},
    };
    for (const auto& c : cases)
    {
        const MessageDesc* m = FindMessage(c.id);
        ASSERT_NE(m, nullptr) << c.id;
        EXPECT_STREQ(m->name, c.name) << c.id;
        EXPECT_STREQ(GetLayout(m->layout).name, c.layout) << c.id;
        EXPECT_EQ(m->level, c.level) << c.id;
    }
    // Probes the edges: 0 is the table's end mark, 220 follows the last low id, 0xF000 and 0xF005
    // are unused in the high range, and 0x10001 would match message 1 if the id were cut to 16
    // bits.
    for (uint32_t unknown : {0u, 220u, 0xF000u, 0xF005u, 0x10001u})
        EXPECT_EQ(FindMessage(unknown), nullptr) << unknown;
    EXPECT_EQ(N_ZELF_ORDER_EX12, 204u);
    EXPECT_EQ(SN_PERMS, 0xF006u);
}

TEST(ZelCatalogMessages, BodilessAndSharedLayouts)
{
    // Groups message ids by the layout they carry, so both bodiless messages and layouts with
    // several users can be read off.
    std::map<std::string, std::set<uint32_t>> users;
    for (const auto& m : Messages())
        users[GetLayout(m.layout).name].insert(m.id);

    EXPECT_EQ(users["no body"],
              (std::set<uint32_t>{1, 2, 3, 4, 9, 10, 18, 36, 41, 42, 48, 52, 70, 0xF001, 0xF002, 0xF004}));
    const std::map<std::string, std::set<uint32_t>> shared = {
        {"ZELF_VBUFFER", {34, 44, 46, 54, 183}},
        {"ZELF_CLASS_CODE", {37, 38}},
        {"ZELF_ORDER_BOOK_HEADER", {23, 110}},
        {"ZELF_PERMITTED_TAG_LIST", {215, 216}},
    };
    size_t withBody = 0;
    for (const auto& [layout, ids] : users)
    {
        if (layout == "no body")
            continue;
        ++withBody;
        auto it = shared.find(layout);
        if (it != shared.end())
            EXPECT_EQ(ids, it->second) << layout;
        else
            EXPECT_EQ(ids.size(), 1u) << layout << " is carried by more than one message";
    }
    // 16 of the 224 messages have no body. Of the other 208, 11 share four layouts and 197 have
    // one to themselves: 197 + 4 = 201.
    EXPECT_EQ(withBody, 201u);
}

// ---- the layouts ----------------------------------------------------------------------------------------

TEST(ZelCatalogLayouts, EveryLayoutIsCarriedOrNested)
{
    auto layouts = Layouts();
    ASSERT_EQ(layouts.size(), 221u); // 220 named and the empty one
    EXPECT_EQ(NAMED_LAYOUT_COUNT, 220u);

    std::set<LayoutId> carried;
    for (const auto& m : Messages())
        carried.insert(m.layout);
    std::set<LayoutId> nested;
    for (const auto& l : layouts)
    {
        for (const auto& f : l.Fields())
        {
            // The nested id is read only for the kinds that hold a record, directly or as list
            // elements.
            if (f.kind == FieldKind::NESTED || (f.kind == FieldKind::LIST && f.element == FieldKind::NESTED))
            {
                nested.insert(f.nested);
            }
        }
    }
    std::set<std::string> nestedOnly;
    for (const auto& l : layouts)
    {
        // A layout's id is its index in the table, here recovered from its address.
        EXPECT_EQ(static_cast<size_t>(l.id), static_cast<size_t>(&l - layouts.data()));
        EXPECT_TRUE(carried.count(l.id) || nested.count(l.id)) << l.name << " is used by nothing";
        if (!carried.count(l.id))
            nestedOnly.insert(l.name);
        // The empty layout is in the table but cannot be found by name.
        EXPECT_EQ(FindLayout(l.name), l.exported ? &l : nullptr) << l.name;
        EXPECT_EQ(l.exported, l.id != LayoutId::NO_BODY);
    }
    // These 19 and the 201 layouts that messages carry make up the 220 named ones.
    EXPECT_EQ(nestedOnly,
              (std::set<std::string>{
                  "ZELF_SCALED_VALUE", "ZELF_USER_CLASS_PERMS", "ZELF_FILETIME", "ZELF_ORDER_REJECT_REASON",
                  "ZELF_CANCEL_REASON", "ZELF_BOOK_LINE", "ZELF_BOOK_LINE_EX", "ZELF_BOOK_LINE_EX2",
                  "ZELF_BOOK_LINE_EX3", "ZELF_QOUTE_BOOK_LINE", "ZELF_QOUTE_BOOK_LINE_EX",
                  "ZELF_QOUTE_BOOK_LINE_EX2", "ZELF_QOUTE_BOOK_LINE_EX3", "ZELF_PERMITTED_TAG",
                  "ZELF_PERMS_TAG", "ZELF_REPLY_DATA", "ZELF_TRANS_DESC_TEXT", "ZELF_TRANS_FIELD_DESC",
                  "ZELF_TRANS_FIELD_ENUM_DESC"}));
    EXPECT_EQ(FindLayout("no body"), nullptr);
    EXPECT_EQ(FindLayout("ZELF_QUOTE_BOOK_HEADER"), nullptr); // the header is spelled QOUTE
}

TEST(ZelCatalogLayouts, EmptyLayoutStoresAlignmentOne)
{
    const LayoutDesc& empty = GetLayout(LayoutId::NO_BODY);
    EXPECT_EQ(empty.codes[0], 1);
    EXPECT_EQ(empty.codes[1], xw_proto::CODE_END);
    EXPECT_EQ(empty.fieldCount, 0u);
    EXPECT_EQ(empty.size, 0u);
}

TEST(ZelCatalogLayouts, CodeArraysAgreeWithTheStructs)
{
    for (const auto& l : Layouts())
    {
        // The empty layout stores an alignment of 1, while a walk over no fields gives 0, so it
        // has a test of its own.
        if (l.id == LayoutId::NO_BODY)
            continue;
        SCOPED_TRACE(l.name);
        // The alignment word is left for the codec to fill: 0, or the alignment once a codec of the
        // program (a static table of another test, say) has used the layout.
        EXPECT_TRUE(l.codes[0] == 0 || l.codes[0] == l.alignment) << l.codes[0];
        const Walked w = Walk(l.codes);
        EXPECT_EQ(w.size, l.size);
        EXPECT_EQ(w.alignment, l.alignment);
        // Must hold before the loop, which indexes both field lists with the same i.
        ASSERT_EQ(w.fields.size(), l.fieldCount);
        for (size_t i = 0; i < l.fieldCount; ++i)
        {
            const FieldDesc& f = l.fields[i];
            const WalkedField& c = w.fields[i];
            SCOPED_TRACE(Where(l, f));
            EXPECT_EQ(c.offset, f.offset);
            EXPECT_EQ(c.elementOffset, f.elementOffset);
            switch (f.kind)
            {
            case FieldKind::TEXT:
                // A text is stored as a fixed array of characters, so its capacity is in the
                // prefix code and the element width is 1.
                EXPECT_EQ(c.prefix, xw_proto::FixedArrayCode(f.capacity));
                EXPECT_EQ(c.element, xw_proto::CODE_CHAR);
                EXPECT_EQ(f.width, 1u);
                break;
            case FieldKind::LIST:
                EXPECT_EQ(c.prefix, xw_proto::CountedListCode(f.capacity));
                EXPECT_EQ(c.element, ElementCode(f.element, f.nested));
                EXPECT_EQ(f.offset % 2, 0u);
                // For a list the width is that of one element, the stride between entries, and not
                // of the whole field.
                EXPECT_EQ(f.width, f.element == FieldKind::NESTED
                                       ? GetLayout(f.nested).size
                                       : static_cast<uint32_t>(ScalarCode(f.element)));
                break;
            case FieldKind::NESTED:
                EXPECT_EQ(c.prefix, 0);
                EXPECT_EQ(c.element, ElementCode(FieldKind::NESTED, f.nested));
                EXPECT_EQ(f.width, GetLayout(f.nested).size);
                break;
            default:
                EXPECT_EQ(c.prefix, 0);
                EXPECT_EQ(c.element, ScalarCode(f.kind));
                EXPECT_EQ(f.width, static_cast<uint32_t>(ScalarCode(f.kind)));
                break;
            }
        }
    }
}

// Returns null for an unknown name. Taking the first match is enough because field names within a
// layout are checked to be unique.
const FieldDesc* FindField(const LayoutDesc& l, std::string_view name)
{
    for (const auto& f : l.Fields())
    {
        if (name == f.name)
            return &f;
    }
    return nullptr;
}

TEST(ZelCatalogLayouts, OffsetsMatchHandComputedValues)
{
    // Worked out by hand from the field lists: a counted list's count sits at the next even offset and
    // its elements at their own alignment behind it (never a self-aligned sub-record).
    struct Case
    {
        const char* layout;
        const char* field;
        uint32_t offset;
        uint32_t elementOffset;
    };
    // The rows check each other: the reject reasons start at 538 and take 3 * 132 = 396 bytes,
    // which ends at 934, where trading_session begins.
    const Case cases[] = {
        {"ZELF_ORDER_EX12", "ordernum", 0, 0},
        {"ZELF_ORDER_EX12", "exchange_order_number", 8, 8},
        {"ZELF_ORDER_EX12", "date_time", 76, 76}, // FILETIME aligns to 4
        {"ZELF_ORDER_EX12", "brokerref", 94, 94},
        {"ZELF_ORDER_EX12", "price", 216, 216},
        {"ZELF_ORDER_EX12", "kill_date_time", 304, 304},
        {"ZELF_ORDER_EX12", "expiry_time", 412, 412},
        {"ZELF_ORDER_EX12", "reject_reason", 536, 538}, // 3 entries of 132 bytes, aligned to 2
        {"ZELF_ORDER_EX12", "trading_session", 934, 934},
        {"ZELF_ORDER_EX12", "z_spread", 1076, 1076},
        {"ZELF_CURRENT_PARAMS_EX", "server_time", 28, 28},
        {"ZELF_CURRENT_PARAMS_EX", "mask", 32, 34},
        {"ZELF_CURRENT_PARAMS_EX", "ldata", 50, 52},
        {"ZELF_CURRENT_PARAMS_EX", "ddata", 564, 568},
        {"ZELF_ORDER_BOOK_EX3", "book_lines", 2, 8},
        {"ZELF_QUOTE_BOOK_EX3", "book_lines", 2, 8},
        {"ZELF_TRANS_REPLY_HEADER_EX", "replies", 4, 6},
        {"ZELF_VBUFFER", "vbuffer", 2, 4},
        {"NET_NEGOT", "unnamed3", 4, 4},
        {"NET_NEGOT", "unnamed6", 12, 12},
        {"ZELF_PAR_DESC_EX", "flags", 2, 2}, // par_id is one byte
    };
    for (const auto& c : cases)
    {
        const LayoutDesc* l = FindLayout(c.layout);
        ASSERT_NE(l, nullptr) << c.layout;
        const FieldDesc* f = FindField(*l, c.field);
        ASSERT_NE(f, nullptr) << c.layout << "." << c.field;
        EXPECT_EQ(f->offset, c.offset) << c.layout << "." << c.field;
        EXPECT_EQ(f->elementOffset, c.elementOffset) << c.layout << "." << c.field;
    }
    const std::map<std::string, uint32_t> sizes = {{"ZELF_CURRENT_PARAMS_EX", 1592},
                                                   {"ZELF_TRANS_REPLY_HEADER_EX", 1814},
                                                   {"ZELF_VBUFFER", 904},
                                                   {"NET_NEGOT", 16},
                                                   {"ZELF_SECURITY_I18N_NAME", 164},
                                                   {"ZELF_SEC_DESC_EX7", 344}};
    for (const auto& [name, size] : sizes)
        EXPECT_EQ(FindLayout(name)->size, size) << name;

    // The caller's struct has no counts in front of its arrays, so mask starts at 32, where the
    // layout stores its count, and ldata and ddata begin at 48 and 560 instead of 52 and 568.
    EXPECT_EQ(offsetof(sCurrentParams, server_time), 28u);
    EXPECT_EQ(offsetof(sCurrentParams, mask), 32u);
    EXPECT_EQ(offsetof(sCurrentParams, ldata), 48u);
    EXPECT_EQ(offsetof(sCurrentParams, ddata), 560u);
}

TEST(ZelCatalogLayouts, FieldNamesAreUniqueAndOnlyUnnamedWhereNobodyNamesThem)
{
    const std::set<std::string> withUnnamed = {"ZELF_CURRENT_PARAMS", "NET_NEGOT", "NET_USER_PERMS"};
    for (const auto& l : Layouts())
    {
        std::set<std::string> names;
        for (const auto& f : l.Fields())
        {
            EXPECT_TRUE(names.insert(f.name).second) << Where(l, f);
            // Naming is all or nothing per layout: in the three listed ones no field is marked as
            // named, in the others every field is.
            EXPECT_EQ(f.named, !withUnnamed.count(l.name)) << Where(l, f);
        }
    }
    EXPECT_EQ(FindLayout("ZELF_CURRENT_PARAMS")->fieldCount, 7u);
}

TEST(ZelCatalogLayouts, TextCapacitiesAreTheRecordApisOwn)
{
    // The record API keeps one text-copy helper per capacity; the catalogue uses exactly that set.
    std::set<uint16_t> capacities;
    for (const auto& l : Layouts())
    {
        for (const auto& f : l.Fields())
        {
            if (f.kind == FieldKind::TEXT)
                capacities.insert(f.capacity);
        }
    }
    // A text field with a new capacity fails here until the set is extended, which is the cue to
    // look for a matching copy helper.
    EXPECT_EQ(capacities,
              (std::set<uint16_t>{5, 7, 8, 10, 11, 13, 17, 18, 21, 31, 33, 35, 65, 129, 257, 513, 769, 901}));
    EXPECT_EQ(FindLayout("NET_NEGOT")->fieldCount, 6u);
}

// ---- records of the API and the stated sizes ------------------------------------------------------------

TEST(ZelCatalogRecords, ListsSitBehindThePaddedDescription)
{
    const LayoutDesc& name = *FindLayout("ZELF_SECURITY_I18N_NAME");
    const LayoutDesc& leg = *FindLayout("ZELF_MULTILEG_SEC_DESC_LEG_DESC");
    for (const auto& r : Records())
    {
        SCOPED_TRACE(r.name);
        const LayoutDesc& image = GetLayout(r.layout);
        EXPECT_EQ(FindRecord(r.name), &r);
        // Every record is sent as a message of its layout.
        EXPECT_TRUE(std::any_of(Messages().begin(), Messages().end(),
                                [&](const MessageDesc& m) { return m.layout == r.layout; }));
        // A PLAIN record is the layout's image and nothing more, so the checks on lists behind it
        // do not apply.
        if (r.shape == RecordShape::PLAIN)
        {
            EXPECT_EQ(r.size, image.size);
            EXPECT_EQ(r.alignment, image.alignment);
            continue;
        }
        // The image's size already contains its tail padding, so the names list starts behind that
        // padding: at 344 for sSecDescEx7. The list then takes a 16-bit count, alignment and its
        // full capacity of entries.
        EXPECT_EQ(r.namesOffset, image.size);
        uint32_t end = AlignUp(r.namesOffset + 2, name.alignment) + ZEL_RECORD_NAMES_CAPACITY * name.size;
        if (r.shape == RecordShape::NAMES_LEGS)
        {
            // The legs list begins where the names end, on an even offset for its 16-bit count,
            // and moves the end of the record on.
            EXPECT_EQ(r.legsOffset, AlignUp(end, 2));
            end = AlignUp(r.legsOffset + 2, leg.alignment) + ZEL_RECORD_LEGS_CAPACITY * leg.size;
        }
        // The strictest part decides the alignment; 1 stands in for the legs when there are none
        // and cannot change the maximum.
        const uint32_t alignment = std::max(
            {image.alignment, name.alignment, r.shape == RecordShape::NAMES_LEGS ? leg.alignment : 1u});
        EXPECT_EQ(r.alignment, alignment);
        EXPECT_EQ(r.size, AlignUp(end, alignment));
    }
    EXPECT_EQ(Records().size(), 42u);
    EXPECT_EQ(FindRecord("sSecDescEx7")->namesOffset, 344u);
    EXPECT_EQ(FindRecord("sIndexSecDescEx")->namesOffset, 108u);
    EXPECT_EQ(FindRecord("sAlertEx6"), nullptr); // has growing lists: not a fixed image
}

TEST(ZelCatalogRecords, StatedSizesHoldByTheLayoutWalk)
{
    // The same list the static_asserts pin, recomputed from the exported code arrays alone.
    struct Stated
    {
        const char* type;
        uint32_t bytes;
    };
    // The macro turns each entry of the definition file into a row, so a size added there is
    // checked here without another edit.
    const Stated stated[] = {
#define ZEL_STATED_SIZE(T, bytes) {#T, bytes},
#include "zel/StatedSizes.def"
    };
    const LayoutDesc& name = *FindLayout("ZELF_SECURITY_I18N_NAME");
    size_t checked = 0;
    for (const auto& s : stated)
    {
        SCOPED_TRACE(s.type);
        const LayoutDesc* layout = FindLayout(s.type);
        const RecordDesc* record = FindRecord(s.type);
        // When the type is an API record, the layout named by that record takes the place of the
        // lookup by type name.
        if (record != nullptr)
            layout = &GetLayout(record->layout);
        if (layout == nullptr)
            continue; // sCurrentParams: the caller's record, no layout
        const Walked image = Walk(layout->codes);
        uint32_t size = image.size;
        if (record != nullptr && record->shape == RecordShape::NAMES)
        {
            // A NAMES record goes on behind its image: a 16-bit count, the full capacity of names
            // at their own alignment, then padding to the stricter of the two alignments.
            const uint32_t alignment = std::max(image.alignment, name.alignment);
            size = AlignUp(AlignUp(image.size + 2, name.alignment) +
                               ZEL_RECORD_NAMES_CAPACITY * Walk(name.codes).size,
                           alignment);
        }
        EXPECT_EQ(size, s.bytes);
        ++checked;
    }
    // Exactly one row may be passed over, so a misspelled type name fails the test instead of
    // being skipped quietly.
    EXPECT_EQ(checked, std::size(stated) - 1);
}

} // namespace
