// The used size of a mask against its bytes counted from the top; the packings of current parameters
// without the connection log (values split by the class's integer bits; fill_enc_data into a packing
// cleared in full or only where it is read, the send's packing into one left as it was) against the rule
// parameter by parameter over a zero-filled packing; and the class found last against the registry after
// classes change; a class's further kinds count for a mask it packed before.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "Connection/EntryPoint.h"
#include "RecordApi/CurrentParams.h"

namespace
{
// The packing by the rule: the set bits below the used mask and the class's count, in order, each
// value to the list of its parameter's kind.
ZELF_CURRENT_PARAMS_EX Expected(const sCurrentParams& record, const std::vector<int32_t>& kinds)
{
    ZELF_CURRENT_PARAMS_EX out{};
    std::memcpy(out.class_code, record.class_code, 12);
    std::memcpy(out.sec_code, record.sec_code, 12);
    out.server_time = record.server_time;
    const uint32_t used = get_used_mask_size(&record);
    out.mask_count = static_cast<int16_t>(used);
    std::memcpy(out.mask, record.mask, used);
    for (size_t i = 0; i < used * 8 && i < kinds.size(); ++i)
    {
        if (!test_mask_bit(&record, static_cast<uint8_t>(i)))
            continue;
        if (kinds[i] != 0)
            out.ldata[out.ldata_count++] = record.ldata[i];
        else
            out.ddata[out.ddata_count++] = record.ddata[i];
    }
    return out;
}

// What a frame of the packing carries: the codes, the time and each list up to its count.
void ExpectSameCarried(const ZELF_CURRENT_PARAMS_EX& got, const ZELF_CURRENT_PARAMS_EX& want)
{
    EXPECT_EQ(std::memcmp(got.class_code, want.class_code, sizeof got.class_code), 0);
    EXPECT_EQ(std::memcmp(got.sec_code, want.sec_code, sizeof got.sec_code), 0);
    EXPECT_EQ(got.server_time, want.server_time);
    ASSERT_EQ(got.mask_count, want.mask_count);
    EXPECT_EQ(std::memcmp(got.mask, want.mask, static_cast<size_t>(want.mask_count)), 0);
    ASSERT_EQ(got.ldata_count, want.ldata_count);
    ASSERT_EQ(got.ddata_count, want.ddata_count);
    EXPECT_EQ(std::memcmp(got.ldata, want.ldata, sizeof(uint32_t) * static_cast<size_t>(want.ldata_count)),
              0);
    EXPECT_EQ(std::memcmp(got.ddata, want.ddata, sizeof(double) * static_cast<size_t>(want.ddata_count)), 0);
}

// fill_enc_data under the entry lock, as the senders call it.
bool Fill(cEntryPoint& entry, const sCurrentParams& record, ZELF_CURRENT_PARAMS_EX& out)
{
    entry.lock_entry();
    const bool found = fill_enc_data(entry, record, out);
    entry.unlock_entry();
    return found;
}

// A packing of record into out by one of the library's ways, each over the packing its callers give it.
using Packer = bool (*)(cEntryPoint& entry, const sCurrentParams& record, ZELF_CURRENT_PARAMS_EX& out);

bool FillZeroed(cEntryPoint& entry, const sCurrentParams& record, ZELF_CURRENT_PARAMS_EX& out)
{
    out = {};
    return Fill(entry, record, out);
}

bool FillPartlyCleared(cEntryPoint& entry, const sCurrentParams& record, ZELF_CURRENT_PARAMS_EX& out)
{
    std::memset(&out, 0xA5, sizeof out);
    ClearPacking(out);
    return Fill(entry, record, out);
}

// The send's packing into bytes of garbage, the room behind the frame included.
bool PackUncleared(cEntryPoint& entry, const sCurrentParams& record, ZELF_CURRENT_PARAMS_EX& out)
{
    SendPacking packed;
    std::memset(&packed, 0xA5, sizeof packed);
    entry.lock_entry();
    const bool found = PackForSend(entry, record, packed);
    entry.unlock_entry();
    out = packed.frame;
    return found;
}

struct NamedPacker
{
    const char* name;
    Packer pack;
};
const NamedPacker PACKERS[] = {{"fill_enc_data, zeroed", FillZeroed},
                               {"fill_enc_data, partly cleared", FillPartlyCleared},
                               {"PackForSend, uncleared", PackUncleared}};

void Describe(cEntryPoint& entry, const char* code, const std::vector<int32_t>& kinds)
{
    entry.add_class(code);
    for (int32_t kind : kinds)
        entry.add_param_type(kind);
}

sCurrentParams Record(const char* code, std::mt19937& random)
{
    sCurrentParams record{};
    std::snprintf(record.class_code, sizeof record.class_code, "%s", code);
    std::snprintf(record.sec_code, sizeof record.sec_code, "SEC%u", static_cast<unsigned>(random() % 1000));
    record.server_time = static_cast<uint32_t>(random());
    for (int i = 0; i < ZEL_CURRENT_PARAMS_SLOTS; ++i)
    {
        record.ldata[i] = 7000u + static_cast<uint32_t>(i);
        record.ddata[i] = 0.25 + i;
    }
    return record;
}

// Masks of every used size: empty, full, a single bit at each position, and random ones.
std::vector<std::vector<uint8_t>> Masks(std::mt19937& random)
{
    std::vector<std::vector<uint8_t>> masks;
    masks.push_back(std::vector<uint8_t>(16, 0));
    masks.push_back(std::vector<uint8_t>(16, 0xFF));
    for (int bit = 0; bit < ZEL_CURRENT_PARAMS_SLOTS; ++bit)
    {
        std::vector<uint8_t> mask(16, 0);
        mask[bit / 8] = static_cast<uint8_t>(1u << (bit % 8));
        masks.push_back(mask);
    }
    for (int n = 0; n < 200; ++n)
    {
        std::vector<uint8_t> mask(16, 0);
        const size_t used = 1 + random() % 16;
        for (size_t i = 0; i < used; ++i)
            mask[i] = static_cast<uint8_t>(random());
        masks.push_back(mask);
    }
    return masks;
}

// Kinds of classes of several sizes: all integers, all doubles, alternating and random, with the kinds
// the descriptions register (0 a double; 1, 2, 4 integers).
std::vector<std::vector<int32_t>> ClassKinds(std::mt19937& random)
{
    std::vector<std::vector<int32_t>> classes;
    for (size_t count : {0u, 1u, 7u, 8u, 9u, 30u, 64u, 127u, 128u})
    {
        classes.push_back(std::vector<int32_t>(count, 1));
        classes.push_back(std::vector<int32_t>(count, 0));
        std::vector<int32_t> alternating(count);
        std::vector<int32_t> mixed(count);
        for (size_t i = 0; i < count; ++i)
        {
            alternating[i] = i % 2 == 0 ? 0 : 4;
            const int32_t pick[] = {0, 0, 1, 2, 4};
            mixed[i] = pick[random() % 5];
        }
        classes.push_back(alternating);
        classes.push_back(mixed);
    }
    return classes;
}
} // namespace

TEST(ZelCurrentParamsPack, SplitByKindMatchesTheRule)
{
    // Each packer on an end point of its own: its packings make the class's plans.
    for (const NamedPacker& packer : PACKERS)
    {
        SCOPED_TRACE(packer.name);
        cTCPEntryPoint entry;
        ASSERT_FALSE(entry.isLogEnabled()); // the packing without the log's lines
        std::mt19937 random(61);
        const auto masks = Masks(random);
        for (const auto& kinds : ClassKinds(random))
        {
            Describe(entry, "CLS", kinds);
            for (const auto& mask : masks)
            {
                sCurrentParams record = Record("CLS", random);
                std::memcpy(record.mask, mask.data(), mask.size());
                uint32_t used = 16;
                while (used > 1 && mask[used - 1] == 0)
                    --used;
                ASSERT_EQ(get_used_mask_size(&record), used);
                SCOPED_TRACE(testing::Message()
                             << kinds.size() << " kinds, used mask " << get_used_mask_size(&record));
                ZELF_CURRENT_PARAMS_EX out;
                ASSERT_TRUE(packer.pack(entry, record, out));
                ExpectSameCarried(out, Expected(record, kinds));
            }
        }
    }
}

TEST(ZelCurrentParamsPack, ValuesAtTheEndsOfTheListsMatchTheRule)
{
    // Classes of every slot with masks whose values reach the last slots of the record's lists or the
    // packing's: the send's packing copies 16 bytes at a time, past a run's end or, at the record's end,
    // ending where the run ends.
    struct Case
    {
        const char* what;
        int double_from; // slots from here on are doubles, the others integers, except:
        int also_double; // one more double (-1: none)
        int set_from;    // the mask: slots [set_from, set_to) set, except
        int set_to;
        int unset; // one slot left out (-1: none)
    };
    const Case cases[] = {
        {"integers past their list into the doubles' count", 128, -1, 0, 128, 1},
        {"integers past their list over the first double", 128, 2, 0, 128, -1},
        {"three doubles ending at the record's end", 0, -1, 125, 128, -1},
        {"a lone double in the last slot", 64, -1, 60, 128, 126},
        {"a lone double in the last slot after integers only", 127, -1, 0, 128, -1},
    };
    for (const Case& c : cases)
        for (const NamedPacker& packer : PACKERS)
        {
            SCOPED_TRACE(testing::Message() << c.what << ", " << packer.name);
            std::vector<int32_t> kinds(ZEL_CURRENT_PARAMS_SLOTS);
            for (int i = 0; i < ZEL_CURRENT_PARAMS_SLOTS; ++i)
                kinds[i] = i >= c.double_from || i == c.also_double ? 0 : 1;
            cTCPEntryPoint entry;
            Describe(entry, "END", kinds);
            std::mt19937 random(11);
            sCurrentParams record = Record("END", random);
            for (int i = c.set_from; i < c.set_to; ++i)
                if (i != c.unset)
                    set_current_params_mask_bit(&record, static_cast<uint8_t>(i));
            ZELF_CURRENT_PARAMS_EX out;
            ASSERT_TRUE(packer.pack(entry, record, out));
            ExpectSameCarried(out, Expected(record, kinds));
        }
}

TEST(ZelCurrentParamsPack, TheClassFoundLastFollowsTheRegistry)
{
    for (const NamedPacker& packer : PACKERS)
    {
        SCOPED_TRACE(packer.name);
        cTCPEntryPoint entry;
        std::mt19937 random(7);
        const std::vector<int32_t> first = {1, 0, 1, 0};
        const std::vector<int32_t> second = {0, 0, 4, 4};
        Describe(entry, "AAA", first);
        Describe(entry, "BBB", second);
        // 12 characters: the key reads no further, whatever follows in the field.
        Describe(entry, "CCCCCCCCCCCC", first);
        struct Step
        {
            const char* code;
            const std::vector<int32_t>* kinds; // null: the class is not described
        };
        const std::vector<int32_t> again = {1, 1, 1, 1};
        const Step steps[] = {{"AAA", &first},   {"BBB", &second}, {"AAA", &first},
                              {"AAAA", nullptr}, {"AA", nullptr},  {"CCCCCCCCCCCC", &first},
                              {"BBB", &second},  {"", nullptr},    {"AAA", &first}};
        for (const Step& step : steps)
        {
            SCOPED_TRACE(step.code);
            sCurrentParams record = Record(step.code, random);
            std::memset(record.mask, 0x0F, 1);
            if (std::strlen(step.code) == 12)
                record.class_code[12] = 'X';
            ZELF_CURRENT_PARAMS_EX out;
            ASSERT_EQ(packer.pack(entry, record, out), step.kinds != nullptr);
            if (step.kinds != nullptr)
                ExpectSameCarried(out, Expected(record, *step.kinds));
        }
        // Bytes after the code's NUL are not the code's: the class found last and the others answer alike.
        for (const char* code : {"AAA", "AAA", "BBB", "AAA"})
        {
            SCOPED_TRACE(code);
            sCurrentParams record = Record(code, random);
            std::memset(record.mask, 0x0F, 1);
            std::memset(record.class_code + std::strlen(code) + 1, 'Z', 12 - std::strlen(code) - 1);
            ZELF_CURRENT_PARAMS_EX out;
            ASSERT_TRUE(packer.pack(entry, record, out));
            ExpectSameCarried(out, Expected(record, std::strcmp(code, "AAA") == 0 ? first : second));
        }
        // Described again right after it was found: the new kinds count at once.
        Describe(entry, "AAA", again);
        for (const char* code : {"AAA", "BBB", "AAA"})
        {
            SCOPED_TRACE(code);
            sCurrentParams record = Record(code, random);
            std::memset(record.mask, 0x0F, 1);
            ZELF_CURRENT_PARAMS_EX out;
            ASSERT_TRUE(packer.pack(entry, record, out));
            ExpectSameCarried(out, Expected(record, std::strcmp(code, "AAA") == 0 ? again : second));
        }
    }
}

TEST(ZelCurrentParamsPack, KindsAddedAfterAPackingCountForTheSameMask)
{
    for (const NamedPacker& packer : PACKERS)
    {
        SCOPED_TRACE(packer.name);
        // One mask packed before and after each further kind: the value the new kind brings in appears in
        // its list, though the class packed that mask last.
        cTCPEntryPoint entry;
        std::mt19937 random(5);
        std::vector<int32_t> kinds = {1, 0, 0, 1};
        Describe(entry, "GROW", kinds);
        for (int32_t kind : {4, 0, 4, 4, 0, 1, 0, 0, 2})
        {
            SCOPED_TRACE(testing::Message() << kinds.size() << " kinds");
            sCurrentParams record = Record("GROW", random);
            std::memset(record.mask, 0xFF, 2);
            ZELF_CURRENT_PARAMS_EX out;
            ASSERT_TRUE(packer.pack(entry, record, out));
            ExpectSameCarried(out, Expected(record, kinds));
            entry.add_param_type(kind);
            kinds.push_back(kind);
        }
    }
}
