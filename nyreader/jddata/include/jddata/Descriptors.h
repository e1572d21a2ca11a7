#pragma once

// The descriptor structures behind the reader's parameter and security records, with their special
// members, and the small types the server's programs share with the reader. Their members are defined
// in the library, which exports them (NY_EXPORT) for the server's other programs.

#include "jddata/Export.h"
#include "runtime/Alloc.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One language's texts of a parameter.
struct PARAM_NAME
{
    uint16_t lang = 0;
    std::string short_name;
    std::string long_name;
    std::string enum_text;
};

// One parameter of a class.
struct NY_EXPORT PARAMS_DESC
{
    uint16_t par_id = 0;
    uint16_t flags = 0; // bit 0: the parameter's current values are 64-bit
    uint16_t scale = 0;
    char db_name[17] = {};
    std::vector<PARAM_NAME> names;
    uint32_t par_info = 0;
    uint32_t par_info_ex = 0;

    PARAMS_DESC();
    PARAMS_DESC(const PARAMS_DESC&);
    PARAMS_DESC(PARAMS_DESC&&) noexcept;
    PARAMS_DESC& operator=(const PARAMS_DESC&);
    PARAMS_DESC& operator=(PARAMS_DESC&&) noexcept;
    ~PARAMS_DESC();

    // Compares the enumeration texts of the languages both sides have: the sign of the first difference,
    // a shorter text being the smaller; 0 when all are equal or the other has no names.
    int CompareEnumDesc(const PARAMS_DESC& other) const;
    // The largest serialised size the server reserves for one description.
    static uint64_t GetMaxSize();
};

// One language's names of a security.
struct SECURITY_NAME
{
    uint16_t lang = 0;
    std::string short_name;
    std::string long_name;
};

// An entry of the security's second list, kept as read.
struct SECURITY_LIST_ENTRY
{
    char code1[13] = {};
    char code2[13] = {};
    char code3[7] = {};
    uint64_t value64 = 0;
    uint16_t value16 = 0;
    uint32_t value32 = 0;
};

// One security of a class; the default state is the cleared record.
struct NY_EXPORT SECURITY_DESC
{
    uint32_t sec_id = 0;
    char sec_code[13] = {};
    char ISIN[13] = {};
    char reg_number[31] = {};
    char CFI[7] = {};
    std::vector<SECURITY_NAME> names;
    char base_sec_code[13] = {};
    char base_class_code[13] = {};
    uint16_t sec_type = 0;
    uint16_t sec_subtype = 0;
    uint16_t list_level = 0;
    uint32_t specific_flags = 0;
    int32_t min_step = 0;
    double face_value = 0;
    char face_unit[13] = {};
    uint16_t scale = 0;
    int32_t mat_date = 0;
    int32_t lot_size = 1;
    uint8_t reserved_byte = 0;
    uint64_t reserved_word = 0;
    char trade_currency[13] = {};
    int64_t option_strike = 0;
    char CCY1[13] = {};
    char CCY2[13] = {};
    double couponvalue = 0;
    uint16_t couponperiod = 0;
    int32_t nextcoupon = 0;
    int32_t buybackdate = 0;
    int64_t buybackprice = 0;
    double yieldatprevwaprice = 0;
    char step_price_currency[13] = {};
    int32_t closeval = 0;
    std::vector<SECURITY_LIST_ENTRY> second_list;
    char stock_code[13] = {};
    char sedol_code[8] = {};
    char ric_code[33] = {};
    char cusip_code[10] = {};
    char stock_name[33] = {};
    char bsid[21] = {};
    uint16_t qtyScale = 0;
    uint16_t qty_scale_CCY1 = 0;
    uint16_t qty_scale_CCY2 = 0;
    uint64_t reserved_scale = 1;
    int32_t expdate = 0;
    char settleCode[13] = {};
    char tickSizeTableId[65] = {};
    int32_t settleDate = 0;
    int64_t accruedint = 0;
    int16_t accruedIntScale = 0;
    int32_t reserved_after_scale = -1;
    char benchmark[13] = {};
    uint8_t reserved_unread = 0;
    uint8_t reserved_last = 0;

    SECURITY_DESC();
    SECURITY_DESC(const SECURITY_DESC&);
    SECURITY_DESC(SECURITY_DESC&&) noexcept;
    SECURITY_DESC& operator=(const SECURITY_DESC&);
    SECURITY_DESC& operator=(SECURITY_DESC&&) noexcept;
    ~SECURITY_DESC();

    // The largest serialised size the server reserves for one description.
    static int GetMaxSize();
};

namespace vesk::data
{
// Shared with the server's programs; carries no data, and its assignments change nothing.
struct NY_EXPORT SessionState
{
    SessionState& operator=(const SessionState&);
    SessionState& operator=(SessionState&&) noexcept;
};
struct NY_EXPORT ParamsIndexBind
{
    ParamsIndexBind& operator=(const ParamsIndexBind&);
    ParamsIndexBind& operator=(ParamsIndexBind&&) noexcept;
};
} // namespace vesk::data

namespace JdDataIFaces
{
// Base of the current-data views.
class NY_EXPORT IJdDataInterface
{
public:
    IJdDataInterface();
    IJdDataInterface(const IJdDataInterface&);
    // Changes nothing.
    IJdDataInterface& operator=(const IJdDataInterface&);
    virtual ~IJdDataInterface();
};
} // namespace JdDataIFaces

namespace memutil
{
// Gives a class allocation functions over the runtime's checked, zero-filled allocation.
template <int Tag> class NY_EXPORT Redefine_NewDelete_
{
public:
    static void* operator new(std::size_t size) { return jdalloc(size, "memutil", 13, true); }
    static void* operator new[](std::size_t size) { return jdalloc(size, "memutil", 13, true); }
    static void operator delete(void* block) { jdfree(&block); }
    static void operator delete[](void* block) { jdfree(&block); }
    static void* operator new(std::size_t, void* place) noexcept { return place; }
    static void* operator new[](std::size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
    static void operator delete[](void*, void*) noexcept {}
};
// The library's one use, whose functions it defines and exports.
extern template class Redefine_NewDelete_<13>;
} // namespace memutil
