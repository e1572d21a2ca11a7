// The class file read through the class storage: a golden file computed by hand from the layout, the
// errors of damaged files with their texts, and the bounds a damaged file cannot pass.

#include "ClassesReader.h"
#include "NyFixtures.h"
#include "jddata/ClassStorage.h"
#include "jddata/DescriptorLayout.h"
#include "nyreader/NyReaderRecords.h"

#include <gtest/gtest.h>

#include <cmath>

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
     "securitiesSize has invalid record format"},
    {"negative securities count",
     [](std::string& b) { Patch(b, ClassSlotOffset(0) + 3392, LittleEndian<int32_t>(-1)); },
     "securitiesSize has invalid record format"},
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

} // namespace
