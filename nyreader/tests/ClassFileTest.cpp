// The class file read through the class storage: a golden file computed by hand from the layout, the
// errors of damaged files with their texts, and the bounds a damaged file cannot pass.

#include "ClassesReader.h"
#include "NyFixtures.h"
#include "jddata/ClassStorage.h"
#include "jddata/DescriptorLayout.h"
#include "nyreader/NyReaderRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>

namespace
{
using nygen::ClassSlotOffset;
using nytest::LittleEndian;
using nytest::Patch;
using nytest::RaisedBy;

// One class TQBR (class_id 7) with one security SBER and one parameter, every non-zero byte placed by
// hand: the slot at 145, the security block at 3609 (500-byte entry), the parameter block at 4113.
struct GoldenBytes
{
    std::size_t offset;
    std::vector<uint8_t> bytes;
};
const std::size_t GoldenSize = 4173;
const std::vector<GoldenBytes> Golden = {
    {0, {'C', 'L', 'A', 'S', 'S', 'E', 'S', 0}},
    {13, {0x0F, 0, 0, 0}},                       // version 15
    {17, {1, 0, 0, 0}},                          // one slot
    {145, {0x45, 0x20}},                         // magic
    {149, {7, 0, 0, 0}},                         // class_id
    {153, {'T', 'Q', 'B', 'R'}},                 // class_code
    {2473, {'F', 'H'}},                          // fh
    {2730, {'F', 'L'}},                          // fl
    {2987, {'C', 'H'}},                          // ch
    {3244, {'C', 'L'}},                          // cl
    {3533, {1, 0, 0, 0}},                        // parameters count
    {3537, {1, 0, 0, 0}},                        // securities count
    {3585, {0x19, 0x0E, 0, 0}},                  // securities offset 3609
    {3589, {0x11, 0x10, 0, 0}},                  // parameters offset 4113
    {3609, {0xF4, 0x01, 0, 0}},                  // securitiesSize 500
    {3613, {3, 0, 0, 0}},                        // sec_id
    {3617, {'S', 'B', 'E', 'R'}},                // sec_code
    {3725, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}},      // face_value 1.0
    {3752, {10, 0, 0, 0}},                       // lot_size
    {3991, {1}},                                 // the unexposed word after qty_scale_CCY2
    {4085, {0xFF, 0xFF}},                        // accruedIntScale -1
    {4087, {5}},                                 // accruedint
    {4095, {0xFF, 0xFF, 0xFF, 0xFF}},            // the unexposed word after accruedint
    {4100, {'B'}},                               // benchmark
    {4113, {0x38, 0, 0, 0}},                     // paramsSize 56
    {4117, {17, 0}},                             // par_id
    {4119, {1, 0}},                              // flags
    {4121, {2, 0}},                              // scale
    {4123, {'l', 'a', 's', 't'}},                // db_name
    {4140, {1, 0, 0, 0}},                        // one name
    {4144, {9, 0}},                              // English
    {4146, {5, 0, 0, 0, 'L', 'a', 's', 't', 0}}, // long name
    {4155, {2, 0, 0, 0, 'L', 0}},                // short name
    {4161, {0, 0, 0, 0}},                        // empty enumeration text
    {4165, {0x78, 0x56, 0x34, 0x12}},            // par_info
    {4169, {0xDD, 0xCC, 0xBB, 0xAA}},            // par_info_ex
};

std::string GoldenFile()
{
    std::string bytes(GoldenSize, '\0');
    for (const GoldenBytes& piece : Golden)
        for (std::size_t i = 0; i < piece.bytes.size(); ++i)
            bytes[piece.offset + i] = static_cast<char>(piece.bytes[i]);
    return bytes;
}

nygen::ClassPlan GoldenClass()
{
    nygen::ClassPlan plan;
    plan.class_id = 7;
    plan.class_code = "TQBR";
    plan.fh = "FH";
    plan.fl = "FL";
    plan.ch = "CH";
    plan.cl = "CL";
    SECURITY_DESC security = nytest::Security(3, "SBER");
    security.face_value = 1.0;
    security.lot_size = 10;
    security.accruedIntScale = -1;
    security.accruedint = 5;
    nytest::SetField(security.benchmark, "B");
    plan.securities.push_back(security);
    PARAMS_DESC param = nytest::Param(17, "last");
    param.flags = 1;
    param.scale = 2;
    param.names.push_back({9, "L", "Last", ""});
    param.par_info = 0x12345678;
    param.par_info_ex = 0xAABBCCDD;
    plan.params.push_back(param);
    return plan;
}

class NyClassFileGolden : public testing::Test
{
protected:
    testsupport::TempDir dir{"nyclass"};
};

TEST_F(NyClassFileGolden, TheWriterLaysOutTheHandComputedBytes)
{
    EXPECT_EQ(nygen::ClassFileBytes({GoldenClass()}), GoldenFile());
}

TEST_F(NyClassFileGolden, TheReaderFindsEveryFieldAtItsOffset)
{
    auto& classes = nyreader::Classes();
    classes.InitFromFile(testsupport::WriteFile(dir / "class.ny", GoldenFile()).c_str());
    ASSERT_EQ(classes.Classes().size(), 1u);
    const sClassParUnitedDesc& desc = classes.Classes()[0];
    EXPECT_STREQ(get_sClassParUnitedDesc_class_code(&desc), "TQBR");
    EXPECT_STREQ(get_sClassParUnitedDesc_fh(&desc), "FH");
    EXPECT_STREQ(get_sClassParUnitedDesc_fl(&desc), "FL");
    EXPECT_STREQ(get_sClassParUnitedDesc_ch(&desc), "CH");
    EXPECT_STREQ(get_sClassParUnitedDesc_cl(&desc), "CL");
    EXPECT_STREQ(classes.GetSecCode(7, 3), "SBER");

    ASSERT_EQ(desc.securities.size(), 1u);
    const sSecurityDesc* security = &desc.securities[0];
    EXPECT_EQ(get_sSecurityDesc_face_value(security), 1.0);
    EXPECT_EQ(get_sSecurityDesc_lot_size(security), 10);
    EXPECT_EQ(get_sSecurityDesc_accruedIntScale(security), -1);
    EXPECT_EQ(get_sSecurityDesc_accruedint(security), 5);
    EXPECT_STREQ(get_sSecurityDesc_benchmark(security), "B");
    EXPECT_EQ(security->reserved_scale, 1u);
    EXPECT_EQ(security->reserved_after_scale, -1);

    const sParDesc* param = get_sClassParUnitedDesc_par_desc(&desc);
    ASSERT_NE(param, nullptr);
    EXPECT_EQ(get_sParDesc_par_id(param), 17);
    EXPECT_EQ(get_sParDesc_flags(param), 1);
    EXPECT_EQ(get_sParDesc_scale(param), 2);
    EXPECT_STREQ(get_sParDesc_db_name(param), "last");
    EXPECT_STREQ(get_sParDesc_long_name(param, 9), "Last");
    EXPECT_STREQ(get_sParDesc_short_name(param, 9), "L");
    EXPECT_STREQ(get_sParDesc_enum(param, 9), "");
    EXPECT_EQ(get_sParDesc_par_info(param), 0x12345678u);
    EXPECT_EQ(get_sParDesc_par_info_ex(param), 0xAABBCCDDu);
}

// Each case damages a good two-class file (B's securities with names) or replaces it, and names the error the
// load raises.
struct DamageCase
{
    const char* name;
    void (*damage)(std::string& bytes);
    const char* message; // "%s" stands for the file's full path
};

const DamageCase DamageCases[] = {
    {"version 14", [](std::string& b) { Patch(b, 13, LittleEndian<uint32_t>(14)); },
     "'%s' has invalid format version 0xe"},
    {"version 16", [](std::string& b) { Patch(b, 13, LittleEndian<uint32_t>(16)); },
     "'%s' has invalid format version 0x10"},
    {"wrong head", [](std::string& b) { b[0] = 'c'; }, "ny-file '%s' has invalid head"},
    {"12 bytes", [](std::string& b) { b.resize(12); }, "ny-file '%s' has invalid format"},
    {"empty file", [](std::string& b) { b.clear(); }, "ny-file '%s' has invalid format"},
    {"version cut", [](std::string& b) { b.resize(15); }, "'%s' has invalid format"},
    {"header cut", [](std::string& b) { b.resize(100); }, "class.ny has invalid format"},
    {"no slots", [](std::string& b) { b = nygen::ClassFileBytes({}); }, "classes storage is empty"},
    {"only empty slots",
     [](std::string& b)
     {
         Patch(b, ClassSlotOffset(0), LittleEndian<uint16_t>(0));
         Patch(b, ClassSlotOffset(1), LittleEndian<uint16_t>(0));
     },
     "classes storage is empty"},
    {"bad magic in slot 1",
     [](std::string& b) { Patch(b, ClassSlotOffset(1), LittleEndian<uint16_t>(0x1234)); },
     "STORE_CLASS_DESC has an invalid record magic (index=1)"},
    {"cut inside the last slot",
     [](std::string& b)
     {
         Patch(b, ClassSlotOffset(0) + 3388, std::string(8, '\0')); // slot 0 without blocks
         b.resize(ClassSlotOffset(1) + 100);
     },
     "STORE_CLASS_DESC has an invalid record format (index=1)"},
    {"security block past the end",
     [](std::string& b) { Patch(b, ClassSlotOffset(0) + 3440, LittleEndian<uint32_t>(0x7FFFFFF0)); },
     "securitiesSize has invalid record format"},
    {"securities count beyond the file",
     [](std::string& b) { Patch(b, ClassSlotOffset(0) + 3392, LittleEndian<int32_t>(0x7FFFFFFF)); },
     "paramsSize has invalid record format"},
    {"securities count beyond the file without a parameter block",
     [](std::string& b)
     {
         Patch(b, ClassSlotOffset(0) + 3392, LittleEndian<int32_t>(0x7FFFFFFF));
         Patch(b, ClassSlotOffset(0) + 3444, LittleEndian<uint32_t>(0xFFFFFFFF));
     },
     "securitiesSize has invalid record format"},
    // A count with its top bit set cannot be honoured: the list's length error.
    {"securities count with its top bit set",
     [](std::string& b) { Patch(b, ClassSlotOffset(0) + 3392, LittleEndian<int32_t>(-1)); },
     "vector too long"},
    {"parameters count with its top bit set",
     [](std::string& b) { Patch(b, ClassSlotOffset(1) + 3388, LittleEndian<uint32_t>(0x80000000)); },
     "vector too long"},
    {"names count with its top bit set",
     [](std::string& b)
     {
         // The name count of B's first security, after its fixed fields up to CFI.
         uint32_t securities = 0;
         std::memcpy(&securities, b.data() + ClassSlotOffset(1) + 3440, sizeof securities);
         Patch(b, securities + 4 + 4 + 13 + 13 + 31 + 7, LittleEndian<uint32_t>(0x80000001));
     },
     "vector too long"},
    {"parameters count beyond the file",
     [](std::string& b) { Patch(b, ClassSlotOffset(1) + 3388, LittleEndian<int32_t>(1000000)); },
     "paramsSize has invalid record format"},
    {"file cut inside the last block", [](std::string& b) { b.resize(b.size() - 10); },
     "paramsSize has invalid record format"},
    {"file cut inside a security entry",
     [](std::string& b)
     {
         // Class B's parameter block dropped, the file cut 10 bytes before it: inside B's last security.
         uint32_t params = 0;
         std::memcpy(&params, b.data() + ClassSlotOffset(1) + 3444, sizeof params);
         Patch(b, ClassSlotOffset(1) + 3444, LittleEndian<uint32_t>(0xFFFFFFFF));
         b.resize(params - 10);
     },
     "securitiesSize has invalid record format"},
    {"file cut inside a security entry before the parameter block",
     [](std::string& b)
     {
         // The fields not yet read keep their defaults and the file stays failed: the word of the
         // parameter block that follows is the one not readable.
         uint32_t params = 0;
         std::memcpy(&params, b.data() + ClassSlotOffset(1) + 3444, sizeof params);
         b.resize(params - 10);
     },
     "paramsSize has invalid record format"},
    {"file cut inside a security entry after the parameter block",
     [](std::string& b)
     {
         // Class B's parameters are read from class A's block, before B's securities: the file cut
         // inside B's last security stays failed, so the move back to that block does nothing.
         uint32_t params = 0;
         std::memcpy(&params, b.data() + ClassSlotOffset(1) + 3444, sizeof params);
         Patch(b, ClassSlotOffset(1) + 3444, std::string(b, ClassSlotOffset(0) + 3444, 4));
         b.resize(params - 10);
     },
     "paramsSize has invalid record format"},
    {"file cut inside the first security entry before the parameter block",
     [](std::string& b)
     {
         // Fewer bytes left than B's count of securities needs: the file ends inside the block too.
         uint32_t securities = 0;
         std::memcpy(&securities, b.data() + ClassSlotOffset(1) + 3440, sizeof securities);
         b.resize(securities + 4 + 100);
     },
     "paramsSize has invalid record format"},
    {"file cut inside the first security entry after the parameter block",
     [](std::string& b)
     {
         // The same, the file cut inside B's first security.
         uint32_t securities = 0;
         std::memcpy(&securities, b.data() + ClassSlotOffset(1) + 3440, sizeof securities);
         Patch(b, ClassSlotOffset(1) + 3444, std::string(b, ClassSlotOffset(0) + 3444, 4));
         b.resize(securities + 4 + 100);
     },
     "paramsSize has invalid record format"},
};

class NyClassFileDamage : public testing::TestWithParam<DamageCase>
{
protected:
    testsupport::TempDir dir{"nyclass"};
};

TEST_P(NyClassFileDamage, RaisesItsTextAndLeavesNoUsableStorage)
{
    nygen::ClassPlan b = nytest::Class(2, "B", 2);
    for (SECURITY_DESC& security : b.securities)
        security.names = {{25, std::string(40, 's'), std::string(80, 'l')}};
    std::string bytes = nygen::ClassFileBytes({nytest::Class(1, "A", 2), b});
    GetParam().damage(bytes);
    const std::string path = testsupport::WriteFile(dir / "class.ny", bytes);
    auto& classes = nyreader::Classes();
    char expected[1024];
    std::snprintf(expected, sizeof expected, GetParam().message, path.c_str());
    EXPECT_EQ(RaisedBy([&] { classes.InitFromFile(path.c_str()); }), expected);
    EXPECT_FALSE(classes.Ready());
    EXPECT_EQ(RaisedBy([&] { classes.ForEachClass([](const sClassParUnitedDesc*) { return 1; }); }),
              "classes storage is not initialized");
}

INSTANTIATE_TEST_SUITE_P(Files, NyClassFileDamage, testing::ValuesIn(DamageCases),
                         [](const testing::TestParamInfo<DamageCase>& info)
                         {
                             std::string name = info.param.name;
                             for (char& c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

class NyClassFileContent : public testing::Test
{
protected:
    const std::vector<sClassParUnitedDesc>& Load(const std::string& bytes)
    {
        nyreader::Classes().InitFromFile(testsupport::WriteFile(dir / "class.ny", bytes).c_str());
        return nyreader::Classes().Classes();
    }
    testsupport::TempDir dir{"nyclass"};
};

TEST_F(NyClassFileContent, AMissingFileIsReportedOnTheErrorStreamAndRaised)
{
    const std::string path = dir / "missing.ny";
    testing::internal::CaptureStderr();
    const std::string raised = RaisedBy([&] { nyreader::Classes().InitFromFile(path.c_str()); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failed to open " + path + "\n");
    EXPECT_EQ(raised, "reader for classes can not be initialized");
    EXPECT_EQ(RaisedBy([] { nyreader::Classes().InitFromFile(""); }), "provided classes file name is empty");
    EXPECT_EQ(RaisedBy([] { nyreader::Classes().InitFromFile(nullptr); }),
              "provided classes file name is empty");
}

TEST_F(NyClassFileContent, EmptySlotsAreSkippedAndFreeBytesIgnored)
{
    std::vector<nygen::ClassPlan> plans = {nytest::Class(1, "A"), nytest::Class(0, ""),
                                           nytest::Class(3, "C")};
    plans[1].magic = 0;
    std::string bytes = nygen::ClassFileBytes(plans);
    Patch(bytes, 8, "xyzzy");                                         // bytes 8 to 12 of the head
    Patch(bytes, 21, std::string(124, '\x7F'));                       // the header past its count
    Patch(bytes, ClassSlotOffset(2) + 3356, std::string(32, '\x55')); // a free range of a slot
    const auto& classes = Load(bytes);
    ASSERT_EQ(classes.size(), 2u);
    EXPECT_STREQ(classes[0].record.class_code(), "A");
    EXPECT_STREQ(classes[1].record.class_code(), "C");
    EXPECT_STREQ(nyreader::Classes().GetSecCode(3, 1), "C1");
}

TEST_F(NyClassFileContent, AnAbsentBlockGivesAnEmptyListWhateverItsCount)
{
    nygen::ClassPlan plan = nytest::Class(1, "A", 3);
    plan.securitiesAbsent = true;
    plan.paramsAbsent = true;
    const auto& classes = Load(nygen::ClassFileBytes({plan}));
    ASSERT_EQ(classes.size(), 1u);
    EXPECT_EQ(classes[0].record.securities_count(), 3);
    EXPECT_TRUE(classes[0].securities.empty());
    EXPECT_TRUE(classes[0].params.empty());
}

TEST_F(NyClassFileContent, CountedTextsAndNamesAreReadAsStored)
{
    nygen::ClassPlan plan = nytest::Class(1, "A", 1);
    plan.securities[0].names = {{25, "short-ru", "long-ru"}, {9, "", "long-en"}, {25, "second", "second"}};
    plan.securities[0].second_list.resize(2);
    nytest::SetField(plan.securities[0].stock_code, "STOCK");
    std::string bytes = nygen::ClassFileBytes({plan});
    // The English long name "long-en": its zero byte becomes a letter, so the text takes all its bytes.
    const std::size_t at = bytes.find(std::string("long-en\0", 8));
    ASSERT_NE(at, std::string::npos);
    bytes[at + 7] = 'X';
    const auto& classes = Load(bytes);
    const sSecurityDesc* security = &classes[0].securities[0];
    EXPECT_STREQ(get_sSecurityDesc_long_name(security, 25), "long-ru");
    EXPECT_STREQ(get_sSecurityDesc_short_name(security, 25), "short-ru");
    EXPECT_STREQ(get_sSecurityDesc_short_name(security, 9), "");
    EXPECT_STREQ(get_sSecurityDesc_long_name(security, 9), "long-enX");
    EXPECT_EQ(get_sSecurityDesc_long_name(security, 7), nullptr);
    EXPECT_EQ(security->second_list.size(), 2u);
    EXPECT_STREQ(get_sSecurityDesc_stock_code(security), "STOCK");
}

TEST_F(NyClassFileContent, FixedTextsWithoutTheirZeroEndInsideTheirField)
{
    nygen::ClassPlan plan = nytest::Class(1, "A", 1);
    std::string bytes = nygen::ClassFileBytes({plan});
    // The class code's room (bytes 8 to 2327 of the slot) and fh filled without a zero byte.
    Patch(bytes, ClassSlotOffset(0) + 8, std::string(2320, 'K'));
    Patch(bytes, ClassSlotOffset(0) + 2328, std::string(257, 'F'));
    // The security's sec_code, 13 bytes after its 4-byte sec_id at the block's first entry.
    const uint32_t block = static_cast<uint8_t>(bytes[ClassSlotOffset(0) + 3440]) |
                           static_cast<uint8_t>(bytes[ClassSlotOffset(0) + 3441]) << 8;
    Patch(bytes, block + 4 + 4, std::string(13, 'S'));
    const auto& classes = Load(bytes);
    EXPECT_EQ(std::strlen(get_sClassParUnitedDesc_class_code(&classes[0])), 2319u);
    EXPECT_EQ(std::strlen(get_sClassParUnitedDesc_fh(&classes[0])), 256u);
    EXPECT_STREQ(get_sSecurityDesc_sec_code(&classes[0].securities[0]), std::string(12, 'S').c_str());
}

TEST_F(NyClassFileContent, AHugeTextLengthInsideABlockIsAFormatErrorNotAnAllocation)
{
    nygen::ClassPlan plan = nytest::Class(1, "A", 1);
    plan.securities[0].names = {{25, "short", "long"}};
    std::string bytes = nygen::ClassFileBytes({plan});
    const std::size_t at = bytes.find(std::string("long\0", 5));
    ASSERT_NE(at, std::string::npos);
    Patch(bytes, at - 4, LittleEndian<uint32_t>(0xFFFFFFF0));
    EXPECT_EQ(RaisedBy([&] { Load(bytes); }), "securitiesSize has invalid record format");
}

TEST_F(NyClassFileContent, EntriesBeyondTheLimitsAreFormatErrorsEvenWhenTheFileHoldsThem)
{
    struct Case
    {
        const char* what;
        void (*fill)(SECURITY_DESC&);
    };
    const Case cases[] = {
        {"a text of 1 MiB and one byte",
         [](SECURITY_DESC& s) {
             s.names = {{25, "short", std::string(jddata::MaxTextLength, 'x')}};
         }},
        {"1025 names", [](SECURITY_DESC& s) { s.names.resize(jddata::MaxNameEntries + 1); }},
        {"65537 second-list entries",
         [](SECURITY_DESC& s) { s.second_list.resize(jddata::MaxSecondListEntries + 1); }},
    };
    for (const Case& c : cases)
    {
        nygen::ClassPlan plan = nytest::Class(1, "A", 1);
        c.fill(plan.securities[0]);
        EXPECT_EQ(RaisedBy([&] { Load(nygen::ClassFileBytes({plan})); }),
                  "securitiesSize has invalid record format")
            << c.what;
    }
    // At the limits the entries are read.
    nygen::ClassPlan plan = nytest::Class(1, "A", 1);
    plan.securities[0].names = {{25, "short", std::string(jddata::MaxTextLength - 1, 'x')}};
    plan.securities[0].names.resize(jddata::MaxNameEntries);
    plan.securities[0].second_list.resize(jddata::MaxSecondListEntries);
    const auto& classes = Load(nygen::ClassFileBytes({plan}));
    EXPECT_EQ(classes[0].securities[0].names[0].long_name.size(), jddata::MaxTextLength - 1);
    EXPECT_EQ(classes[0].securities[0].second_list.size(), jddata::MaxSecondListEntries);
}

TEST(NyClassStorage, ReadsSlotsOneByOneAndSeeksBackToThem)
{
    testsupport::TempDir dir("nyclass");
    std::vector<nygen::ClassPlan> plans = {nytest::Class(1, "A"), nytest::Class(0, ""),
                                           nytest::Class(3, "C")};
    plans[1].magic = 0;
    jddata::ClassStorage storage(nytest::WriteClassFile(dir, plans));
    ASSERT_TRUE(storage.IsOpen());
    EXPECT_EQ(storage.Version(), 15u);
    EXPECT_EQ(storage.Count(), 3u);
    jddata::STORE_CLASS_DESC record;
    ASSERT_TRUE(storage.ReadNext(record));
    std::vector<SECURITY_DESC> securities;
    storage.ReadSecurities(record, securities);
    EXPECT_EQ(securities.size(), 1u);
    storage.Seek(storage.Index());
    EXPECT_FALSE(storage.ReadNext(record)); // the empty slot
    EXPECT_EQ(storage.Index(), 2u);
    ASSERT_TRUE(storage.ReadNext(record));
    EXPECT_STREQ(record.class_code(), "C");
    EXPECT_FALSE(storage.ReadNext(record)); // past the last slot
    storage.Seek(0);
    ASSERT_TRUE(storage.ReadNext(record));
    EXPECT_STREQ(record.class_code(), "A");
}

// Every member of the entry that the layout reads, and the one it does not, compared one by one.
void ExpectSameEntries(const std::vector<SECURITY_DESC>& got, const std::vector<SECURITY_DESC>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i)
    {
        SCOPED_TRACE("entry " + std::to_string(i));
        const SECURITY_DESC& g = got[i];
        const SECURITY_DESC& w = want[i];
#define NY_SAME_NUMBER(member) EXPECT_EQ(g.member, w.member) << #member;
#define NY_SAME_F64(member) EXPECT_EQ(std::memcmp(&g.member, &w.member, sizeof g.member), 0) << #member;
#define NY_SAME_TEXT(member) EXPECT_EQ(std::memcmp(g.member, w.member, sizeof g.member), 0) << #member;
#define NY_SAME_NAMES(member)                                                                                \
    ASSERT_EQ(g.member.size(), w.member.size());                                                             \
    for (std::size_t n = 0; n < g.member.size(); ++n)                                                        \
    {                                                                                                        \
        EXPECT_EQ(g.member[n].lang, w.member[n].lang);                                                       \
        EXPECT_EQ(g.member[n].short_name, w.member[n].short_name);                                           \
        EXPECT_EQ(g.member[n].long_name, w.member[n].long_name);                                             \
    }
#define NY_SAME_LIST(member)                                                                                 \
    ASSERT_EQ(g.member.size(), w.member.size());                                                             \
    for (std::size_t n = 0; n < g.member.size(); ++n)                                                        \
    {                                                                                                        \
        EXPECT_STREQ(g.member[n].code1, w.member[n].code1);                                                  \
        EXPECT_STREQ(g.member[n].code2, w.member[n].code2);                                                  \
        EXPECT_STREQ(g.member[n].code3, w.member[n].code3);                                                  \
        EXPECT_EQ(g.member[n].value64, w.member[n].value64);                                                 \
        EXPECT_EQ(g.member[n].value16, w.member[n].value16);                                                 \
        EXPECT_EQ(g.member[n].value32, w.member[n].value32);                                                 \
    }
#define NY_SAME_U8 NY_SAME_NUMBER
#define NY_SAME_U16 NY_SAME_NUMBER
#define NY_SAME_I16 NY_SAME_NUMBER
#define NY_SAME_U32 NY_SAME_NUMBER
#define NY_SAME_I32 NY_SAME_NUMBER
#define NY_SAME_U64 NY_SAME_NUMBER
#define NY_SAME_I64 NY_SAME_NUMBER
#define NY_SAME_FIELD(kind, member) NY_SAME_##kind(member)
        NY_SECURITY_FILE_LAYOUT(NY_SAME_FIELD)
        NY_SAME_NUMBER(reserved_unread)
#undef NY_SAME_FIELD
#undef NY_SAME_NUMBER
#undef NY_SAME_F64
#undef NY_SAME_TEXT
#undef NY_SAME_NAMES
#undef NY_SAME_LIST
#undef NY_SAME_U8
#undef NY_SAME_U16
#undef NY_SAME_I16
#undef NY_SAME_U32
#undef NY_SAME_I32
#undef NY_SAME_U64
#undef NY_SAME_I64
    }
}

// Securities of every shape a block holds: names of no, short and long texts, texts without a zero end,
// second lists, extreme numbers; a seed varies them from one file to the next.
std::vector<SECURITY_DESC> VariedSecurities(std::size_t count, int seed)
{
    std::vector<SECURITY_DESC> securities;
    for (std::size_t i = 0; i < count; ++i)
    {
        const std::size_t k = i + static_cast<std::size_t>(seed);
        SECURITY_DESC s = nytest::Security(static_cast<uint32_t>(i + 1), ("S" + std::to_string(k)).c_str());
        nytest::SetField(s.ISIN, k % 3 == 0 ? "" : "RU000A0JX0J2");
        nytest::SetField(s.reg_number, std::string(k % 31, 'r').c_str());
        switch (k % 5)
        {
        case 0:
            break;
        case 1:
            s.names = {{25, "", ""}};
            break;
        case 2:
            s.names = {{25, "short", "a long name well past the short-string room " + std::to_string(k)}};
            break;
        case 3:
            s.names = {{25, "ru", "ru long"}, {9, "en", ""}, {7, std::string(40, 'x'), "z"}};
            break;
        default:
            s.names = {{9, "en", "en long"}};
            break;
        }
        if (k % 7 == 0)
            s.second_list.resize(k % 3 + 1);
        for (std::size_t n = 0; n < s.second_list.size(); ++n)
        {
            nytest::SetField(s.second_list[n].code1, "C1");
            s.second_list[n].value64 = ~uint64_t{0} - n;
            s.second_list[n].value32 = static_cast<uint32_t>(k);
        }
        s.face_value = k % 2 == 0 ? -0.0 : 1e300;
        s.option_strike = k % 2 == 0 ? INT64_MIN : INT64_MAX;
        s.accruedIntScale = static_cast<int16_t>(-static_cast<int>(k % 9));
        s.reserved_after_scale = static_cast<int32_t>(k);
        s.reserved_last = static_cast<uint8_t>(k);
        nytest::SetField(s.benchmark, k % 2 == 0 ? "B" : "");
        nytest::SetField(s.tickSizeTableId, std::string(k % 65, 't').c_str());
        securities.push_back(std::move(s));
    }
    return securities;
}

// The entries read in place from the read window are those the field-by-field reads give, whatever the
// list held before (a reload over the entries of another file) and for entries that cross the window's
// end (a block of more than one window).
TEST(NyClassStorage, WindowReadsLeaveTheEntriesTheFieldReadsLeave)
{
    testsupport::TempDir dir("nyclass");
    std::vector<std::string> files;
    for (int seed = 0; seed < 2; ++seed)
    {
        nygen::ClassPlan plan = nytest::Class(1, "A", 0);
        plan.securities = VariedSecurities(seed == 0 ? 2600 : 2400, seed * 3 + 1);
        // A text without its zero end: all its stored bytes are the text.
        std::string bytes = nygen::ClassFileBytes({plan});
        const std::string stored = std::string("ru long", 7) + '\0';
        const std::size_t at = bytes.find(stored);
        ASSERT_NE(at, std::string::npos);
        bytes[at + 7] = 'X';
        files.push_back(testsupport::WriteFile(dir / ("class" + std::to_string(seed) + ".ny"), bytes));
    }
    ASSERT_GT(std::filesystem::file_size(files[0]), 1u << 20) << "the block spans more than one window";

    const auto read = [](const std::string& path, bool fromWindow, std::vector<SECURITY_DESC>& list)
    {
        jddata::ClassStorage storage(path);
        ASSERT_TRUE(storage.IsOpen());
        storage.SetWindowReads(fromWindow);
        jddata::STORE_CLASS_DESC record;
        ASSERT_TRUE(storage.ReadNext(record));
        ASSERT_TRUE(storage.ReadSecurities(record, list));
    };
    for (const auto& [first, second] : {std::pair{0, 1}, std::pair{1, 0}})
    {
        SCOPED_TRACE("file " + std::to_string(second) + " over file " + std::to_string(first));
        std::vector<SECURITY_DESC> inPlace;
        std::vector<SECURITY_DESC> byFields;
        read(files[first], true, inPlace);
        read(files[first], false, byFields);
        ExpectSameEntries(inPlace, byFields);
        read(files[second], true, inPlace);
        std::vector<SECURITY_DESC> fresh;
        read(files[second], false, fresh);
        ExpectSameEntries(inPlace, fresh);
        ASSERT_FALSE(HasFailure());
    }
    std::vector<SECURITY_DESC> fresh;
    read(files[1], false, fresh);
    EXPECT_EQ(fresh[4].names[0].long_name, "ru longX");
    EXPECT_EQ(fresh[3].names[0].short_name, "short");
}

// A block whose last entry the file cuts at any byte (in a fixed field, a count, a name or the second
// list) is read from the read window as by the field reads: the same format error, or, for a cut in
// what follows the entries, the same entries.
TEST(NyClassStorage, AnEntryCutAtAnyByteIsReadFromTheWindowAsByTheFieldReads)
{
    testsupport::TempDir dir("nyclass");
    nygen::ClassPlan plan = nytest::Class(1, "A", 0);
    // Two long entries before the last one: a cut anywhere in it leaves room for the block's count. The
    // storage reads each entry from the window when the window holds its fixed fields, and checks what
    // is left after each counted part.
    for (uint32_t id = 1; id <= 2; ++id)
    {
        SECURITY_DESC s = nytest::Security(id, ("LONG" + std::to_string(id)).c_str());
        s.names = {{25, "ru", std::string(1200, 'r')}};
        plan.securities.push_back(s);
    }
    SECURITY_DESC last = nytest::Security(3, "LASTSEC");
    nytest::SetField(last.ISIN, "RU000A0JX0J2");
    // Names and a second list longer than the fixed fields: a cut after either leaves the bytes those
    // fields take before it.
    last.names = {{25, "ru short", std::string(600, 'l')}, {9, "en", ""}};
    last.second_list.resize(12);
    nytest::SetField(last.second_list[1].code3, "C3");
    last.face_value = -1.5;
    last.accruedint = INT64_MIN;
    nytest::SetField(last.benchmark, "BMEND");
    plan.securities.push_back(last);
    const std::string bytes = nygen::ClassFileBytes({plan});
    const std::size_t start = bytes.find("LASTSEC");
    const std::size_t end = bytes.find("BMEND");
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);

    // The entries read, or the text raised. The storage reads the whole file first: its read window,
    // which it keeps from one file to the next, then holds the bytes the cut file lacks, and a read past
    // the cut finds an entry there instead of a damaged one.
    const std::string whole = testsupport::WriteFile(dir / "whole.ny", bytes);
    const auto read = [&](const std::string& path, bool fromWindow, std::vector<SECURITY_DESC>& list)
    {
        try
        {
            jddata::ClassStorage storage;
            storage.SetWindowReads(fromWindow);
            jddata::STORE_CLASS_DESC record;
            std::vector<SECURITY_DESC> first;
            if (!storage.Open(whole) || !storage.ReadNext(record) || !storage.ReadSecurities(record, first))
                return std::string("the whole file is not read");
            if (!storage.Open(path) || !storage.ReadNext(record))
                return std::string("no slot");
            return std::string(storage.ReadSecurities(record, list) ? "read" : "no block");
        }
        catch (const std::exception& e)
        {
            return std::string(e.what());
        }
    };
    for (std::size_t cut = start - 4; cut <= std::min(bytes.size(), end + sizeof last.benchmark + 2); ++cut)
    {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        const std::string path = testsupport::WriteFile(dir / "cut.ny", bytes.substr(0, cut));
        std::vector<SECURITY_DESC> inPlace;
        std::vector<SECURITY_DESC> byFields;
        const std::string windowOutcome = read(path, true, inPlace);
        ASSERT_EQ(windowOutcome, read(path, false, byFields));
        ExpectSameEntries(inPlace, byFields);
        ASSERT_FALSE(HasFailure());
    }
}

} // namespace
