// Every field setter of the plain records against the record's bytes: a sentinel written through the
// setter changes exactly the bytes of its field; texts keep N-1 characters and are cut beyond. Then the
// rules single records add: defaults of the clearing functions, reason lists, descriptions per
// language, converted fields, book line arrays and their limits.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <cstring>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zel/RecordApi.h"

namespace
{
// None of the sentinel bytes used below equals 0xA5, and neither does 0, so a field byte the
// setter skipped and a neighbouring byte it cleared both show up in a comparison.
constexpr uint8_t PATTERN = 0xA5;

// Every row is a constant (no code runs to build the table): a table of several hundred rows built at run
// time is one enormous function for the compiler.
struct SetterCase
{
    // These three names come from stringizing the macro arguments. They serve only the name check
    // and the failure traces; no test finds a field by them.
    std::string_view record;
    std::string_view setter;
    std::string_view field;
    char kind; // 'n' number, 't' text, 'p' pair from a pointer, 'w' pair from its words
    size_t recordSize;
    // Offset and size come from offsetof and sizeof on the real struct, so a changed layout moves
    // the checks with it and no number has to be kept up by hand.
    size_t offset;
    size_t size;
    // The pair wraps new_ and delete_ of the same record type, so each record is released by the
    // function that belongs to its allocation.
    void* (*create)();
    void (*destroy)(void*);
    // Only the pointer that fits the row's kind is set and the other two are null. A test must
    // therefore filter on kind before it calls one.
    void (*setNumber)(void* record, uint64_t bits);
    void (*setText)(void* record, const char* text);
    void (*setPair)(void* record, uint32_t low, uint32_t high);
};

// Builds one whole row, with its trailing comma. The lambdas capture nothing, so they convert to
// plain function pointers and the row stays a constant expression.
#define ZEL_CASE(R, name, field, KIND_CHAR, NUMBER, TEXT, PAIR)                                              \
    SetterCase{#R,                                                                                           \
               #name,                                                                                        \
               #field,                                                                                       \
               KIND_CHAR,                                                                                    \
               sizeof(R),                                                                                    \
               offsetof(R, field),                                                                           \
               sizeof(R::field),                                                                             \
               [] { return static_cast<void*>(new_##R()); },                                                 \
               [](void* r) { delete_##R(static_cast<R*>(r)); },                                              \
               NUMBER,                                                                                       \
               TEXT,                                                                                         \
               PAIR},
// Copies the leading bytes of the sentinel into a variable of the field's own type instead of
// converting the value, so a double receives the bit pattern itself. On a little-endian machine a
// two-byte field given 0x0123456789ABCDEF gets 0xCDEF.
#define ZEL_NUMBER_SETTER(R, name, field)                                                                    \
    [](void* r, uint64_t bits)                                                                               \
    {                                                                                                        \
        decltype(R::field) v;                                                                                \
        std::memcpy(&v, &bits, sizeof v);                                                                    \
        set_##R##_##name(static_cast<R*>(r), v);                                                             \
    }
#define ZEL_CASE_NUMBER(R, name, field)                                                                      \
    ZEL_CASE(R, name, field, 'n', ZEL_NUMBER_SETTER(R, name, field), nullptr, nullptr)
// The integer widths and double share one macro because decltype(R::field) supplies the type. The
// separate names exist so that the KIND column can be pasted onto ZEL_CASE_.
#define ZEL_CASE_I8 ZEL_CASE_NUMBER
#define ZEL_CASE_I16 ZEL_CASE_NUMBER
#define ZEL_CASE_I32 ZEL_CASE_NUMBER
#define ZEL_CASE_I64 ZEL_CASE_NUMBER
#define ZEL_CASE_DOUBLE ZEL_CASE_NUMBER
#define ZEL_CASE_TEXT(R, name, field)                                                                        \
    ZEL_CASE(                                                                                                \
        R, name, field, 't', nullptr,                                                                        \
        [](void* r, const char* t) { set_##R##_##name(static_cast<R*>(r), t); }, nullptr)
// The two words are assigned one by one because the lambda is itself a macro argument: braces do
// not protect a comma from the preprocessor, so an initializer such as {lo, hi} would split the
// argument in two.
#define ZEL_CASE_PAIR(R, name, field)                                                                        \
    ZEL_CASE(R, name, field, 'p', nullptr, nullptr,                                                          \
             [](void* r, uint32_t lo, uint32_t hi)                                                           \
             {                                                                                               \
                 ZELF_FILETIME pair;                                                                         \
                 pair.dwLowDateTime = static_cast<int32_t>(lo);                                              \
                 pair.dwHighDateTime = static_cast<int32_t>(hi);                                             \
                 set_##R##_##name(static_cast<R*>(r), &pair);                                                \
             })
// For setters that take the two words directly. The lambda has the same signature as the pointer
// form, so one test drives both kinds.
#define ZEL_CASE_PAIR_WORDS(R, name, field)                                                                  \
    ZEL_CASE(R, name, field, 'w', nullptr, nullptr,                                                          \
             [](void* r, uint32_t lo, uint32_t hi) { set_##R##_##name(static_cast<R*>(r), lo, hi); })

// The span refers to a static array and stays valid after the return; Patterned relies on that
// when it keeps a reference to a row.
std::span<const SetterCase> Setters()
{
    // ZEL_SETTER turns each line of the list into a row by pasting its KIND, so I16 selects
    // ZEL_CASE_I16. The N column is dropped here, and text limits are taken from sizeof the field
    // instead.
    static constexpr SetterCase cases[] = {
#define ZEL_SETTER(R, name, field, KIND, N) ZEL_CASE_##KIND(R, name, field)
#include "zel/RecordSetters.def"
    };
    return cases;
}

// A record from new_ with every byte set to the pattern.
struct Patterned
{
    explicit Patterned(const SetterCase& c) : c(c), record(c.create())
    {
        // Filling comes after create() and overwrites any default new_ has stored, so every byte
        // starts from the same known value.
        std::memset(record, PATTERN, c.recordSize);
    }
    // The record goes back with pattern bytes still in it, so the table suits only records whose
    // delete_ function does not follow anything stored inside them.
    ~Patterned() { c.destroy(record); }
    const uint8_t* bytes() const { return static_cast<const uint8_t*>(record); }

    // Describes the first byte outside the field that is no longer the pattern; empty when none.
    std::string OutsideChanged() const
    {
        // The field is the half-open range from offset to offset + size: with offset 8 and size 4,
        // bytes 8 to 11 are exempt and byte 12 is checked again. Returning text instead of a bool
        // puts the position of the stray write into the failure message.
        for (size_t i = 0; i < c.recordSize; ++i)
            if ((i < c.offset || i >= c.offset + c.size) && bytes()[i] != PATTERN)
                return "byte " + std::to_string(i) + " outside the field changed";
        return {};
    }

    const SetterCase& c;
    void* record;
};

std::string Letters(size_t n)
{
    // The alphabet repeats, so Letters(28) ends in "ZAB". A shorter result is always a prefix of a
    // longer one, which lets the tests compare a cut text with Letters of the limit.
    std::string s;
    for (size_t i = 0; i < n; ++i)
        s += static_cast<char>('A' + i % 26);
    return s;
}

// Setter names that the protocol's field names differ from, as the records state them.
const std::set<std::string> RENAMED = {
    "sAllTradeEx8.settle_code.settlecode",
    "sNegDealEx13.settle_code.settlecode",
    "sOrderEx14.settle_code.settlecode",
    "sTradeEx15.settle_code.settlecode",
    "sUsTradeEx11.settle_code.settlecode",
    "sFClearingMarginEx.trdacc.trdaccid",
    "sFClearingMarginEx.seccode.sec_code",
    "sFutMargEx.trdacc.trdaccid",
    "sFutMargEx.vm.varmargin",
    "sTradeEx15.ts_comission.ts_commission",
    "sTradeEx15.clearing_comission.clearing_commission",
    "sTradeEx15.exchange_comission.exchange_commission",
    "sTradeEx15.tech_center_comission.tech_center_commission",
    "sTradeEx15.trade_date_time.date_time",
    "sTradeEx15.trade_date_time_low_high.date_time",
    "sUsTradeEx11.ts_comission.ts_commission",
    "sUsTradeEx11.report_comission.report_commission",
};

TEST(ZelRecordSetters, EveryRowStoresTheFieldItIsNamedFor)
{
    for (const SetterCase& c : Setters())
    {
        // Description setters store into the description image in front of the names.
        const std::string field(c.field.rfind("desc.", 0) == 0 ? c.field.substr(5) : c.field);
        // A setter that takes words may add "_low_high" to the field name. Any other difference
        // needs an exact record.setter.field entry in RENAMED, and that key uses the field as
        // listed, with its "desc." prefix if it has one.
        const bool same = c.setter == field || c.setter == field + "_low_high";
        EXPECT_TRUE(same || RENAMED.count(std::string(c.record) + "." + std::string(c.setter) + "." +
                                          std::string(c.field)) == 1)
            << "set_" << c.record << "_" << c.setter << " stores " << c.field;
    }
}

TEST(ZelRecordSetters, ANumberChangesExactlyItsFieldsBytes)
{
    for (const SetterCase& c : Setters())
    {
        if (c.kind != 'n')
            continue;
        SCOPED_TRACE("set_" + std::string(c.record) + "_" + std::string(c.setter));
        // The two sentinels are bitwise complements, so each bit of the field is seen both set and
        // clear. Read as doubles, both are ordinary finite numbers, so no NaN handling can alter
        // their bits on the way through the setter.
        for (const uint64_t sentinel : {0x0123456789ABCDEFull, 0xFEDCBA9876543210ull})
        {
            // A fresh record for each sentinel keeps the first write from hiding a byte that the
            // second one misses.
            Patterned r(c);
            c.setNumber(r.record, sentinel);
            // The setter lambda and this comparison both take the first c.size bytes of the
            // sentinel, so the check does not depend on byte order. It needs fields of at most
            // eight bytes.
            EXPECT_EQ(std::memcmp(r.bytes() + c.offset, &sentinel, c.size), 0);
            EXPECT_EQ(r.OutsideChanged(), "");
        }
    }
}

TEST(ZelRecordSetters, ATextKeepsNMinusOneCharactersAndIsCutBeyond)
{
    for (const SetterCase& c : Setters())
    {
        if (c.kind != 't')
            continue;
        SCOPED_TRACE("set_" + std::string(c.record) + "_" + std::string(c.setter));
        const size_t n = c.size;
        // These lengths are an exact fit, one character too many and far too many. For a 13-byte
        // field they are 12, 13 and 53, and all three must leave the same 12 letters and a NUL.
        for (const size_t length : {n - 1, n, n + 40})
        {
            Patterned r(c);
            c.setText(r.record, Letters(length).c_str());
            const char* field = reinterpret_cast<const char*>(r.bytes() + c.offset);
            // The explicit length makes the comparison cover all n - 1 characters; building the
            // string from the pointer alone would stop at an early NUL.
            EXPECT_EQ(std::string(field, n - 1), Letters(n - 1)) << length << " characters";
            EXPECT_EQ(field[n - 1], '\0');
            EXPECT_EQ(r.OutsideChanged(), "");
        }
        // A shorter text ends at its NUL; the bytes behind it keep what they held.
        Patterned r(c);
        c.setText(r.record, "Q");
        EXPECT_EQ(r.bytes()[c.offset], 'Q');
        if (n > 2)
        {
            EXPECT_EQ(r.bytes()[c.offset + 1], 0);
            EXPECT_EQ(r.bytes()[c.offset + 2], PATTERN);
        }
        // The last byte is cleared even when the text is short. In an 8-byte field "Q" gives 'Q',
        // 0, five untouched pattern bytes and a final 0.
        EXPECT_EQ(r.bytes()[c.offset + n - 1], 0);
        EXPECT_EQ(r.OutsideChanged(), "");
    }
}

TEST(ZelRecordSetters, APairStoresItsLowThenItsHighWord)
{
    for (const SetterCase& c : Setters())
    {
        if (c.kind != 'p' && c.kind != 'w')
            continue;
        SCOPED_TRACE("set_" + std::string(c.record) + "_" + std::string(c.setter));
        Patterned r(c);
        // All eight bytes differ, so swapped words or swapped bytes are noticed. The high word has
        // its top bit set and must survive the trip through the signed members of ZELF_FILETIME.
        c.setPair(r.record, 0x11223344u, 0x8899AABBu);
        ZELF_FILETIME stored;
        std::memcpy(&stored, r.bytes() + c.offset, sizeof stored);
        EXPECT_EQ(static_cast<uint32_t>(stored.dwLowDateTime), 0x11223344u);
        EXPECT_EQ(static_cast<uint32_t>(stored.dwHighDateTime), 0x8899AABBu);
        EXPECT_EQ(r.OutsideChanged(), "");
    }
}

// ---- Rules of single records ----

template <typename R> R* Patterned(R* record)
{
    // Paints over a record the caller still owns and hands back the same pointer, so it can wrap a
    // new_ call directly.
    std::memset(static_cast<void*>(record), PATTERN, sizeof(R));
    return record;
}

// Counts bytes, padding included, instead of comparing fields. With the default arguments nothing
// is skipped, since every index lies below SIZE_MAX.
template <typename R> size_t NonZeroBytes(const R& record, size_t skipOffset = SIZE_MAX, size_t skipSize = 0)
{
    size_t n = 0;
    const auto* b = reinterpret_cast<const uint8_t*>(&record);
    for (size_t i = 0; i < sizeof(R); ++i)
        if ((i < skipOffset || i >= skipOffset + skipSize) && b[i] != 0)
            ++n;
    return n;
}

// zero_ clears all bytes but the record's default (the order's expiry_time -1, the trade's kind 1);
// the generic zero_s clears them all.
template <typename R>
void CheckClearing(const char* name, R* (*make)(), void (*zero)(R*), void (*destroy)(R*))
{
    SCOPED_TRACE(name);
    // The record is painted first because new_ may already hand out zeros, and then a zero_
    // function that did nothing would pass.
    R* r = Patterned(make());
    zero(r);
    // The choice must be made at compile time: expiry_time and kind are looked up in R, and a
    // plain if would have to compile for records that lack them.
    if constexpr (std::is_same_v<R, sOrderEx14>)
    {
        // The field compares as unsigned, so -1 reads as 0xFFFFFFFF. Its four bytes are then left
        // out of the zero count.
        EXPECT_EQ(r->expiry_time, 0xFFFFFFFFu);
        EXPECT_EQ(NonZeroBytes(*r, offsetof(sOrderEx14, expiry_time), 4), 0u);
    }
    else if constexpr (std::is_same_v<R, sTradeEx15>)
    {
        EXPECT_EQ(r->kind, 1);
        EXPECT_EQ(NonZeroBytes(*r, offsetof(sTradeEx15, kind), 4), 0u);
    }
    else
        EXPECT_EQ(NonZeroBytes(*r), 0u);
    // Painting again makes zero_s prove itself, defaults included, instead of finding the bytes
    // zero_ has just cleared.
    Patterned(r);
    zero_s(r);
    EXPECT_EQ(NonZeroBytes(*r), 0u) << "zero_s";
    destroy(r);
    // Each delete_ function has to accept null.
    destroy(nullptr);
}

TEST(ZelRecordRules, ClearingLeavesEveryByteZeroButTheRecordsDefault)
{
// Expands to one CheckClearing call per listed record and ignores the remaining columns, so a
// record added to the list is covered without a change here.
#define ZEL_PLAIN_RECORD(R, ALLOC, message, sender, logName, LOG)                                            \
    CheckClearing<R>(#R, new_##R, zero_##R, delete_##R);
#include "zel/PlainRecords.def"
}

TEST(ZelRecordRules, NewOrderCarriesTheExpiryDefault)
{
    sOrderEx14* order = new_sOrderEx14();
    // No zero_ call comes before this, so the default has to come from new_ itself.
    EXPECT_EQ(order->expiry_time, 0xFFFFFFFFu);
    delete_sOrderEx14(order);
}

TEST(ZelRecordRules, MarketsOfBothKindsShareOneAllocation)
{
    // A market from new_sMarket takes the session date of the larger market record.
    auto* market = reinterpret_cast<sMarketEx*>(new_sMarket());
    // This clears the size of the larger record. If new_sMarket allocated only the smaller one,
    // the call would write past the end of the block.
    zero_sMarketEx(market);
    set_sMarketEx_trade_session_date(market, 20261217);
    // The id is written through the small type and read through the large one, so it must sit at
    // the same offset in both. The block is then released as the type it was allocated as.
    set_sMarket_id(reinterpret_cast<sMarket*>(market), 7);
    EXPECT_EQ(market->id, 7);
    EXPECT_EQ(market->trade_session_date, 20261217);
    delete_sMarket(reinterpret_cast<sMarket*>(market));
}

// A reason list of three entries: each push answers the count before; the fourth changes nothing; a
// reason is cut at 128 characters; a count that is not a valid one refuses the push.
struct ReasonList
{
    const char* name;
    // Hides the record type behind void*, so the three lists run through the same steps even
    // though their setters and entry types differ.
    std::function<uint32_t(void* record, uint16_t lang, const char* text)> push;
    size_t size;
    size_t countOffset;
    size_t firstOffset; // the first entry
    // The distance from one entry to the next; entry k starts at firstOffset + k * entrySize.
    size_t entrySize;
    size_t textOffset; // within an entry
};

TEST(ZelRecordRules, ReasonListsHoldThreeEntries)
{
    const std::vector<ReasonList> lists = {
        {"order reject reasons",
         [](void* r, uint16_t l, const char* t)
         { return set_sOrderEx14_push_reject_reason(static_cast<sOrderEx14*>(r), l, t); },
         sizeof(sOrderEx14), offsetof(sOrderEx14, reject_reason_count), offsetof(sOrderEx14, reject_reason),
         sizeof(ZELF_ORDER_REJECT_REASON), offsetof(ZELF_ORDER_REJECT_REASON, reject_reason)},
        {"negotiated deal reject reasons",
         [](void* r, uint16_t l, const char* t)
         { return set_sNegDealEx13_reject_reason(static_cast<sNegDealEx13*>(r), l, t); },
         sizeof(sNegDealEx13), offsetof(sNegDealEx13, reject_reason_count),
         offsetof(sNegDealEx13, reject_reason), sizeof(ZELF_ORDER_REJECT_REASON),
         offsetof(ZELF_ORDER_REJECT_REASON, reject_reason)},
        {"trade cancel reasons",
         [](void* r, uint16_t l, const char* t)
         { return set_sUsTradeEx11_cancel_reason(static_cast<sUsTradeEx11*>(r), l, t); },
         sizeof(sUsTradeEx11), offsetof(sUsTradeEx11, cancel_reason_count),
         offsetof(sUsTradeEx11, cancel_reason), sizeof(ZELF_CANCEL_REASON),
         offsetof(ZELF_CANCEL_REASON, cancel_reason)},
    };
    for (const ReasonList& list : lists)
    {
        SCOPED_TRACE(list.name);
        // A zeroed byte buffer stands for the record, so the count starts at 0 without a call to
        // new_ or zero_.
        std::vector<uint8_t> record(list.size, 0);
        int16_t count = 0;
        EXPECT_EQ(list.push(record.data(), 9, Letters(200).c_str()), 0u);
        EXPECT_EQ(list.push(record.data(), 25, "two"), 1u);
        EXPECT_EQ(list.push(record.data(), 9, "three"), 2u);
        // The snapshot of the full list is compared byte for byte after the fourth push, which
        // shows that neither the count nor any entry moved. The answer 3 equals the capacity and
        // so tells the caller that nothing was added.
        const std::vector<uint8_t> full = record;
        EXPECT_EQ(list.push(record.data(), 9, "four"), 3u);
        EXPECT_EQ(record, full);
        std::memcpy(&count, record.data() + list.countOffset, 2);
        EXPECT_EQ(count, 3);
        const char* first = reinterpret_cast<const char*>(record.data() + list.firstOffset + list.textOffset);
        EXPECT_EQ(std::string(first), Letters(128));
        int16_t lang = 0;
        // The language is the first member of an entry, so the second entry's language lies
        // exactly one entrySize after the first. It must be the 25 passed with "two".
        std::memcpy(&lang, record.data() + list.firstOffset + list.entrySize, 2);
        EXPECT_EQ(lang, 25);

        // A count the list cannot have (a record never cleared) writes nothing.
        std::vector<uint8_t> garbage(list.size, PATTERN);
        // The answer is the count read as an unsigned 16-bit number: -3 becomes 65536 - 3 = 65533,
        // or 0xFFFD, and is not sign-extended to 32 bits.
        const int16_t negative = -3;
        std::memcpy(garbage.data() + list.countOffset, &negative, 2);
        const std::vector<uint8_t> before = garbage;
        EXPECT_EQ(list.push(garbage.data(), 9, "x"), 0xFFFDu);
        EXPECT_EQ(garbage, before);
    }
}

TEST(ZelRecordRules, DescriptionsGoToTheirLanguagesSlot)
{
    sPositionEx5 position{};
    // Language 25 selects the Russian text and 9 the English one. The limit here is 30 characters,
    // so the 31st letter is dropped.
    set_sPositionEx5_push_description(&position, Letters(31).c_str(), 25);
    EXPECT_EQ(std::string(position.description_ru), Letters(30));
    set_sPositionEx5_push_description(&position, "English", 9);
    EXPECT_STREQ(position.description_en, "English");
    const sPositionEx5 before = position;
    // Language 7 has no slot, and the setter must ignore it instead of falling back to one of the
    // two.
    set_sPositionEx5_push_description(&position, "Deutsch", 7);
    EXPECT_EQ(std::memcmp(&position, &before, sizeof position), 0);

    sTrdAccEx4 account{};
    set_sTrdAccEx4_push_description(&account, Letters(300).c_str(), 9);
    EXPECT_EQ(std::string(account.description_en), Letters(128));
    // Four single-byte Windows-1251 characters; the setter has to store them as they are, with no
    // conversion to UTF-8.
    set_sTrdAccEx4_push_description(&account, "\xD1\xF7\xE5\xF2", 25); // "Счет"
    EXPECT_STREQ(account.description_ru, "\xD1\xF7\xE5\xF2");
    const sTrdAccEx4 held = account;
    set_sTrdAccEx4_push_description(&account, "ignored", 0);
    EXPECT_EQ(std::memcmp(&account, &held, sizeof account), 0);

    set_sTrdAccEx4_classes(&account, Letters(1000).c_str());
    EXPECT_EQ(std::string(account.classes), Letters(900));
}

TEST(ZelRecordRules, ConvertedAndOneCharacterFields)
{
    sAccountBalanceEx4 balance{};
    // Only the first character is kept, and the setter also returns it. An empty text therefore
    // stores the NUL and clears the field.
    EXPECT_EQ(set_sAccountBalanceEx4_firmuse(&balance, "Yes"), 'Y');
    EXPECT_EQ(balance.firmuse, 'Y');
    EXPECT_EQ(set_sAccountBalanceEx4_firmuse(&balance, ""), '\0');
    EXPECT_EQ(balance.firmuse, 0);

    sQuoteEx5 quote{};
    set_sQuoteEx5_quotenum(&quote, UINT64_MAX);
    // A double cannot hold 2^64 - 1, so the nearest value, 2^64, is expected. The next case, 2^63,
    // would turn negative if the conversion went through a signed 64-bit integer.
    EXPECT_EQ(quote.quotenum, 1.8446744073709552e19);
    set_sQuoteEx5_quotenum(&quote, 1ull << 63);
    EXPECT_EQ(quote.quotenum, 9.223372036854775808e18);
    set_sQuoteEx5_quotenum(&quote, 57);
    EXPECT_EQ(quote.quotenum, 57.0);

    sUsTradeEx11 trade{};
    // Value and scale are stored side by side as given; nothing is divided by a power of ten.
    set_sUsTradeEx11_benchmark_value(&trade, -123456789012345, 6);
    EXPECT_EQ(trade.benchmark_value.scaled_value, -123456789012345);
    EXPECT_EQ(trade.benchmark_value.scale, 6);

    sFClientLimitEx5 limit{};
    // The query must answer false for a null record as well as for an empty field.
    EXPECT_FALSE(is_sFClientLimitEx5_firmid_set(nullptr));
    EXPECT_FALSE(is_sFClientLimitEx5_firmid_set(&limit));
    EXPECT_FALSE(is_sFClientLimitEx5_trdaccid_set(&limit));
    set_sFClientLimitEx5_trdaccid(&limit, "L");
    EXPECT_TRUE(is_sFClientLimitEx5_trdaccid_set(&limit));
    set_sFClientLimitEx5_firmid(&limit, "MC0139600000");
    EXPECT_TRUE(is_sFClientLimitEx5_firmid_set(&limit));

    // A pair from its words and the same pair from a pointer give the same record.
    sAllTradeEx8 words{};
    sAllTradeEx8 pointer{};
    set_sAllTradeEx8_date_time_low_high(&words, 1, 2);
    const ZELF_FILETIME pair{1, 2};
    set_sAllTradeEx8_date_time(&pointer, &pair);
    EXPECT_EQ(std::memcmp(&words, &pointer, sizeof words), 0);
}

TEST(ZelRecordRules, OrderBookLineArraysFollowTheirCounts)
{
    sOrderBookEx4* book = new_sOrderBookEx4();
    zero_sOrderBookEx4(book);
    // Setting a count returns the line array, and the line setters work on that pointer and not on
    // the book. The pointer is taken anew after each change of the count.
    ZELF_BOOK_LINE_EX3* bids = set_sOrderBookEx4_numbids(book, 5);
    for (uint16_t i = 0; i < 5; ++i)
        EXPECT_EQ(set_sOrderBookEx4_Line_price(bids, i, 100 + i), i);
    bids = set_sOrderBookEx4_numbids(book, 3);
    EXPECT_EQ(bids[2].price, 102);
    bids = set_sOrderBookEx4_numbids(book, 5);
    EXPECT_EQ(bids[2].price, 102);
    for (uint16_t i = 3; i < 5; ++i)
    {
        EXPECT_EQ(bids[i].price, 0);
        EXPECT_EQ(bids[i].depth, 0);
        EXPECT_TRUE(std::isnan(bids[i].repovalue));
        // isnan accepts any NaN, and a NaN never compares equal to itself, so the exact bits of
        // the default are checked through an integer.
        uint64_t bits = 0;
        std::memcpy(&bits, &bids[i].repovalue, 8);
        EXPECT_EQ(bits, 0x7ff8000000000000ull);
    }

    // Every line setter stores into its own field and refuses a line the array does not have.
    struct LineSetter
    {
        const char* name;
        // Returns the index written, or 0xFFFF when the line is refused.
        std::function<uint16_t(ZELF_BOOK_LINE_EX3*, uint16_t)> set;
        std::function<bool(const ZELF_BOOK_LINE_EX3&)> stored;
    };
    const std::vector<LineSetter> setters = {
        {"price", [](auto* l, uint16_t i) { return set_sOrderBookEx4_Line_price(l, i, -7); },
         [](const auto& l) { return l.price == -7; }},
        {"depth", [](auto* l, uint16_t i) { return set_sOrderBookEx4_Line_depth(l, i, 9); },
         [](const auto& l) { return l.depth == 9; }},
        {"yield", [](auto* l, uint16_t i) { return set_sOrderBookEx4_Line_yield(l, i, 11); },
         [](const auto& l) { return l.yield == 11; }},
        {"z_spread", [](auto* l, uint16_t i) { return set_sOrderBookEx4_Line_z_spread(l, i, -12); },
         [](const auto& l) { return l.z_spread == -12; }},
        {"calloption_yield",
         [](auto* l, uint16_t i) { return set_sOrderBookEx4_Line_calloption_yield(l, i, 13); },
         [](const auto& l) { return l.calloption_yield == 13; }},
        {"calloption_z_spread",
         [](auto* l, uint16_t i) { return set_sOrderBookEx4_Line_calloption_z_spread(l, i, 14); },
         [](const auto& l) { return l.calloption_z_spread == 14; }},
        {"repovalue", [](auto* l, uint16_t i) { return set_sOrderBookEx4_Line_repovalue(l, i, 0.5); },
         [](const auto& l) { return l.repovalue == 0.5; }},
    };
    ZELF_BOOK_LINE_EX3* offers = set_sOrderBookEx4_numoffers(book, 2);
    for (const LineSetter& s : setters)
    {
        SCOPED_TRACE(s.name);
        EXPECT_EQ(s.set(offers, 1), 1u);
        EXPECT_TRUE(s.stored(offers[1]));
        EXPECT_EQ(s.set(offers, 2), 0xFFFFu);
        // The highest index that differs from the refusal value 0xFFFF.
        EXPECT_EQ(s.set(offers, 0xFFFE), 0xFFFFu);
        EXPECT_EQ(s.set(nullptr, 0), 0xFFFFu);
    }
    // An emptied array has no line 0.
    ZELF_BOOK_LINE_EX3* none = set_sOrderBookEx4_numoffers(book, 0);
    EXPECT_EQ(set_sOrderBookEx4_Line_price(none, 0, 1), 0xFFFFu);
    zero_sOrderBookEx4(book);
    EXPECT_EQ(set_sOrderBookEx4_Line_price(bids, 0, 1), 0xFFFFu);
    delete_sOrderBookEx4(book);
    delete_sOrderBookEx4(nullptr);
}

TEST(ZelRecordRules, QuoteBookLinesFollowTheirCount)
{
    sQuoteBookEx3* book = new_sQuoteBookEx3();
    set_sQuoteBookEx3_book_lines_count(book, 2);
    set_sQuoteBookEx3_price(book, 1, 42);
    set_sQuoteBookEx3_firmid(book, 1, Letters(20).c_str());
    set_sQuoteBookEx3_quote_num(book, 1, UINT64_MAX);
    // Lines the book does not have, and a count its header cannot hold, change nothing.
    set_sQuoteBookEx3_price(book, 2, 43);
    set_sQuoteBookEx3_settle_code(book, 2, "X");
    set_sQuoteBookEx3_buysell(book, 0xFFFFFFFFu, 1);
    // 0x10000 is one more than 16 bits can hold; cut to 16 bits it would become 0 and empty the
    // book.
    set_sQuoteBookEx3_book_lines_count(book, 0x10000);
    // With three lines, index 2, which was refused above, becomes a line of the book.
    set_sQuoteBookEx3_book_lines_count(book, 3);
    set_sQuoteBookEx3_repovalue(book, 2, 1.5);
    delete_sQuoteBookEx3(book);
    delete_sQuoteBookEx3(nullptr);
}
} // namespace
