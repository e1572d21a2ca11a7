// The records' field accessors, generated from the tables of NyReaderRecords.h.

#include "nyreader/NyReaderRecords.h"

#include "ClassRecords.h"
#include "FuturesFiles.h"
#include "LastError.h"

#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace
{
// Stores the invalid-argument text of the accessor and gives the empty value of its result.
template <typename T> T Invalid(const char* accessor)
{
    // T{} is null for pointers and zero for numbers, so only the last error tells this answer from
    // a real null or zero.
    nyreader::SetLastError(std::string("Invalid argument: ") + accessor);
    return T{};
}

// Taken for character arrays: the array decays to a pointer into the record itself, so the text
// lives only as long as the record and nothing is copied.
template <typename T> const char* Result(const T& field)
{
    return field;
}
// Both overloads match a field that is not an array; the constraint makes this one win, and the
// value is returned as a copy.
template <typename T>
requires(!std::is_array_v<T>) T Result(const T& field)
{
    return field;
}

// The first name entry of the language, or null.
template <typename Entry, typename Member>
const char* TextOf(const std::vector<Entry>& names, uint16_t lang, Member member)
{
    // A language without an entry gives null and leaves the last error alone, unlike a null
    // record. With duplicate entries the first wins. The returned text belongs to the entry's
    // string and is valid while that string is unchanged.
    for (const Entry& entry : names)
        if (entry.lang == lang)
            return (entry.*member).c_str();
    return nullptr;
}

// The name text of `record` in the language (TextOf), or the invalid-argument answer of `accessor` for no
// record.
template <typename Record, typename Member>
const char* NameText(const Record* record, uint16_t lang, Member member, const char* accessor)
{
    if (record == nullptr)
        return Invalid<const char*>(accessor);
    return TextOf(record->names, lang, member);
}

// Copies the bytes because the futures records have alignment 1: a value may start at any address,
// where reading through a cast pointer would be undefined.
template <typename T> T Stored(const unsigned char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}
} // namespace

extern "C"
{

// get_<Record>_<field>: the field of the record, or the invalid-argument answer for no record.
#define NY_DEFINE_FIELD(Record, type, field)                                                                 \
    type get_##Record##_##field(const Record* record)                                                        \
    {                                                                                                        \
        if (record == nullptr)                                                                               \
            return Invalid<type>("get_" #Record "_" #field);                                                 \
        return Result(record->field);                                                                        \
    }
// Fixes the record name so that the table needs to list only type and field; each row becomes one
// get_sSecurityDesc_ function.
#define NY_DEFINE_SECURITY(type, field) NY_DEFINE_FIELD(sSecurityDesc, type, field)
    NY_SECURITY_ACCESSORS(NY_DEFINE_SECURITY)
#undef NY_DEFINE_SECURITY
#define NY_DEFINE_PARAM(type, field) NY_DEFINE_FIELD(sParDesc, type, field)
    NY_PARAM_ACCESSORS(NY_DEFINE_PARAM)
#undef NY_DEFINE_PARAM
#undef NY_DEFINE_FIELD

    const char* get_sSecurityDesc_short_name(const sSecurityDesc* record, uint16_t lang)
    {
        return NameText(record, lang, &SECURITY_NAME::short_name, "get_sSecurityDesc_short_name");
    }

    const char* get_sSecurityDesc_long_name(const sSecurityDesc* record, uint16_t lang)
    {
        return NameText(record, lang, &SECURITY_NAME::long_name, "get_sSecurityDesc_long_name");
    }

    const char* get_sParDesc_short_name(const sParDesc* record, uint16_t lang)
    {
        return NameText(record, lang, &PARAM_NAME::short_name, "get_sParDesc_short_name");
    }

    const char* get_sParDesc_long_name(const sParDesc* record, uint16_t lang)
    {
        return NameText(record, lang, &PARAM_NAME::long_name, "get_sParDesc_long_name");
    }

    const char* get_sParDesc_enum(const sParDesc* record, uint16_t lang)
    {
        return NameText(record, lang, &PARAM_NAME::enum_text, "get_sParDesc_enum");
    }

    const sParDesc* get_sParDesc_next(const sClassParUnitedDesc* record)
    {
        if (record == nullptr)
            return Invalid<const sParDesc*>("get_sParDesc_next");
        // The cursor lives in the record, so all callers walking the same record share one
        // position. With three parameters, get_sClassParUnitedDesc_par_desc gives index 0 and sets
        // the cursor to 1; two calls here give indexes 1 and 2, and later calls give null with the
        // cursor staying at 3.
        if (record->par_cursor >= record->params.size())
            return nullptr;
        return &record->params[record->par_cursor++];
    }

// These texts come from calling a member function of the inner record, not from reading a field,
// hence a macro of their own.
#define NY_DEFINE_CLASS_TEXT(field)                                                                          \
    const char* get_sClassParUnitedDesc_##field(const sClassParUnitedDesc* record)                           \
    {                                                                                                        \
        if (record == nullptr)                                                                               \
            return Invalid<const char*>("get_sClassParUnitedDesc_" #field);                                  \
        return record->record.field();                                                                       \
    }
    NY_CLASS_TEXT_ACCESSORS(NY_DEFINE_CLASS_TEXT)
#undef NY_DEFINE_CLASS_TEXT

    const sParDesc* get_sClassParUnitedDesc_par_desc(const sClassParUnitedDesc* record)
    {
        if (record == nullptr)
            return Invalid<const sParDesc*>("get_sClassParUnitedDesc_par_desc");
        // No parameters is a valid answer, so the last error is not set. The cursor needs no
        // reset, since any position is at or past the end of an empty list.
        if (record->params.empty())
            return nullptr;
        record->par_cursor = 1;
        return &record->params.front();
    }

// The kind column of the tables is pasted onto NY_STORED_ to select one of these readers. Text is
// returned as a pointer into the record's bytes and relies on an end byte there.
#define NY_STORED_TEXT(type, bytes) reinterpret_cast<const char*>(bytes)
// Reads four signed bytes and widens them with their sign: a stored -1 comes back as -1 in 64
// bits, not as 4294967295.
#define NY_STORED_I32W(type, bytes) static_cast<int64_t>(Stored<int32_t>(bytes))
#define NY_STORED_uint16_t(type, bytes) Stored<uint16_t>(bytes)
#define NY_STORED_int32_t(type, bytes) Stored<int32_t>(bytes)
#define NY_STORED_double(type, bytes) Stored<double>(bytes)

// get_<Record>_<field>: the value stored at the offset of the record's bytes.
#define NY_DEFINE_STORED(Record, type, kind, field, offset)                                                  \
    type get_##Record##_##field(const Record* record)                                                        \
    {                                                                                                        \
        return NY_STORED_##kind(type, record->bytes + (offset));                                             \
    }
// The accessors made from this table do not test for null; the caller must pass a record.
#define NY_DEFINE_FUTLIMIT(type, kind, field, offset) NY_DEFINE_STORED(sFutLimit, type, kind, field, offset)
    NY_FUTLIMIT_ACCESSORS(NY_DEFINE_FUTLIMIT)
#undef NY_DEFINE_FUTLIMIT
#define NY_DEFINE_FUTPOSITION(type, kind, field, offset)                                                     \
    NY_DEFINE_STORED(sFutPosition, type, kind, field, offset)
    NY_FUTPOSITION_ACCESSORS(NY_DEFINE_FUTPOSITION)
#undef NY_DEFINE_FUTPOSITION
#undef NY_DEFINE_STORED
}

// The futures walks hand out records of the callers' sizes (NY_FUT_*_RECORD_SIZE), which are the
// records' own: nothing but their bytes, every field an accessor reads inside them, and each text field
// ended by a byte the walk zeroes inside the record.
static_assert(sizeof(sFutLimit) == NY_FUT_LIMIT_RECORD_SIZE && alignof(sFutLimit) == 1);
// Alignment 1 lets a record lie at any byte address of a caller's buffer.
static_assert(sizeof(sFutPosition) == NY_FUT_POSITION_RECORD_SIZE && alignof(sFutPosition) == 1);
// TextEnded takes its bound from recordSize while the width check uses sizeof, so the two must
// agree.
static_assert(nyreader::FutLimitsFile.recordSize == sizeof(sFutLimit));
static_assert(nyreader::FutPositionsFile.recordSize == sizeof(sFutPosition));

namespace
{
// Whether a text field at the offset has an end byte inside the record.
constexpr bool TextEnded(const nyreader::FuturesFileKind& kind, std::size_t offset)
{
    // The end must come after the text's first byte and inside the record. For a text at offset 10
    // in a 40-byte record, an end at 22 counts, while one at 10 or 40 does not.
    for (const std::size_t end : kind.textEnds)
        if (end > offset && end < kind.recordSize)
            return true;
    return false;
}
} // namespace
// Only the first byte of a text is checked by width; TextEnded covers the rest.
#define NY_STORED_WIDTH_TEXT 1
// The width is that of the stored bytes, 4, not of the 8-byte result.
#define NY_STORED_WIDTH_I32W 4
#define NY_STORED_WIDTH_uint16_t 2
#define NY_STORED_WIDTH_int32_t 4
#define NY_STORED_WIDTH_double 8
#define NY_ENDED_TEXT(file, offset) TextEnded(file, offset)
// Numbers have a fixed width and need no end byte, so for them the width alone decides.
#define NY_ENDED_I32W(file, offset) true
#define NY_ENDED_uint16_t(file, offset) true
#define NY_ENDED_int32_t(file, offset) true
#define NY_ENDED_double(file, offset) true
// Every stored field lies inside its record, and every text has an end byte there.
#define NY_CHECK_STORED(Record, file, kind, field, offset)                                                   \
    static_assert((offset) + NY_STORED_WIDTH_##kind <= sizeof(Record) && NY_ENDED_##kind(file, offset),      \
                  "get_" #Record "_" #field " reads beyond the record or an unended text");
#define NY_CHECK_FUTLIMIT(type, kind, field, offset)                                                         \
    NY_CHECK_STORED(sFutLimit, nyreader::FutLimitsFile, kind, field, offset)
// Runs the table that defined the accessors a second time, so a new row is checked at compile time
// without further work. A double at offset 40, for example, needs a record of at least 48 bytes.
NY_FUTLIMIT_ACCESSORS(NY_CHECK_FUTLIMIT)
#undef NY_CHECK_FUTLIMIT
#define NY_CHECK_FUTPOSITION(type, kind, field, offset)                                                      \
    NY_CHECK_STORED(sFutPosition, nyreader::FutPositionsFile, kind, field, offset)
NY_FUTPOSITION_ACCESSORS(NY_CHECK_FUTPOSITION)
#undef NY_CHECK_FUTPOSITION
#undef NY_CHECK_STORED
#undef NY_ENDED_double
#undef NY_ENDED_int32_t
#undef NY_ENDED_uint16_t
#undef NY_ENDED_I32W
#undef NY_ENDED_TEXT
#undef NY_STORED_WIDTH_double
#undef NY_STORED_WIDTH_int32_t
#undef NY_STORED_WIDTH_uint16_t
#undef NY_STORED_WIDTH_I32W
#undef NY_STORED_WIDTH_TEXT
