// The futures-limits and futures-positions files: their inits and walks, the callback answers, the
// record fields through the accessors.

#include "FuturesFiles.h"
#include "ClassRecords.h"
#include "NyFixtures.h"
#include "nygen/FuturesFiles.h"
#include "nyreader/NyReaderRecords.h"
#include "testsupport/IniText.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <concepts>
#include <cstring>
#include <string>
#include <variant>
#include <vector>

namespace
{
using nytest::RaisedBy;

// The walk's callback receives only the record, so what it saw and what it should answer travel
// through these file-level variables. SetUp resets them.
int g_calls = 0;
// What OnLimit returns to the walk: 1 asks for the next record, 2 ends the walk with result 1, and
// the other values tried here, 0 and 7, end it with result 0.
int32_t g_futuresAnswer = 1;
std::vector<std::string> g_firms;

// Reads the record as an sFutLimit, so it suits walks of the limits file only. The one test that
// passes it to the positions reader expects the open to fail before a record arrives.
int32_t OnLimit(const void* record)
{
    ++g_calls;
    // Stored as a std::string, which copies the text: the walk's view of the record does not
    // outlive the walk.
    g_firms.push_back(get_sFutLimit_firmid(static_cast<const sFutLimit*>(record)));
    return g_futuresAnswer;
}

class NyFuturesFiles : public testing::Test
{
protected:
    // Besides running before each test, this is called inside the loops to start a case from zero.
    // It touches only the callback's variables, so a reader keeps the path its last Init gave it.
    void SetUp() override
    {
        g_calls = 0;
        g_futuresAnswer = 1;
        g_firms.clear();
    }
    // An init of the file through settings naming it.
    void Init(nyreader::FuturesFile& file, const char* key, const std::string& value)
    {
        // Each call rewrites the same gate.ini. The section written here and the one passed to
        // Init below must stay the same name, or the key would not be found.
        const std::string ini = testsupport::WriteFile(
            dir / "gate.ini", testsupport::IniText().Section("Export").Key(key, value).Text());
        file.Init(ini, "Export");
    }
    // Sets the firm only, since that is the one field OnLimit records; the rest keep the plan's
    // defaults.
    nygen::FutLimitPlan Limit(const std::string& firm)
    {
        nygen::FutLimitPlan limit;
        limit.firmid = firm;
        return limit;
    }

    testsupport::TempDir dir{"nyfutures"};
    // The kind given here decides the name in the reader's error text, "flimits" or "fclipos".
    nyreader::FuturesFile limits{nyreader::FutLimitsFile};
    nyreader::FuturesFile positions{nyreader::FutPositionsFile};
};

TEST_F(NyFuturesFiles, AWalkHandsOutEveryWholeRecord)
{
    struct Case
    {
        std::string bytes;
        int result, calls;
    };
    const std::string three = nygen::FutLimitsBytes({Limit("F1"), Limit("F2"), Limit("F3")});
    // An empty file is a successful walk without calls. 100 bytes after three whole records are
    // ignored, leaving 3 calls, and 215 bytes alone are less than one record, so there is no call
    // and the result is still 1.
    const Case cases[] = {
        {"", 1, 0}, {three, 1, 3}, {three + std::string(100, 'x'), 1, 3}, {std::string(215, 'x'), 1, 0}};
    const std::string path = dir / "flimit.ny";
    for (const Case& c : cases)
    {
        testsupport::WriteFile(path, c.bytes);
        Init(limits, "flimits", path);
        // Without this reset the counts would add up over the cases: the third would see 6 calls
        // instead of 3.
        SetUp();
        EXPECT_EQ(limits.Walk(OnLimit), c.result) << c.bytes.size();
        EXPECT_EQ(g_calls, c.calls) << c.bytes.size();
    }
}

TEST_F(NyFuturesFiles, TheCallbackAnswerEndsTheWalk)
{
    // Two records, so that a single call proves the walk stopped early and did not just run out of
    // file.
    testsupport::WriteFile(dir / "flimit.ny", nygen::FutLimitsBytes({Limit("F1"), Limit("F2")}));
    Init(limits, "flimits", dir / "flimit.ny");
    for (const auto& [answer, result] : std::vector<std::pair<int32_t, int>>{{2, 1}, {0, 0}, {7, 0}})
    {
        // Must come before the assignment below, because it puts the answer back to 1.
        SetUp();
        g_futuresAnswer = answer;
        EXPECT_EQ(limits.Walk(OnLimit), result) << answer;
        EXPECT_EQ(g_calls, 1) << answer;
    }
}

// One Init serves all three walks, and nothing is reset between them, so g_firms gathers 1 + 1 + 2
// names in walk order. The last two appear only if the third walk reads the rewritten file.
TEST_F(NyFuturesFiles, EachWalkReadsTheFileAnew)
{
    const std::string path = dir / "flimit.ny";
    testsupport::WriteFile(path, nygen::FutLimitsBytes({Limit("OLD")}));
    Init(limits, "flimits", path);
    EXPECT_EQ(limits.Walk(OnLimit), 1);
    EXPECT_EQ(limits.Walk(OnLimit), 1);
    testsupport::WriteFile(path, nygen::FutLimitsBytes({Limit("NEW1"), Limit("NEW2")}));
    EXPECT_EQ(limits.Walk(OnLimit), 1);
    EXPECT_EQ(g_firms, (std::vector<std::string>{"OLD", "OLD", "NEW1", "NEW2"}));
}

TEST_F(NyFuturesFiles, AFileThatDoesNotOpenIsNamedByItsKind)
{
    const std::string missing = dir / "fclipos.ny";
    // Init already tries the file and raises when it cannot be opened.
    EXPECT_EQ(RaisedBy([&] { Init(positions, "fclipos", missing); }),
              "fclipos file " + missing + " can not be opened");
    // The path is kept although Init raised, which is why the walk below names the same file.
    EXPECT_EQ(positions.Path(), missing);
    EXPECT_EQ(RaisedBy([&] { positions.Walk(OnLimit); }), "fclipos file " + missing + " can not be opened");
    // Before any init the walk opens the empty path.
    EXPECT_EQ(RaisedBy([&] { limits.Walk(OnLimit); }), "flimits file  can not be opened");
}

nygen::FutLimitPlan FullLimit()
{
    nygen::FutLimitPlan l;
    l.firmid = "FIRM01";
    l.trdaccid = "ACC01";
    l.currcode = "SUR";
    l.limit_type = 3;
    // Raised by 1 before each store, so the 17 fields get 2.5, 3.5 and so on up to 18.5. No two
    // are equal, so an accessor reading a neighbour's offset is caught, and the values are exact
    // in binary, so they can be compared with ==.
    double v = 1.5;
    for (double* field :
         {&l.liquidity_coeff, &l.cbp_prev_limit, &l.cbplimit, &l.cbplused, &l.cbplplanned, &l.varmargin,
          &l.accruedint, &l.kgo, &l.cbplused_for_orders, &l.cbplused_for_positions, &l.options_premium,
          &l.net_options_value, &l.ts_comission, &l.real_varmargin, &l.go_planned, &l.go_without_orders,
          &l.indicative_varmargin})
        *field = (v += 1.0);
    l.risk_level = -7;
    return l;
}

nygen::FutPositionPlan FullPosition()
{
    nygen::FutPositionPlan p;
    p.firmid = "FIRM01";
    p.trdaccid = "ACC01";
    p.seccode = "RIH7";
    int32_t n = 0;
    for (int32_t* field : {&p.start_buy, &p.start_sell, &p.start_net, &p.today_buy, &p.today_sell,
                           &p.total_net, &p.open_buys, &p.open_sells})
        *field = ++n * 10;
    // Replaces the 30 the loop stored, so that a negative count is read back too.
    p.start_net = -5;
    // Doubled before each store: 0.5, 1, 2 and so on up to 32 for premium, all distinct and exact.
    double v = 0.25;
    for (double* field : {&p.cbplplanned, &p.varmargin, &p.avrposnprice, &p.positionvalue, &p.total_varmargin,
                          &p.real_varmargin, &p.premium})
        *field = (v *= 2);
    return p;
}

// The first record a walk handed out, copied (the walk's view of it ends with the walk).
std::array<unsigned char, std::max(sizeof(sFutLimit), sizeof(sFutPosition))> g_record;
// Set by WalkFirst before the walk, because its callback captures nothing.
std::size_t g_recordSize = 0;

// The callback answers 1, so the walk continues and a later record would overwrite g_record;
// callers therefore write a file of one record. recordSize must be the size of that file's record
// type, which also keeps the copy within g_record. A file without records returns 1 as well and
// leaves g_record unchanged.
int WalkFirst(nyreader::FuturesFile& file, std::size_t recordSize)
{
    g_recordSize = recordSize;
    return file.Walk(
        [](const void* r)
        {
            std::memcpy(g_record.data(), r, g_recordSize);
            return 1;
        });
}

// A field as written and as its accessor reads it.
using FieldValue = std::variant<std::string, int64_t, double>;
// Holding the text as a std::string makes the comparison go by content and not by pointer.
FieldValue Value(const char* text)
{
    return std::string(text);
}
FieldValue Value(double value)
{
    return value;
}
// Widens every integer type to int64_t, so a literal such as 3 and an accessor's result land in
// the same alternative; variants holding different alternatives are never equal. Without this
// overload an int would convert to double.
template <std::integral T> FieldValue Value(T count)
{
    return static_cast<int64_t>(count);
}

struct FieldCase
{
    const char* name;
    FieldValue written;
    // Takes an untyped record so that limits and positions fields fit one table and one loop; the
    // cast to the real type is inside the lambda NY_FIELD makes.
    FieldValue (*read)(const void* record);
};

// One field of the record type, read by its accessor get_<record>_<field>.
#define NY_FIELD(record, field, written)                                                                     \
    FieldCase                                                                                                \
    {                                                                                                        \
#field, Value(written),                                                                              \
            [](const void* r) { return Value(get_##record##_##field(static_cast<const record*>(r))); }       \
    }

TEST_F(NyFuturesFiles, EveryFieldReadsFromItsOffset)
{
    const nygen::FutLimitPlan l = FullLimit();
    const nygen::FutPositionPlan p = FullPosition();
    struct FileCase
    {
        const char* key;
        const char* fileName;
        std::string bytes;
        // Points at the fixture's reader, which must be the one whose kind matches key and bytes.
        nyreader::FuturesFile* file;
        std::size_t recordSize;
        std::vector<FieldCase> fields;
    };
    // Texts and the signed or special integers are repeated as literals and must match FullLimit
    // and FullPosition; the other values are taken from the plans themselves.
    const FileCase files[] = {
        {"flimits",
         "flimit.ny",
         nygen::FutLimitsBytes({l}),
         &limits,
         sizeof(sFutLimit),
         {NY_FIELD(sFutLimit, firmid, "FIRM01"),
          NY_FIELD(sFutLimit, trdaccid, "ACC01"),
          NY_FIELD(sFutLimit, currcode, "SUR"),
          NY_FIELD(sFutLimit, limit_type, 3),
          NY_FIELD(sFutLimit, risk_level, -7),
          NY_FIELD(sFutLimit, liquidity_coeff, l.liquidity_coeff),
          NY_FIELD(sFutLimit, cbp_prev_limit, l.cbp_prev_limit),
          NY_FIELD(sFutLimit, cbplimit, l.cbplimit),
          NY_FIELD(sFutLimit, cbplused, l.cbplused),
          NY_FIELD(sFutLimit, cbplplanned, l.cbplplanned),
          NY_FIELD(sFutLimit, varmargin, l.varmargin),
          NY_FIELD(sFutLimit, accruedint, l.accruedint),
          NY_FIELD(sFutLimit, kgo, l.kgo),
          NY_FIELD(sFutLimit, cbplused_for_orders, l.cbplused_for_orders),
          NY_FIELD(sFutLimit, cbplused_for_positions, l.cbplused_for_positions),
          NY_FIELD(sFutLimit, options_premium, l.options_premium),
          NY_FIELD(sFutLimit, net_options_value, l.net_options_value),
          NY_FIELD(sFutLimit, ts_comission, l.ts_comission),
          NY_FIELD(sFutLimit, real_varmargin, l.real_varmargin),
          NY_FIELD(sFutLimit, go_planned, l.go_planned),
          NY_FIELD(sFutLimit, go_without_orders, l.go_without_orders),
          NY_FIELD(sFutLimit, indicative_varmargin, l.indicative_varmargin)}},
        {"fclipos",
         "fclipos.ny",
         nygen::FutPositionsBytes({p}),
         &positions,
         sizeof(sFutPosition),
         {NY_FIELD(sFutPosition, firmid, "FIRM01"), NY_FIELD(sFutPosition, trdaccid, "ACC01"),
          NY_FIELD(sFutPosition, seccode, "RIH7"), NY_FIELD(sFutPosition, start_net, -5),
          NY_FIELD(sFutPosition, start_buy, p.start_buy), NY_FIELD(sFutPosition, start_sell, p.start_sell),
          NY_FIELD(sFutPosition, today_buy, p.today_buy), NY_FIELD(sFutPosition, today_sell, p.today_sell),
          NY_FIELD(sFutPosition, total_net, p.total_net), NY_FIELD(sFutPosition, open_buys, p.open_buys),
          NY_FIELD(sFutPosition, open_sells, p.open_sells),
          NY_FIELD(sFutPosition, cbplplanned, p.cbplplanned), NY_FIELD(sFutPosition, varmargin, p.varmargin),
          NY_FIELD(sFutPosition, avrposnprice, p.avrposnprice),
          NY_FIELD(sFutPosition, positionvalue, p.positionvalue),
          NY_FIELD(sFutPosition, total_varmargin, p.total_varmargin),
          NY_FIELD(sFutPosition, real_varmargin, p.real_varmargin),
          NY_FIELD(sFutPosition, premium, p.premium)}},
    };
    for (const FileCase& f : files)
    {
        SCOPED_TRACE(f.key);
        testsupport::WriteFile(dir / f.fileName, f.bytes);
        Init(*f.file, f.key, dir / f.fileName);
        // Stops the test on a failed walk, since g_record could still hold the previous file's
        // record.
        ASSERT_EQ(WalkFirst(*f.file, f.recordSize), 1);
        for (const FieldCase& field : f.fields)
            EXPECT_EQ(field.read(g_record.data()), field.written) << field.name;
    }
}
#undef NY_FIELD

TEST_F(NyFuturesFiles, TextFieldsWithoutTheirZeroEndInsideTheField)
{
    std::string bytes = nygen::FutPositionsBytes({nygen::FutPositionPlan{}});
    // Fills the three text fields, 13, 13 and 18 bytes wide from byte 8 to byte 51, leaving no
    // zero in any of them. The replacement is also 44 bytes long, so the fields after them do not
    // move.
    bytes.replace(8, 13 + 13 + 18, std::string(44, 'T'));
    testsupport::WriteFile(dir / "fclipos.ny", bytes);
    Init(positions, "fclipos", dir / "fclipos.ny");
    ASSERT_EQ(WalkFirst(positions, sizeof(sFutPosition)), 1);
    const auto* r = reinterpret_cast<const sFutPosition*>(g_record.data());
    // Each accessor yields one character less than its field's width, 12, 12 and 17; one that
    // looked for a zero byte would run on into the next field's letters.
    EXPECT_STREQ(get_sFutPosition_firmid(r), std::string(12, 'T').c_str());
    EXPECT_STREQ(get_sFutPosition_trdaccid(r), std::string(12, 'T').c_str());
    EXPECT_STREQ(get_sFutPosition_seccode(r), std::string(17, 'T').c_str());
}

} // namespace
