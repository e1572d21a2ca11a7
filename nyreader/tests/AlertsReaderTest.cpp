// The alerts walk through the loaded library: the fields of each alert, the records of a storage without
// any, a missing record head, malformed records, a file changed between walks or shortened during one,
// and a file that is missing or never written by the walk; and the walk's debug line of a storage whose
// magic words differ.

#include "AlertsReader.h"
#include "LoadedReader.h"
#include "NyFixtures.h"
#include "RuntimeLogCapture.h"
#include "nygen/AlertFile.h"
#include "nyreader/NyReader.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using nytest::LittleEndian;
using nytest::Patch;

// What the callback saw of each alert.
struct Seen
{
    unsigned sendType;
    std::string firm, client, dataId, body, classCode;
    uint32_t type, perms, permsEx, permsEx2, flags;
    bool dataIdNull;
    uint64_t bodySize;
    std::vector<uint32_t> users;
    bool usersNull;
};

std::vector<Seen> g_alerts;
int32_t g_answer = 1;
// What happens after each alert is seen (the server changing the file, say).
std::function<void()> g_afterAlert;

int32_t OnAlert(const void* record)
{
    const auto* alert = static_cast<const sAlertDesc*>(record);
    Seen seen;
    seen.sendType = get_sAlertDesc_send_type(alert);
    seen.firm = get_sAlertDesc_firm_id(alert);
    seen.client = get_sAlertDesc_client_code(alert);
    seen.type = get_sAlertDesc_type(alert);
    seen.perms = get_sAlertDesc_perms(alert);
    seen.permsEx = get_sAlertDesc_perms_ex(alert);
    seen.permsEx2 = get_sAlertDesc_perms_ex2(alert);
    seen.flags = get_sAlertDesc_flags(alert);
    const uint8_t* dataId = get_sAlertDesc_data_id_ptr(alert);
    seen.dataIdNull = dataId == nullptr;
    seen.dataId.assign(reinterpret_cast<const char*>(dataId),
                       dataId ? get_sAlertDesc_data_id_size(alert) : 0);
    seen.bodySize = get_sAlertDesc_body_size(alert);
    seen.body.assign(reinterpret_cast<const char*>(get_sAlertDesc_body_ptr(alert)), seen.bodySize);
    const char* code = get_sAlertDesc_class_code(alert);
    seen.classCode = code ? code : "(none)";
    const uint32_t* users = get_sAlertDesc_user_id_ptr(alert);
    seen.usersNull = users == nullptr;
    seen.users.assign(users, users + (users ? get_sAlertDesc_user_id_size(alert) : 0));
    g_alerts.push_back(seen);
    if (g_afterAlert)
        g_afterAlert();
    return g_answer;
}

// Word positions of the generator's layout: header, top block, one second-level block, then records.
constexpr uint64_t SecondLevelWord = 100 + 16384;

uint64_t WordAt(const std::string& bytes, uint64_t word)
{
    uint64_t value = 0;
    std::memcpy(&value, bytes.data() + 8 * word, sizeof value);
    return value;
}

void SetWord(std::string& bytes, uint64_t word, uint64_t value)
{
    Patch(bytes, 8 * word, LittleEndian(value));
}

nygen::AlertPlan Alert(const std::string& firm)
{
    nygen::AlertPlan alert;
    alert.firm_id = firm;
    return alert;
}

class NyAlertsApi : public testing::Test
{
protected:
    void SetUp() override
    {
        g_alerts.clear();
        g_answer = 1;
        g_afterAlert = nullptr;
        ASSERT_EQ(NY_FN(reader, init_nyreader_classes_file)(
                      nytest::WriteClassFile(reader.Dir(), {nytest::Class(1, "A")}).c_str()),
                  1)
            << reader.Error();
    }
    std::string Path() const { return reader.Dir() / "alert.ny"; }
    void Write(const std::string& bytes) const { reader.Dir().Write("alert.ny", bytes); }
    int Init() const
    {
        return NY_FN(reader, init_nyreader_alerts)(
            reader.Settings({{"alerts", reader.Sub() + "/alert.ny"}}).c_str(), "Export");
    }
    // In a thread of its own: the library's debug line of a storage with other magic words makes the
    // thread's log records, which go with the thread, so that the library can be unloaded after the test.
    int Walk() const
    {
        int answer = 0;
        std::thread([&] { answer = NY_FN(reader, for_each_alert)(OnAlert); }).join();
        return answer;
    }

    nytest::LoadedReader reader;
};

TEST_F(NyAlertsApi, EachAlertIsHandedOutWithItsFields)
{
    nygen::AlertPlan full = Alert("FIRM1");
    full.send_type = 3;
    full.client_code = "CLIENT";
    full.type = 1401;
    full.perms = 1;
    full.perms_ex = 2;
    full.perms_ex2 = 3;
    full.flags = 0x1234567800000009ull;
    full.data_id = std::string("id\0x", 4);
    full.body = "BODY";
    full.class_codes = {"TQBR", "SPBFUT"};
    full.user_ids = {7, 8, 9};
    nygen::AlertPlan bare = Alert("FIRM2");
    bare.send_type = 9;
    Write(nygen::AlertFileBytes({full, bare}));
    ASSERT_EQ(Init(), 1) << reader.Error();
    ASSERT_EQ(Walk(), 1) << reader.Error();
    ASSERT_EQ(g_alerts.size(), 2u);

    const Seen& a = g_alerts[0];
    EXPECT_EQ(a.sendType, 3u);
    EXPECT_EQ(a.firm, "FIRM1");
    EXPECT_EQ(a.client, "CLIENT");
    EXPECT_EQ((std::vector<uint32_t>{a.type, a.perms, a.permsEx, a.permsEx2, a.flags}),
              (std::vector<uint32_t>{1401, 1, 2, 3, 9}));
    EXPECT_EQ(a.dataId, std::string("id\0x", 4));
    EXPECT_EQ(a.body, "BODY");
    EXPECT_EQ(a.classCode, "TQBR");
    EXPECT_EQ(a.users, (std::vector<uint32_t>{7, 8, 9}));

    // A send type beyond 6 is handed out as 7; empty lists give null pointers, an empty body an empty text.
    const Seen& b = g_alerts[1];
    EXPECT_EQ(b.sendType, 7u);
    EXPECT_TRUE(b.dataIdNull);
    EXPECT_EQ(b.dataId, "");
    EXPECT_EQ(b.bodySize, 0u);
    EXPECT_EQ(b.body, "");
    EXPECT_EQ(b.classCode, "(none)");
    EXPECT_TRUE(b.usersNull);
}

TEST_F(NyAlertsApi, TextFieldsAndTheBodySizeStayWithinWhatTheRecordHolds)
{
    nygen::AlertPlan alert = Alert("F");
    alert.body = "ABC";
    alert.body_size = 4096; // more than the three bytes stored
    alert.class_codes = {"X"};
    std::string bytes = nygen::AlertFileBytes({alert});
    // Fill firm_id and the class code to their last byte, without a terminating zero.
    const uint64_t body = WordAt(bytes, WordAt(bytes, SecondLevelWord));
    Patch(bytes, 8 * body + 13, std::string(13, 'F'));
    const std::size_t classCode = 8 * body + 63 + 8 + 2 + 8 + 3 + 8 + 16 + 8 + 8;
    Patch(bytes, classCode, std::string(13, 'C'));
    Write(bytes);
    ASSERT_EQ(Init(), 1) << reader.Error();
    ASSERT_EQ(Walk(), 1) << reader.Error();
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0].firm, std::string(12, 'F'));
    EXPECT_EQ(g_alerts[0].classCode, std::string(12, 'C'));
    EXPECT_EQ(g_alerts[0].bodySize, 3u);
    EXPECT_EQ(g_alerts[0].body, "ABC");
}

TEST_F(NyAlertsApi, AStorageWithoutRecordsIsAWalkWithoutCalls)
{
    std::string wrongMagic = nygen::AlertFileBytes({Alert("F")});
    SetWord(wrongMagic, 1, 777);
    const struct
    {
        const char* what;
        std::string bytes;
    } cases[] = {
        {"no records", nygen::AlertFileBytes({})},
        {"an empty file", ""},
        {"other magic words", wrongMagic},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Write(c.bytes);
        ASSERT_EQ(Init(), 1) << reader.Error();
        EXPECT_EQ(Walk(), 1) << reader.Error();
        EXPECT_TRUE(g_alerts.empty());
        EXPECT_EQ(reader.Dir().Read("alert.ny"), c.bytes);
    }
}

TEST_F(NyAlertsApi, AMissingRecordHeadFailsTheWalkAfterTheRecordsBefore)
{
    std::string bytes = nygen::AlertFileBytes({Alert("F0"), Alert("F1"), Alert("F2")});
    SetWord(bytes, SecondLevelWord + 1, 0);
    Write(bytes);
    ASSERT_EQ(Init(), 1) << reader.Error();
    EXPECT_EQ(Walk(), 0);
    EXPECT_EQ(reader.Error(), "libv::storage::Array::getPos:recNo<1>");
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(g_alerts[0].firm, "F0");
    // The walk only reads the server's file.
    EXPECT_EQ(reader.Dir().Read("alert.ny"), bytes);
}

TEST_F(NyAlertsApi, MalformedRecordsFailTheWalkWithTheFileNamed)
{
    const std::string good = nygen::AlertFileBytes({Alert("F0"), Alert("F1")});
    const uint64_t head1 = WordAt(good, SecondLevelWord + 1);
    const uint64_t huge = uint64_t{1} << 60;
    const struct
    {
        const char* what;
        uint64_t word;
        uint64_t value;
        std::size_t handedOut;
        std::string error;
    } cases[] = {
        {"a data id longer than the file", 0, 0, 1, "recNo<1>"},
        {"a body position past the end", head1, huge, 1, "recNo<1>"},
        {"a second-level block past the end", 100, huge, 0, "recNo<0>"},
        {"a directory past the end", 3, huge, 0, "recNo<0>"},
        {"no directory", 3, 0, 0, "libv::storage::Array::getPos:recNo<0>"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::string bytes = good;
        if (c.word == 0)
            Patch(bytes, 8 * (head1 + 1) + 63, LittleEndian(huge));
        else
            SetWord(bytes, c.word, c.value);
        Write(bytes);
        g_alerts.clear();
        ASSERT_EQ(Init(), 1) << reader.Error();
        EXPECT_EQ(Walk(), 0);
        EXPECT_EQ(g_alerts.size(), c.handedOut);
        const std::string error = reader.Error();
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
        if (c.error.rfind("libv::", 0) != 0)
        {
            EXPECT_EQ(error, "alerts file " + Path() + " has invalid record format:" + c.error);
        }
        EXPECT_EQ(reader.Dir().Read("alert.ny"), bytes);
    }
}

TEST_F(NyAlertsApi, EachWalkReadsTheFileAnewAndTheAnswerTwoEndsItWithSuccess)
{
    Write(nygen::AlertFileBytes({Alert("OLD")}));
    ASSERT_EQ(Init(), 1) << reader.Error();
    ASSERT_EQ(Walk(), 1);
    Write(nygen::AlertFileBytes({Alert("NEW1"), Alert("NEW2"), Alert("NEW3")}));
    g_answer = 2;
    EXPECT_EQ(Walk(), 1);
    ASSERT_EQ(g_alerts.size(), 2u);
    EXPECT_EQ(g_alerts[1].firm, "NEW1");
    g_answer = 0;
    EXPECT_EQ(Walk(), 0);
    EXPECT_EQ(g_alerts.size(), 3u);
}

// The server shortens the file during a walk, after the first record: the walk fails at the next one
// naming the file, the process lives on, and the next walk reads what is left.
TEST_F(NyAlertsApi, AFileShortenedDuringTheWalkFailsItNamingTheFile)
{
    Write(nygen::AlertFileBytes({Alert("F0"), Alert("F1"), Alert("F2")}));
    ASSERT_EQ(Init(), 1) << reader.Error();
    const uint64_t recordsAt = 8 * (SecondLevelWord + 16384);
    g_afterAlert = [&]
    {
        std::filesystem::resize_file(Path(), recordsAt);
        g_afterAlert = nullptr;
    };
    EXPECT_EQ(Walk(), 0);
    EXPECT_EQ(reader.Error(), "alerts file " + Path() + " has invalid record format:recNo<1>");
    ASSERT_EQ(g_alerts.size(), 1u);
    EXPECT_EQ(Walk(), 0);
    EXPECT_EQ(reader.Error(), "alerts file " + Path() + " has invalid record format:recNo<0>");
    EXPECT_EQ(std::filesystem::file_size(Path()), recordsAt);
}

// A missing file is named at the init; at the walk it holds no records (answer 1) and is never created.
// Before any init the walk has no file to open: the storage's open error.
TEST_F(NyAlertsApi, AMissingFileIsNamedAtTheInitReadsEmptyAtTheWalkAndIsNeverCreated)
{
    EXPECT_EQ(Walk(), 0);
    EXPECT_EQ(reader.Error().rfind("MappableStorageFile open CreateFile:name()<>error.message().c_str()<", 0),
              0u)
        << reader.Error();
    EXPECT_EQ(Init(), 0);
    EXPECT_EQ(reader.Error(), "alerts file " + Path() + " can not be opened");
    Write(nygen::AlertFileBytes({Alert("F")}));
    ASSERT_EQ(Init(), 1) << reader.Error();
    std::filesystem::remove(Path());
    EXPECT_EQ(Walk(), 1) << reader.Error();
    EXPECT_TRUE(g_alerts.empty());
    EXPECT_FALSE(std::filesystem::exists(Path()));
}

// The walk's own code in the program, whose debug lines are observed: a storage whose magic words differ
// is named by its words and holds no records; the storage's own words and an empty file write no line.
TEST(AlertsWalk, AStorageWhoseMagicWordsDifferIsNamedInTheDebugLog)
{
    const testsupport::TempDir dir("alertswalk");
    std::string other = nygen::AlertFileBytes({Alert("F")});
    SetWord(other, 0, static_cast<uint64_t>(-5));
    SetWord(other, 1, 777);
    const struct
    {
        const char* what;
        std::string bytes;
        std::vector<std::string> lines;
    } cases[] = {
        {"other magic words", other, {"storage::aux::initFile wrongMagic:m[0]<-5>m[1]<777>"}},
        {"the storage's own", nygen::AlertFileBytes({Alert("F")}), {}},
        {"an empty file", "", {}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        g_alerts.clear();
        g_answer = 1;
        g_afterAlert = nullptr;
        const std::string path = dir.Write("alert.ny", c.bytes);
        nyreader::AlertsReader alerts;
        alerts.Init(dir.Write("settings.ini", "[Export]\nalerts=" + path + "\n"), "Export");
        nytest::ClearLines();
        EXPECT_EQ(alerts.Walk(OnAlert), 1);
        EXPECT_EQ(nytest::TextsOf("devent"), c.lines);
        EXPECT_EQ(g_alerts.size(), c.lines.empty() && !c.bytes.empty() ? 1u : 0u);
        EXPECT_EQ(dir.Read("alert.ny"), c.bytes);
    }
}

} // namespace
