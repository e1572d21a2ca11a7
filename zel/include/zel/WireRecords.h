#pragma once
// Wire records of the gateway protocol: one plain struct per layout of Layouts.def, and the records of
// the record API built on them (Records.def). Each struct is the record's exact in-memory image: fields
// in layout order at natural alignment; a text of capacity N is char[N]; a counted list is an int16_t
// count <name>_count at an even offset followed by its elements <name>[N] at their own alignment
// relative to the record; a nested record is a member of the nested struct type. The marshaller walks
// these images by the layouts' type codes, so nothing may be added, reordered or packed differently.

#include <cstddef>
#include <cstdint>
#include <type_traits>

// C type of each scalar kind of Layouts.def.
#define ZEL_CTYPE_BYTE uint8_t
#define ZEL_CTYPE_UINT16 uint16_t
#define ZEL_CTYPE_INT16 int16_t
#define ZEL_CTYPE_UINT32 uint32_t
#define ZEL_CTYPE_INT32 int32_t
#define ZEL_CTYPE_UINT64 uint64_t
#define ZEL_CTYPE_INT64 int64_t
#define ZEL_CTYPE_DOUBLE double

#define ZEL_LAYOUT_BEGIN(L)                                                                                  \
    struct L                                                                                                 \
    {
#define ZEL_LAYOUT_END(L)                                                                                    \
    }                                                                                                        \
    ;
#define ZEL_SCALAR(name, KIND) ZEL_CTYPE_##KIND name;
#define ZEL_TEXT(name, N) char name[N];
#define ZEL_NESTED(name, L2) L2 name;
#define ZEL_LIST(name, N, KIND)                                                                              \
    int16_t name##_count;                                                                                    \
    ZEL_CTYPE_##KIND name[N];
#define ZEL_LIST_OF(name, N, L2)                                                                             \
    int16_t name##_count;                                                                                    \
    L2 name[N];
#include "zel/Layouts.def"

// Room in the fixed lists of the description records.
inline constexpr int ZEL_RECORD_NAMES_CAPACITY = 3;
inline constexpr int ZEL_RECORD_LEGS_CAPACITY = 10;

// Records of the API. A PLAIN record is its layout; the others start with the description image `desc`
// (the layout's own padded size) and carry their fixed lists behind it.
#define ZEL_RECORD_SHAPE_PLAIN(R, L) typedef L R;
#define ZEL_RECORD_SHAPE_NAMES(R, L)                                                                         \
    struct R                                                                                                 \
    {                                                                                                        \
        L desc;                                                                                              \
        int16_t names_count;                                                                                 \
        ZELF_SECURITY_I18N_NAME names[ZEL_RECORD_NAMES_CAPACITY];                                            \
    };
#define ZEL_RECORD_SHAPE_NAMES_LEGS(R, L)                                                                    \
    struct R                                                                                                 \
    {                                                                                                        \
        L desc;                                                                                              \
        int16_t names_count;                                                                                 \
        ZELF_SECURITY_I18N_NAME names[ZEL_RECORD_NAMES_CAPACITY];                                            \
        int16_t legs_count;                                                                                  \
        ZELF_MULTILEG_SEC_DESC_LEG_DESC legs[ZEL_RECORD_LEGS_CAPACITY];                                      \
    };
#define ZEL_RECORD(R, L, SHAPE) ZEL_RECORD_SHAPE_##SHAPE(R, L)
#include "zel/Records.def"
#undef ZEL_RECORD_SHAPE_PLAIN
#undef ZEL_RECORD_SHAPE_NAMES
#undef ZEL_RECORD_SHAPE_NAMES_LEGS

// Current parameter values of one security, filled by the caller in full (a slot per parameter index)
// and packed by the library into ZELF_CURRENT_PARAMS_EX. Bit i of `mask` (byte i / 8, bit i % 8) marks
// parameter i as present; its value is ldata[i] or ddata[i] by the parameter's kind.
inline constexpr int ZEL_CURRENT_PARAMS_SLOTS = 128;
struct sCurrentParams
{
    char class_code[13];
    char sec_code[13];
    uint32_t server_time;
    uint8_t mask[ZEL_CURRENT_PARAMS_SLOTS / 8];
    uint32_t ldata[ZEL_CURRENT_PARAMS_SLOTS];
    double ddata[ZEL_CURRENT_PARAMS_SLOTS];
};

// Every image is a plain C struct: trivially copyable and standard-layout, so offsetof, memcpy and
// the marshaller's walk all apply.
#define ZEL_LAYOUT_BEGIN(L)                                                                                  \
    static_assert(std::is_trivially_copyable_v<L> && std::is_standard_layout_v<L>,                           \
                  #L " must be a plain struct");
#include "zel/Layouts.def"
#define ZEL_RECORD(R, L, SHAPE)                                                                              \
    static_assert(std::is_trivially_copyable_v<R> && std::is_standard_layout_v<R>,                           \
                  #R " must be a plain struct");
#include "zel/Records.def"

// The sizes the protocol states.
#define ZEL_STATED_SIZE(T, bytes) static_assert(sizeof(T) == (bytes), "size of " #T);
#include "zel/StatedSizes.def"

// Description records are padded to 8 bytes, except the index description whose widest field is 32-bit.
static_assert(alignof(sSecDescEx7) == 8 && alignof(sIndexSecDescEx) == 4);
