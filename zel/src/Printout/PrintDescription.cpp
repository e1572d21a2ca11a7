/*
 * Turns the catalogue's layouts into the print records that the record printer follows. Build
 * converts the named fields of each layout with FromCatalogue, then applies the overrides in their
 * listed order. The result is built once, on first use, and then stays constant, so references
 * from Description and the pointers between nested records remain valid. An override that does not
 * fit its layout raises std::logic_error out of that first use.
 */
#include "Printout/PrintDescription.h"

#include <algorithm>
#include <stdexcept>
#include <string_view>

#include "Printout/PrintOverrides.h"

inline namespace zel_internal
{
namespace printout
{
namespace
{

using zel::catalog::FieldDesc;
using zel::catalog::FieldKind;

// The print kind of a stored scalar: its own width and signedness; a byte prints as a character.
PrintKind ScalarKind(FieldKind kind)
{
    switch (kind)
    {
    case FieldKind::BYTE:
        return PrintKind::UCHAR;
    case FieldKind::UINT16:
        return PrintKind::UINT16;
    case FieldKind::INT16:
        return PrintKind::INT16;
    case FieldKind::UINT32:
        return PrintKind::UINT32;
    case FieldKind::INT32:
        return PrintKind::INT32;
    case FieldKind::UINT64:
        return PrintKind::UINT64;
    case FieldKind::INT64:
        return PrintKind::INT64;
    case FieldKind::DOUBLE:
        return PrintKind::DOUBLE;
    default:
        // Text, nested and list kinds end here, so a list whose elements are texts or lists stops
        // the build.
        throw std::logic_error("printout: not a scalar kind");
    }
}

PrintField FromCatalogue(const FieldDesc& f, std::vector<PrintRecord>& all)
{
    PrintField p{};
    p.name = f.name;
    p.literal = p.name + "=<";
    p.capacity = f.capacity;
    p.offset = f.offset;
    p.elementOffset = f.elementOffset;
    p.elementSize = f.width;
    // Capped before the cast, because a width of 300 would turn into 44 in a uint8_t. elementSize
    // keeps the full width.
    p.width = static_cast<uint8_t>(std::min<uint32_t>(f.width, 8));
    p.nested = nullptr;
    switch (f.kind)
    {
    case FieldKind::TEXT:
        p.kind = p.element = PrintKind::TEXT;
        break;
    case FieldKind::NESTED:
        p.kind = p.element = PrintKind::RECORD;
        // Takes the address alone, so the nested record may still be empty and the order of the
        // layouts does not matter.
        p.nested = &all[static_cast<size_t>(f.nested)];
        break;
    case FieldKind::LIST:
        p.kind = PrintKind::ARRAY;
        p.literal = p.name; // the array form writes "=<" itself
        if (f.element == FieldKind::NESTED)
        {
            p.element = PrintKind::RECORD;
            p.nested = &all[static_cast<size_t>(f.nested)];
        }
        else
        {
            // A byte inside a list prints as CHAR, while a single byte field prints as UCHAR.
            p.element = f.element == FieldKind::BYTE ? PrintKind::CHAR : ScalarKind(f.element);
        }
        break;
    default:
        p.kind = p.element = ScalarKind(f.kind);
        break;
    }
    return p;
}

[[noreturn]] void Fail(const Override& o, std::string_view what)
{
    throw std::logic_error(std::string("printout difference of ") + o.layout + ": " + std::string(what));
}

size_t IndexOf(std::vector<PrintField>& fields, std::string_view name, const Override& o)
{
    // Finds the first field of that name, which matters after REPEAT_AFTER has put the same name
    // in twice.
    const auto it =
        std::find_if(fields.begin(), fields.end(), [&](const PrintField& f) { return f.name == name; });
    if (it == fields.end())
        Fail(o, "no field " + std::string(name));
    return static_cast<size_t>(it - fields.begin());
}

void Apply(const Override& o, std::vector<PrintField>& fields)
{
    const std::string_view names = o.fields;
    switch (o.change)
    {
    case Change::SKIP:
        // The names are separated by single blanks. Each is looked up afresh because an erase
        // shifts the fields behind it. For "a b" the passes cover positions 0 to 1 and 2 to 3,
        // then at is 4 and the loop ends.
        for (size_t at = 0; at < names.size();)
        {
            const size_t end = std::min(names.find(' ', at), names.size());
            fields.erase(fields.begin() +
                         static_cast<std::ptrdiff_t>(IndexOf(fields, names.substr(at, end - at), o)));
            at = end + 1;
        }
        break;
    case Change::MOVE_AFTER:
    case Change::REPEAT_AFTER:
    {
        const size_t from = IndexOf(fields, names, o);
        PrintField moved = fields[from];
        if (o.change == Change::MOVE_AFTER)
            fields.erase(fields.begin() + static_cast<std::ptrdiff_t>(from));
        // Looked up after the erase, which may have shifted it. Moving a behind c in a, b, c
        // leaves b, c with the anchor at 1, and inserting at 2 gives b, c, a; REPEAT_AFTER gives
        // a, b, c, a.
        const size_t anchor = IndexOf(fields, o.anchor, o);
        fields.insert(fields.begin() + static_cast<std::ptrdiff_t>(anchor) + 1, std::move(moved));
        break;
    }
    case Change::RENAME:
    {
        PrintField& f = fields[IndexOf(fields, names, o)];
        f.name = o.anchor;
        // The literal holds the name, so it is rebuilt by the same rule as in FromCatalogue. Later
        // overrides must use the new name.
        f.literal = f.kind == PrintKind::ARRAY ? f.name : f.name + "=<";
        break;
    }
    case Change::KIND:
    {
        PrintField& f = fields[IndexOf(fields, names, o)];
        if (f.kind == PrintKind::TEXT || f.kind == PrintKind::RECORD || f.kind == PrintKind::ARRAY)
            Fail(o, "only a scalar prints as another kind");
        // Offset and width stay those of the stored value.
        f.kind = f.element = o.kind;
        break;
    }
    }
}

std::vector<PrintRecord> Build()
{
    const auto layouts = zel::catalog::Layouts();
    std::vector<PrintRecord> all(layouts.size()); // sized first: nested records point into it
    for (const auto& layout : layouts)
    {
        // The layout id is the index, here and in Description, so ids must lie below the number of
        // layouts.
        PrintRecord& record = all[static_cast<size_t>(layout.id)];
        record.name = layout.name;
        record.layout = layout.id;
        record.size = layout.size;
        for (const FieldDesc& f : layout.Fields())
            if (f.named)
                record.fields.push_back(FromCatalogue(f, all));
    }
    // Applied to the shared records, so a change to a layout also shows wherever that layout is
    // nested in another.
    for (const Override& o : Overrides())
    {
        const auto* layout = zel::catalog::FindLayout(o.layout);
        if (layout == nullptr)
            Fail(o, "no such layout");
        Apply(o, all[static_cast<size_t>(layout->id)].fields);
    }
    // Returning the vector keeps its element buffer, so the nested pointers still hold.
    return all;
}

const std::vector<PrintRecord>& All()
{
    // Initialised by one thread while others wait; if Build throws, the next call tries again.
    static const std::vector<PrintRecord> all = Build();
    return all;
}

} // namespace

const PrintRecord& Description(zel::catalog::LayoutId layout)
{
    // The index is not checked: the layout must be one of the catalogue's. DataPrintout leaves out
    // NO_BODY before it asks.
    return All()[static_cast<size_t>(layout)];
}

std::span<const PrintRecord> Descriptions()
{
    return All();
}

} // namespace printout
} // namespace zel_internal
