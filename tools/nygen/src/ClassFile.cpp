// The class file's layout: head, version, header, slots, then the blocks the slots point at.

#include "nygen/ClassFile.h"

#include "jddata/DescriptorLayout.h"
#include "jddata/StoreClassDesc.h"
#include "nygen/ByteWriter.h"

namespace nygen
{
namespace
{
using Slot = jddata::STORE_CLASS_DESC;

// The names are preceded by their count, and each goes out as language, long name, short name and
// enum text in that order.
void WriteParam(ByteWriter& out, const PARAMS_DESC& param)
{
    out.Value(param.par_id);
    out.Value(param.flags);
    out.Value(param.scale);
    out.Field(param.db_name, sizeof param.db_name);
    out.Value(static_cast<uint32_t>(param.names.size()));
    for (const PARAM_NAME& name : param.names)
    {
        out.Value(name.lang);
        out.Text(name.long_name);
        out.Text(name.short_name);
        out.Text(name.enum_text);
    }
    out.Value(param.par_info);
    out.Value(param.par_info_ex);
}

void WriteNames(ByteWriter& out, const std::vector<SECURITY_NAME>& names)
{
    out.Value(static_cast<uint32_t>(names.size()));
    for (const SECURITY_NAME& name : names)
    {
        out.Value(name.lang);
        out.Text(name.long_name);
        out.Text(name.short_name);
    }
}

void WriteList(ByteWriter& out, const std::vector<SECURITY_LIST_ENTRY>& list)
{
    out.Value(static_cast<uint32_t>(list.size()));
    for (const SECURITY_LIST_ENTRY& entry : list)
    {
        out.Field(entry.code1, sizeof entry.code1);
        out.Field(entry.code2, sizeof entry.code2);
        out.Field(entry.code3, sizeof entry.code3);
        out.Value(entry.value64);
        out.Value(entry.value16);
        out.Value(entry.value32);
    }
}

// The field order comes from NY_SECURITY_FILE_LAYOUT, the same list that SecuritySetters in
// Description.cpp expands, so a change to the list alters both the file and the accepted field
// names.
void WriteSecurity(ByteWriter& out, const SECURITY_DESC& security)
{
// The number kinds share this one macro because the member's own type is what Value receives.
#define NY_WRITE_NUMBER(member) out.Value(security.member);
#define NY_WRITE_U8 NY_WRITE_NUMBER
#define NY_WRITE_U16 NY_WRITE_NUMBER
#define NY_WRITE_I16 NY_WRITE_NUMBER
#define NY_WRITE_U32 NY_WRITE_NUMBER
#define NY_WRITE_I32 NY_WRITE_NUMBER
#define NY_WRITE_U64 NY_WRITE_NUMBER
#define NY_WRITE_I64 NY_WRITE_NUMBER
#define NY_WRITE_F64 NY_WRITE_NUMBER
#define NY_WRITE_TEXT(member) out.Field(security.member, sizeof security.member);
#define NY_WRITE_NAMES(member) WriteNames(out, security.member);
#define NY_WRITE_LIST(member) WriteList(out, security.member);
// Pastes the kind onto NY_WRITE_, so a U16 entry goes through NY_WRITE_U16 to NY_WRITE_NUMBER. A
// kind without its own macro does not compile.
#define NY_WRITE_FIELD(kind, member) NY_WRITE_##kind(member)
    NY_SECURITY_FILE_LAYOUT(NY_WRITE_FIELD)
#undef NY_WRITE_FIELD
#undef NY_WRITE_NUMBER
#undef NY_WRITE_U8
#undef NY_WRITE_U16
#undef NY_WRITE_I16
#undef NY_WRITE_U32
#undef NY_WRITE_I32
#undef NY_WRITE_U64
#undef NY_WRITE_I64
#undef NY_WRITE_F64
#undef NY_WRITE_TEXT
#undef NY_WRITE_NAMES
#undef NY_WRITE_LIST
}

// Appends a block (its size word, then its entries) and answers its offset.
template <typename Entry, typename WriteEntry>
uint32_t AppendBlock(ByteWriter& out, const std::vector<Entry>& entries, WriteEntry write)
{
    // The entries are gathered in a separate buffer because their total size has to be written
    // ahead of them.
    ByteWriter block;
    for (const Entry& entry : entries)
        write(block, entry);
    // Taken before the size word is written, so the offset points at that word and not at the
    // first entry.
    const auto offset = static_cast<uint32_t>(out.Size());
    out.Value(static_cast<uint32_t>(block.Size()));
    out.Raw(block.Bytes());
    return offset;
}

// Builds the slot apart from the output, so slot.Size() is the offset inside the slot and each gap
// can be filled up to a named offset. The fields before a gap must not run past that offset, since
// the subtraction is unsigned.
void WriteSlot(ByteWriter& out, const ClassPlan& plan)
{
    ByteWriter slot;
    slot.Value(plan.magic);
    slot.Value<uint16_t>(0);
    slot.Value(plan.class_id);
    // The width is the distance to the next field, so the four texts begin at FhOffset.
    slot.Field(plan.class_code.c_str(), Slot::FhOffset - Slot::ClassCodeOffset);
    for (const std::string* text : {&plan.fh, &plan.fl, &plan.ch, &plan.cl})
        slot.Field(text->c_str(), Slot::TextFieldSize);
    slot.Raw(std::string(Slot::ParamsCountOffset - slot.Size(), '\0'));
    // Both counts come from the plan even when a block is marked absent; such a slot states a
    // count but keeps NoBlock as the offset.
    slot.Value(static_cast<int32_t>(plan.params.size()));
    slot.Value(static_cast<int32_t>(plan.securities.size()));
    slot.Raw(std::string(Slot::SecuritiesOffsetOffset - slot.Size(), '\0'));
    slot.Value(jddata::NoBlock); // patched when the blocks are written
    slot.Value(jddata::NoBlock);
    slot.Raw(std::string(Slot::Size - slot.Size(), '\0'));
    out.Raw(slot.Bytes());
}
} // namespace

// Works in two passes: the slots are written first with no block offsets, then the blocks are
// appended and each slot is patched with the offset that resulted.
std::string ClassFileBytes(const std::vector<ClassPlan>& classes, uint32_t version)
{
    ByteWriter out;
    out.Field("CLASSES", 13);
    out.Value(version);
    out.Value(static_cast<uint32_t>(classes.size()));
    // ClassSlotOffset must agree with the length of everything written up to here, because the
    // patches below rely on it.
    out.Raw(std::string(124, '\0'));
    for (const ClassPlan& plan : classes)
        WriteSlot(out, plan);
    for (std::size_t i = 0; i < classes.size(); ++i)
    {
        const ClassPlan& plan = classes[i];
        const std::size_t slot = ClassSlotOffset(i);
        // AppendBlock runs before Patch, as its argument, so the block is already in the output
        // when the slot is patched. A class's securities come before its params.
        if (!plan.securities.empty() && !plan.securitiesAbsent)
            out.Patch(slot + Slot::SecuritiesOffsetOffset, AppendBlock(out, plan.securities, WriteSecurity));
        if (!plan.params.empty() && !plan.paramsAbsent)
            out.Patch(slot + Slot::ParamsOffsetOffset, AppendBlock(out, plan.params, WriteParam));
    }
    return out.Take();
}

} // namespace nygen
