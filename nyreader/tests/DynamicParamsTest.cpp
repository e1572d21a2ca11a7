// The dynamic-parameters reader through the loaded library: its inits, the walk over the change
// records of data.ny, and the copy of a security's present values in the widths of its class's
// parameters.

#include "DynamicParams.h"
#include "LoadedReader.h"
#include "NyFixtures.h"
#include "jddata/CurrentData.h"
#include "nygen/DataFile.h"
#include "nyreader/NyReader.h"
#include "platform/FileHandle.h"
#include "platform/SharedView.h"

#include "testsupport/Bounds.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace
{
// What the walk's callback saw: number, class and security code, the mask and the first values.
struct SeenChange
{
    int32_t number;
    std::string classCode, secCode;
    uint32_t secId;
    uint8_t mask0, intCount, doubleCount;
    uint32_t firstInt;
    uint64_t firstDouble;
};

std::vector<SeenChange> g_changes;
int32_t g_dynamicAnswer = 1;

template <typename T> T At(const unsigned char* bytes, std::size_t offset)
{
    T value;
    std::memcpy(&value, bytes + offset, sizeof value);
    return value;
}

int32_t OnChange(const void* record)
{
    const auto* bytes = static_cast<const unsigned char*>(record);
    g_changes.push_back({At<int32_t>(bytes, 0), reinterpret_cast<const char*>(bytes + 8),
                         reinterpret_cast<const char*>(bytes + 21), At<uint32_t>(bytes, 41), bytes[45],
                         bytes[38], bytes[39], At<uint32_t>(bytes, 61), At<uint64_t>(bytes, 573)});
    return g_dynamicAnswer;
}

// Class A (id 1): securities A1, A2 (sec_id 1, 2) and five parameters, of which index 3 is 64-bit.
// Class B (id 2): security B3 (sec_id 3).
std::vector<nygen::ClassPlan> Classes()
{
    nygen::ClassPlan a = nytest::Class(1, "A", 2);
    a.params.clear();
    for (uint16_t i = 0; i < 5; ++i)
    {
        a.params.push_back(nytest::Param(i, "p"));
        a.params.back().flags = i == 3 ? 1 : 0;
    }
    nygen::ClassPlan b = nytest::Class(2, "B", 0);
    b.securities.push_back(nytest::Security(3, "B3"));
    return {a, b};
}

nygen::ChangePlan Change(int32_t number, uint32_t classId, uint32_t secId)
{
    nygen::ChangePlan change;
    change.number = number;
    change.class_id = classId;
    change.sec_id = secId;
    change.mask = {0x01};
    change.values4 = {uint32_t(100 + number)};
    return change;
}

class NyDynamicParamsApi : public testing::Test
{
protected:
    void SetUp() override
    {
        g_changes.clear();
        g_dynamicAnswer = 1;
        nytest::WriteClassFile(reader.Dir(), Classes());
    }
    // Loads the classes (with the filter) and the data file.
    void Load(const nygen::DataFilePlan& plan, const std::string& filter = "")
    {
        reader.Dir().Write("data.ny", nygen::DataFileBytes(plan));
        const std::string ini = reader.Settings({{"classes", reader.Sub() + "/class.ny"},
                                                 {"class_filter", filter},
                                                 {"dynparams", reader.Sub() + "/data.ny"}});
        ASSERT_EQ(NY_FN(reader, init_nyreader_classes)(ini.c_str(), "Export"), 1) << reader.Error();
        ASSERT_EQ(NY_FN(reader, init_nyreader_dyn_params)(ini.c_str(), "Export"), 1) << reader.Error();
    }
    int Last(uint32_t secId, unsigned char* buffer)
    {
        SECURITY_DESC security = nytest::Security(secId, "S");
        return NY_FN(reader, get_sSecurityDesc_last_dynamic_params)(&security, buffer);
    }

    nytest::LoadedReader reader;
};

TEST_F(NyDynamicParamsApi, TheInitsNameWhatTheyCannotOpen)
{
    ASSERT_EQ(NY_FN(reader, init_nyreader_classes_file)((reader.Dir() / "class.ny").c_str()), 1)
        << reader.Error();
    const auto init = NY_FN(reader, init_nyreader_dyn_params_file);
    EXPECT_EQ(init(""), 0);
    EXPECT_EQ(reader.Error(), "provided dynparams file name is empty");
    EXPECT_EQ(init(nullptr), 0);
    EXPECT_EQ(reader.Error(), "provided dynparams file name is empty");
    EXPECT_EQ(init((reader.Sub() + "/none.ny").c_str()), 0);
    EXPECT_EQ(reader.Error(), "dynparams file " + (reader.Dir() / "none.ny") + " can not be opened");
    // A file that is there but empty (the server's reset empties it) is an empty store: no change
    // records, no security with values; the file is left as it is.
    reader.Dir().Write("empty.ny", "");
    EXPECT_EQ(init((reader.Dir() / "empty.ny").c_str()), 1) << reader.Error();
    EXPECT_EQ(NY_FN(reader, for_each_dynamic_params)(OnChange), 1) << reader.Error();
    EXPECT_TRUE(g_changes.empty());
    unsigned char buffer[1552] = {};
    EXPECT_EQ(Last(1, buffer), 0);
    EXPECT_EQ(reader.Error(), "invalid security in dynamic parameters request");
    EXPECT_EQ(reader.Dir().Read("empty.ny"), "");
    // A pipe (or any file that is not a regular one) is refused at once, named: it would hold the
    // init until a writer came.
    const std::string pipe = reader.Dir() / "pipe.ny";
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::promise<int> answer;
    std::future<int> answered = answer.get_future();
    std::thread call([&] { answer.set_value(init(pipe.c_str())); });
    const bool inTime = answered.wait_for(testsupport::EventBound) == std::future_status::ready;
    if (!inTime) // a writer lets the waiting open go on
        ::close(::open(pipe.c_str(), O_WRONLY | O_NONBLOCK));
    call.join();
    EXPECT_TRUE(inTime) << "the init waited for a writer of the pipe";
    EXPECT_EQ(answered.get(), 0);
    EXPECT_EQ(reader.Error(), "dynparams file " + pipe + " can not be opened");
}

// The server shortens, empties or replaces data.ny while the reader maps it: the call that finds it
// answers 0 with an error naming the file, and the next call opens the file again and reads it.
TEST_F(NyDynamicParamsApi, AChangedCurrentDataFileIsNamedAndReadAgainOnTheNextCall)
{
    const std::string path = reader.Dir() / "data.ny";
    // sec_id 300 has its element on the second data page of a file of 400 elements, beyond the end of
    // a file of 100.
    const auto planOf = [](int32_t value, uint32_t maxElements)
    {
        nygen::DataFilePlan plan;
        plan.maxElements = maxElements;
        for (const uint32_t secId : {1u, 300u})
        {
            nygen::ElementPlan element;
            element.sec_id = secId;
            element.class_id = 1;
            element.ints = {{0, value}};
            if (secId < maxElements)
                plan.elements.push_back(element);
        }
        return plan;
    };
    const std::string shorter = nygen::DataFileBytes(planOf(11, 100));
    const struct
    {
        const char* what;
        std::function<void()> change;
        const char* error;
    } cases[] = {
        {"a shorter file copied over it", [&] { reader.Dir().Write("data.ny", shorter); },
         "' was shortened while read: "},
        {"emptied by the server's reset", [&] { std::filesystem::resize_file(path, 0); },
         "' was shortened while read: "},
        {"renamed over by another file",
         [&]
         {
             reader.Dir().Write("data.ny.new", shorter);
             std::filesystem::rename(path + ".new", path);
         },
         "' was replaced while read: its name now names another file; it is opened again on the next call"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Load(planOf(10, 400));
        unsigned char buffer[1552] = {};
        ASSERT_EQ(Last(300, buffer), 1) << reader.Error();
        ASSERT_EQ(At<int32_t>(buffer, 16), 10);
        c.change();
        EXPECT_EQ(Last(300, buffer), 0);
        EXPECT_EQ(reader.Error().rfind("Current-data file '" + path + c.error, 0), 0u) << reader.Error();
        if (std::filesystem::file_size(path) == 0)
        {
            // Opened again, the empty file is an empty store, until the server writes it.
            EXPECT_EQ(Last(1, buffer), 0);
            EXPECT_EQ(reader.Error(), "invalid security in dynamic parameters request");
            reader.Dir().Write("data.ny", shorter);
            EXPECT_EQ(Last(1, buffer), 0);
            EXPECT_EQ(reader.Error(),
                      "Current-data file '" + path +
                          "' was written since it was opened empty; it is opened again on the next call");
        }
        ASSERT_EQ(Last(1, buffer), 1) << reader.Error();
        EXPECT_EQ(At<int32_t>(buffer, 16), 11);
        EXPECT_EQ(Last(300, buffer), 0);
        EXPECT_EQ(reader.Error(), "invalid security in dynamic parameters request");
        EXPECT_EQ(NY_FN(reader, for_each_dynamic_params)(OnChange), 1) << reader.Error();
    }
}

// The same during a walk over securities, whose reads check the file only at the walk's start: the
// read the change cuts short answers 0 naming the file, the next read opens it again, the walk goes on.
std::function<void(uint32_t)> g_beforeRead;
std::vector<std::pair<int, std::string>> g_reads;
decltype(&get_sSecurityDesc_last_dynamic_params) g_readValues = nullptr;
decltype(&get_nyreader_error) g_readError = nullptr;

int32_t ReadValuesOf(const sClassParUnitedDesc*, const sSecurityDesc* security)
{
    g_beforeRead(security->sec_id);
    unsigned char buffer[1552] = {};
    const int answer = g_readValues(security, buffer);
    g_reads.emplace_back(answer, answer == 1 ? std::to_string(At<int32_t>(buffer, 16)) : g_readError());
    return 1;
}

TEST_F(NyDynamicParamsApi, ADataFileChangedDuringAWalkIsNamedAndTheWalkReadsOn)
{
    nygen::ClassPlan a = nytest::Class(1, "A", 0);
    for (const uint32_t secId : {1u, 300u, 2u})
        a.securities.push_back(nytest::Security(secId, ("A" + std::to_string(secId)).c_str()));
    nytest::WriteClassFile(reader.Dir(), {a});
    const std::string path = reader.Dir() / "data.ny";
    const auto planOf = [](int32_t value, uint32_t maxElements)
    {
        nygen::DataFilePlan plan;
        plan.maxElements = maxElements;
        for (const uint32_t secId : {1u, 2u, 300u})
            if (secId < maxElements)
            {
                nygen::ElementPlan element;
                element.sec_id = secId;
                element.class_id = 1;
                element.ints = {{0, value + static_cast<int32_t>(secId)}};
                plan.elements.push_back(element);
            }
        return plan;
    };
    g_readValues = NY_FN(reader, get_sSecurityDesc_last_dynamic_params);
    g_readError = NY_FN(reader, get_nyreader_error);
    const struct
    {
        const char* what;
        std::function<void()> change;
    } cases[] = {
        {"emptied", [&] { std::filesystem::resize_file(path, 0); }},
        {"a shorter file copied over it",
         [&] { reader.Dir().Write("data.ny", nygen::DataFileBytes(planOf(20, 100))); }},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Load(planOf(10, 400));
        g_reads.clear();
        g_beforeRead = [&](uint32_t secId)
        {
            if (secId == 300)
                c.change();
        };
        ASSERT_EQ(NY_FN(reader, for_each_security_in_class)("A", ReadValuesOf), 1) << reader.Error();
        ASSERT_EQ(g_reads.size(), 3u);
        EXPECT_EQ(g_reads[0], std::make_pair(1, std::string("11")));
        EXPECT_EQ(g_reads[1].first, 0);
        EXPECT_EQ(g_reads[1].second.rfind("Current-data file '" + path + "' was shortened while read", 0), 0u)
            << g_reads[1].second;
        if (std::filesystem::file_size(path) == 0)
            EXPECT_EQ(g_reads[2],
                      std::make_pair(0, std::string("invalid security in dynamic parameters request")));
        else
            EXPECT_EQ(g_reads[2], std::make_pair(1, std::string("22")));
    }
    g_beforeRead = nullptr;
}

// The server cuts its file inside the page of an element that a walk over securities reads: an element
// reaching beyond the cut, whether the system shows its bytes as zeros or faults, answers 0 with the
// shortening named, never its zeros as values. An element before the cut reads its own where a page of
// the file still follows it (the proof that no cut reached it during the copy); one on the file's last
// page answers 0 with the shortening named as well.
TEST_F(NyDynamicParamsApi, AnElementPastAFileCutInsideAPageIsNamedAndNeverReadAsZeros)
{
    nygen::ClassPlan a = nytest::Class(1, "A", 0);
    nygen::DataFilePlan plan;
    plan.maxElements = 400;
    for (uint32_t secId = 99; secId <= 103; ++secId)
    {
        a.securities.push_back(nytest::Security(secId, ("A" + std::to_string(secId)).c_str()));
        nygen::ElementPlan element;
        element.sec_id = secId;
        element.class_id = 1;
        element.ints = {{0, static_cast<int32_t>(1000 + secId)}};
        plan.elements.push_back(element);
    }
    nytest::WriteClassFile(reader.Dir(), {a});
    const std::string path = reader.Dir() / "data.ny";
    const uint64_t at100 = nygen::ElementOffset(plan, 100);
    g_readValues = NY_FN(reader, get_sSecurityDesc_last_dynamic_params);
    g_readError = NY_FN(reader, get_nyreader_error);
    const struct
    {
        const char* what;
        uint64_t cut;
        uint32_t firstPast;
    } cases[] = {
        {"inside element 100's class id", at100 + 30, 100},
        {"at element 101's start", at100 + 1080, 101},
        {"inside element 101's values", at100 + 1080 + 100, 101},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Load(plan);
        g_reads.clear();
        g_beforeRead = [&](uint32_t secId)
        {
            if (secId == 100)
                std::filesystem::resize_file(path, c.cut);
        };
        ASSERT_EQ(NY_FN(reader, for_each_security_in_class)("A", ReadValuesOf), 1) << reader.Error();
        ASSERT_EQ(g_reads.size(), 5u);
        // Element 99 is read before the cut; the first one read after it that the cut reaches, or that no
        // page of the file follows, is the first one unread.
        const uint64_t page = Platform::ViewGranularity();
        uint32_t firstUnread = 100;
        while (firstUnread < c.firstPast &&
               (nygen::ElementOffset(plan, firstUnread) + TCurrentData::ElementSize + page - 1) / page *
                       page <
                   c.cut)
            ++firstUnread;
        for (uint32_t secId = 99; secId < firstUnread; ++secId)
            EXPECT_EQ(g_reads[secId - 99], std::make_pair(1, std::to_string(1000 + secId)));
        EXPECT_EQ(g_reads[firstUnread - 99],
                  std::make_pair(0, "Current-data file '" + path +
                                        "' was shortened while read: a read reached beyond its end; it is "
                                        "opened again on the next call"));
        for (uint32_t secId = firstUnread; secId <= 103; ++secId)
            EXPECT_EQ(g_reads[secId - 99].first, 0) << g_reads[secId - 99].second;
    }
    g_beforeRead = nullptr;
}

// The server appends index pages (one change record a page here) while the reader reads: between reads
// and walks and during them. Every read answers its values, every walk hands out every record appended
// before it reached them, and nothing is named as a change of the file.
TEST_F(NyDynamicParamsApi, IndexPagesAppendedBetweenAndDuringReadsAndWalksAreNoChangeOfTheFile)
{
    const std::string path = reader.Dir() / "data.ny";
    nygen::DataFilePlan plan;
    plan.indexPageCapacity = 64;
    for (const uint32_t secId : {1u, 2u})
    {
        nygen::ElementPlan element;
        element.sec_id = secId;
        element.class_id = 1;
        element.ints = {{0, static_cast<int32_t>(10 * secId)}};
        plan.elements.push_back(element);
    }
    const auto withRecords = [&](int32_t records)
    {
        nygen::DataFilePlan more = plan;
        for (int32_t i = 0; i < records; ++i)
            more.changes.push_back(Change(i, 1, 1 + static_cast<uint32_t>(i) % 2));
        return more;
    };
    const auto appended = [&](int32_t records) { return nygen::DataFileBytes(withRecords(records)); };
    const auto walk = [&]
    {
        g_changes.clear();
        return NY_FN(reader, for_each_dynamic_params)(OnChange);
    };
    Load(withRecords(1));
    unsigned char buffer[1552] = {};
    ASSERT_EQ(Last(1, buffer), 1) << reader.Error();

    // Between reads and walks.
    testsupport::OverwriteFile(path, appended(2));
    EXPECT_EQ(Last(2, buffer), 1) << reader.Error();
    EXPECT_EQ(At<int32_t>(buffer, 16), 20);
    EXPECT_EQ(walk(), 1) << reader.Error();
    EXPECT_EQ(g_changes.size(), 2u);
    testsupport::OverwriteFile(path, appended(3));
    g_readValues = NY_FN(reader, get_sSecurityDesc_last_dynamic_params);
    g_readError = NY_FN(reader, get_nyreader_error);
    g_reads.clear();
    g_beforeRead = [](uint32_t) {};
    ASSERT_EQ(NY_FN(reader, for_each_security_in_class)("A", ReadValuesOf), 1) << reader.Error();
    EXPECT_EQ(g_reads, (std::vector<std::pair<int, std::string>>{{1, "10"}, {1, "20"}}));

    // During a walk over securities and during a walk over the change records.
    g_reads.clear();
    g_beforeRead = [&](uint32_t secId)
    {
        if (secId == 2)
            testsupport::OverwriteFile(path, appended(4));
    };
    ASSERT_EQ(NY_FN(reader, for_each_security_in_class)("A", ReadValuesOf), 1) << reader.Error();
    EXPECT_EQ(g_reads, (std::vector<std::pair<int, std::string>>{{1, "10"}, {1, "20"}}));
    g_beforeRead = nullptr;
    static std::function<void()> s_onFirst;
    s_onFirst = [&] { testsupport::OverwriteFile(path, appended(6)); };
    g_changes.clear();
    EXPECT_EQ(NY_FN(reader, for_each_dynamic_params)(
                  [](const void* record)
                  {
                      if (g_changes.empty())
                          s_onFirst();
                      return OnChange(record);
                  }),
              1)
        << reader.Error();
    EXPECT_EQ(g_changes.size(), 6u);
    EXPECT_EQ(Last(1, buffer), 1) << reader.Error();
    EXPECT_EQ(At<int32_t>(buffer, 16), 10);
    s_onFirst = nullptr;
}

TEST_F(NyDynamicParamsApi, TheWalkHandsOutKnownRecordsUpToANegativeNumber)
{
    nygen::DataFilePlan plan;
    nygen::ChangePlan wide = Change(3, 1, 2);
    wide.mask = {0x0F, 0x00, 0x02};
    wide.values4 = {7, 8};
    wide.values8 = {0x1122334455667788ull};
    plan.changes = {Change(0, 1, 1),  Change(1, 2, 3), Change(2, 1, 99), Change(4, 7, 1), wide,
                    Change(-1, 1, 1), Change(6, 1, 1)};
    Load(plan, "A");
    EXPECT_EQ(NY_FN(reader, for_each_dynamic_params)(OnChange), 1) << reader.Error();
    // B is filtered out, sec_id 99 and class 7 are unknown, and the negative number ends the walk.
    ASSERT_EQ(g_changes.size(), 2u);
    EXPECT_EQ(g_changes[0].number, 0);
    EXPECT_EQ(g_changes[0].classCode, "A");
    EXPECT_EQ(g_changes[0].secCode, "A1");
    EXPECT_EQ(g_changes[0].firstInt, 100u);
    const SeenChange& w = g_changes[1];
    EXPECT_EQ((std::vector<uint32_t>{w.secId, w.mask0, w.intCount, w.doubleCount, w.firstInt}),
              (std::vector<uint32_t>{2, 0x0F, 2, 1, 7}));
    EXPECT_EQ(w.firstDouble, 0x1122334455667788ull);
}

TEST_F(NyDynamicParamsApi, TheCallbackAnswerAndOversizedRecordsEndTheWalk)
{
    nygen::DataFilePlan plan;
    nygen::ChangePlan oversized = Change(2, 1, 1);
    oversized.values4.assign(200, 1);
    plan.changes = {Change(0, 1, 1), Change(1, 1, 2), oversized};
    Load(plan);
    const struct
    {
        int32_t answer;
        int result;
        std::size_t seen;
    } cases[] = {{2, 1, 1}, {0, 0, 1}, {5, 0, 1}, {1, 0, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.answer);
        g_changes.clear();
        g_dynamicAnswer = c.answer;
        EXPECT_EQ(NY_FN(reader, for_each_dynamic_params)(OnChange), c.result);
        EXPECT_EQ(g_changes.size(), c.seen);
    }
    EXPECT_EQ(reader.Error(),
              "dynparams file " + (reader.Dir() / "data.ny") + " has invalid change record 2");
}

// A damaged index page ends the walk as a failure naming the file and the page, as a record too large
// for the walk's record does; the records before it were handed out.
// The server cuts its file inside a later index page and writes the rest back, again and again, while
// the change records are walked: a walk answers 1 only with every record, else 0 with an error; a page
// the head counts that the walk cannot load is a shortening of the file, never the end of the index.
TEST_F(NyDynamicParamsApi, AWalkOverAFileCutAndWrittenBackIsWholeOrFails)
{
    nygen::DataFilePlan plan;
    plan.indexPageCapacity = 256; // six records a page
    for (int32_t number = 0; number < 48; ++number)
        plan.changes.push_back(Change(number, 1, 1 + static_cast<uint32_t>(number % 2)));
    Load(plan);
    const std::string bytes = nygen::DataFileBytes(plan);
    const std::string path = reader.Dir() / "data.ny";
    // Inside the sixth of the eight index pages.
    const uint64_t cut = nygen::FirstIndexPagePosition(plan) + 5 * (256 + 28) + 100;
    ASSERT_LT(cut, bytes.size());
    const auto walk = NY_FN(reader, for_each_dynamic_params);
    ASSERT_EQ(walk(OnChange), 1) << reader.Error();
    ASSERT_EQ(g_changes.size(), 48u);

    std::atomic<bool> stop{false};
    std::thread cutter(
        [&]
        {
            Platform::FileHandle file;
            ASSERT_EQ(file.Open(path, Platform::FileAccess::ReadWrite, Platform::FileCreation::MustExist), 0);
            const std::string rest = bytes.substr(cut);
            while (!stop.load())
            {
                ASSERT_EQ(file.Truncate(cut), 0);
                ASSERT_EQ(file.Seek(static_cast<int64_t>(cut), Platform::SeekFrom::Begin), 0);
                ASSERT_EQ(file.Write(rest.data(), rest.size()), rest.size());
            }
        });
    // Until enough walks met a cut (the cutter keeps cutting), within a bound on the walks only.
    uint64_t walks = 0, failed = 0, whole = 0;
    std::vector<std::string> short_;
    while ((walks < 2000 || failed < 100) && walks < 200000)
    {
        ++walks;
        g_changes.clear();
        if (walk(OnChange) == 1)
        {
            ++whole;
            if (g_changes.size() != 48 && short_.size() < 5)
                short_.push_back(std::to_string(g_changes.size()) + " records");
        }
        else
        {
            ++failed;
            EXPECT_FALSE(reader.Error().empty());
        }
    }
    stop = true;
    cutter.join();
    EXPECT_EQ(short_, std::vector<std::string>{}) << "of " << walks << " walks, " << failed << " failed";
    EXPECT_GE(failed, 100u) << "the cutter did not reach the walks; " << whole << " walks answered whole";
    // Written back whole, the file is walked whole again.
    ASSERT_TRUE(reader.Dir().Read("data.ny") == bytes);
    g_changes.clear();
    EXPECT_EQ(walk(OnChange), 1) << reader.Error();
    EXPECT_EQ(g_changes.size(), 48u);
}

TEST_F(NyDynamicParamsApi, ADamagedIndexPageEndsTheWalkWithAnError)
{
    nygen::DataFilePlan plan;
    plan.changes = {Change(0, 1, 1), Change(1, 1, 2), Change(2, 1, 1)};
    std::string bytes = nygen::DataFileBytes(plan);
    // The second record (37 bytes after the first) claims a mask of 17 bytes.
    nytest::Patch(bytes, nygen::FirstIndexPagePosition(plan) + 24 + 37 + 16, std::string(1, '\x11'));
    reader.Dir().Write("data.ny", bytes);
    const std::string ini =
        reader.Settings({{"classes", reader.Sub() + "/class.ny"}, {"dynparams", reader.Sub() + "/data.ny"}});
    ASSERT_EQ(NY_FN(reader, init_nyreader_classes)(ini.c_str(), "Export"), 1) << reader.Error();
    ASSERT_EQ(NY_FN(reader, init_nyreader_dyn_params)(ini.c_str(), "Export"), 1) << reader.Error();
    EXPECT_EQ(NY_FN(reader, for_each_dynamic_params)(OnChange), 0);
    EXPECT_EQ(reader.Error(), "dynparams file " + (reader.Dir() / "data.ny") +
                                  " has a damaged index: the index page at " +
                                  std::to_string(nygen::FirstIndexPagePosition(plan)) +
                                  " (offset 37): a record's mask is longer than 16 bytes");
    ASSERT_EQ(g_changes.size(), 1u);
    EXPECT_EQ(g_changes[0].number, 0);
}

TEST_F(NyDynamicParamsApi, TheLastValuesLandInTheSlotsOfTheirParametersWidths)
{
    nygen::DataFilePlan plan;
    nygen::ElementPlan values;
    values.sec_id = 1;
    values.class_id = 1;
    values.ints = {{0, 42}, {6, 5}}; // index 6 lies beyond the class's five parameters
    values.doubles = {{3, 2.5}};
    nygen::ElementPlan none;
    none.sec_id = 2;
    none.class_id = 1;
    nygen::ElementPlan stray;
    stray.sec_id = 4;
    stray.class_id = 7;
    stray.ints = {{0, 1}};
    plan.elements = {values, none, stray};
    Load(plan);

    unsigned char buffer[1552];
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(Last(1, buffer), 1) << reader.Error();
    unsigned char expected[1552];
    std::memset(expected, 0xEE, sizeof expected);
    std::memset(expected, 0, 16);
    expected[0] = 0x49; // values 0, 3 and 6
    const int32_t fortyTwo = 42;
    std::memcpy(expected + 16, &fortyTwo, 4);
    const double twoAndAHalf = 2.5;
    std::memcpy(expected + 552, &twoAndAHalf, 8);
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);

    // An element without values writes its mask only.
    std::memset(buffer, 0xEE, sizeof buffer);
    ASSERT_EQ(Last(2, buffer), 1) << reader.Error();
    std::memset(expected, 0xEE, sizeof expected);
    std::memset(expected, 0, 16);
    EXPECT_EQ(std::memcmp(buffer, expected, sizeof buffer), 0);

    const struct
    {
        uint32_t secId;
        const char* error;
    } refused[] = {
        {plan.maxElements, "invalid security in dynamic parameters request"},
        {0x80000000u, "invalid security in dynamic parameters request"},
        {4, "could not find parameters for class_id=7"},
    };
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.secId);
        EXPECT_EQ(Last(r.secId, buffer), 0);
        EXPECT_EQ(reader.Error(), r.error);
    }
}

// A reload of data.ny reads the file as it is then, whether the server rewrote it in place (the same
// file, read through the views of the load before), put another file in its place, or cut or grew it.
TEST_F(NyDynamicParamsApi, AReloadReadsTheFileAsItIsThen)
{
    const auto planOf = [](int32_t value, uint32_t maxElements)
    {
        nygen::DataFilePlan plan;
        plan.maxElements = maxElements;
        nygen::ElementPlan element;
        element.sec_id = 1;
        element.class_id = 1;
        element.ints = {{0, value}};
        plan.elements = {element};
        plan.changes = {Change(0, 1, 1)};
        plan.changes[0].values4 = {static_cast<uint32_t>(value)};
        return plan;
    };
    const std::string path = reader.Dir() / "data.ny";
    const struct
    {
        const char* what;
        uint32_t maxElements;
        std::function<void(const std::string& bytes)> write;
    } cases[] = {
        {"rewritten in place", 182,
         [&](const std::string& bytes)
         {
             std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
             file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
         }},
        {"replaced by a file of the same size", 182,
         [&](const std::string& bytes)
         {
             reader.Dir().Write("data.ny.new", bytes);
             std::filesystem::rename(path + ".new", path);
         }},
        {"truncated to fewer pages", 100,
         [&](const std::string& bytes) { reader.Dir().Write("data.ny", bytes); }},
        {"grown to more pages", 400, [&](const std::string& bytes) { reader.Dir().Write("data.ny", bytes); }},
    };
    int32_t value = 10;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.what);
        Load(planOf(value, 182));
        const std::string ini = reader.Settings(
            {{"classes", reader.Sub() + "/class.ny"}, {"dynparams", reader.Sub() + "/data.ny"}});
        for (int reload = 0; reload < 2; ++reload) // the second reload over the views of the first
        {
            ++value;
            const std::string bytes = nygen::DataFileBytes(planOf(value, c.maxElements));
            c.write(bytes);
            ASSERT_EQ(std::filesystem::file_size(path), bytes.size());
            ASSERT_EQ(NY_FN(reader, init_nyreader_dyn_params)(ini.c_str(), "Export"), 1) << reader.Error();
            unsigned char buffer[1552] = {};
            ASSERT_EQ(Last(1, buffer), 1) << reader.Error();
            EXPECT_EQ(At<int32_t>(buffer, 16), value);
            EXPECT_EQ(Last(c.maxElements, buffer), 0);
            EXPECT_EQ(reader.Error(), "invalid security in dynamic parameters request");
            g_changes.clear();
            ASSERT_EQ(NY_FN(reader, for_each_dynamic_params)(OnChange), 1) << reader.Error();
            ASSERT_EQ(g_changes.size(), 1u);
            EXPECT_EQ(g_changes[0].firstInt, static_cast<uint32_t>(value));
        }
    }
    // A file gone since the load before is named as before.
    std::filesystem::remove(path);
    const std::string ini =
        reader.Settings({{"classes", reader.Sub() + "/class.ny"}, {"dynparams", reader.Sub() + "/data.ny"}});
    EXPECT_EQ(NY_FN(reader, init_nyreader_dyn_params)(ini.c_str(), "Export"), 0);
    EXPECT_EQ(reader.Error(), "dynparams file " + path + " can not be opened");
}

// The file's own maximum element count bounds the securities that have values, not the 50000 elements
// of a file the reader would create.
TEST_F(NyDynamicParamsApi, TheLastValuesReachEveryElementBelowTheFilesMaximum)
{
    nygen::DataFilePlan plan;
    plan.maxElements = 50002;
    for (const uint32_t secId : {49999u, 50000u, 50001u})
    {
        nygen::ElementPlan element;
        element.sec_id = secId;
        element.class_id = 1;
        element.ints = {{0, static_cast<int32_t>(secId)}};
        plan.elements.push_back(element);
    }
    Load(plan);
    for (const uint32_t secId : {49999u, 50000u, 50001u})
    {
        SCOPED_TRACE(secId);
        unsigned char buffer[1552] = {};
        ASSERT_EQ(Last(secId, buffer), 1) << reader.Error();
        EXPECT_EQ(buffer[0], 0x01);
        EXPECT_EQ(At<uint32_t>(buffer, 16), secId);
    }
    unsigned char buffer[1552] = {};
    EXPECT_EQ(Last(50002, buffer), 0);
    EXPECT_EQ(reader.Error(), "invalid security in dynamic parameters request");
}

// The last values of every security a walk long enough for the write-ahead visits (a thread of its own
// touches the elements' pages meanwhile) are each element's own values, read in the walk's order.
decltype(&get_sSecurityDesc_last_dynamic_params) g_lastValues = nullptr;
std::vector<std::pair<uint32_t, int32_t>> g_walked;

int32_t CopyLastValuesOf(const sClassParUnitedDesc*, const sSecurityDesc* security)
{
    unsigned char buffer[1552] = {};
    if (g_lastValues(security, buffer) != 1)
        return 0;
    g_walked.emplace_back(security->sec_id, At<int32_t>(buffer, 16));
    return 1;
}

TEST_F(NyDynamicParamsApi, AWalkWithTheWriteAheadCopiesEveryElementsOwnValues)
{
    constexpr uint32_t Count = nyreader::DynamicParamsReader::WriteAheadLeast + 1000;
    nygen::ClassPlan big = nytest::Class(1, "BIG", Count);
    nytest::WriteClassFile(reader.Dir(), {big});
    nygen::DataFilePlan plan;
    plan.maxElements = Count + 1;
    for (uint32_t id = 1; id <= Count; ++id)
    {
        nygen::ElementPlan element;
        element.sec_id = id;
        element.class_id = 1;
        element.ints = {{0, static_cast<int32_t>(id * 3)}};
        plan.elements.push_back(element);
    }
    Load(plan);
    g_lastValues = NY_FN(reader, get_sSecurityDesc_last_dynamic_params);
    for (int walk = 0; walk < 2; ++walk)
    {
        SCOPED_TRACE("walk " + std::to_string(walk));
        g_walked.clear();
        ASSERT_EQ(NY_FN(reader, for_each_security_in_class)("BIG", CopyLastValuesOf), 1) << reader.Error();
        ASSERT_EQ(g_walked.size(), Count);
        for (uint32_t i = 0; i < Count; ++i)
            ASSERT_EQ(g_walked[i], std::make_pair(i + 1, static_cast<int32_t>((i + 1) * 3))) << i;
    }
}

// The server may watch data.ny's modification time: a walk whose write-ahead goes over every element's
// page (its callback reads no values, so the spin words stay untouched) leaves the file's bytes and its
// modification time as they were. A write to a shared page, even of the value it holds, dirties the page
// and stamps the file.
std::size_t g_counted = 0;

int32_t CountSecurity(const sClassParUnitedDesc*, const sSecurityDesc*)
{
    ++g_counted;
    return 1;
}

TEST_F(NyDynamicParamsApi, AWalkWithTheWriteAheadLeavesTheFilesBytesAndModificationTime)
{
    constexpr uint32_t Count = nyreader::DynamicParamsReader::WriteAheadLeast + 1000;
    nytest::WriteClassFile(reader.Dir(), {nytest::Class(1, "BIG", Count)});
    nygen::DataFilePlan plan;
    plan.maxElements = Count + 1;
    for (uint32_t id = 1; id <= Count; ++id)
    {
        nygen::ElementPlan element;
        element.sec_id = id;
        element.class_id = 1;
        element.ints = {{0, static_cast<int32_t>(id)}};
        plan.elements.push_back(element);
    }
    const std::string bytes = nygen::DataFileBytes(plan);
    const std::string path = reader.Dir().Write("data.ny", bytes);
    // A time well in the past, so that any later stamp differs whatever the clock's grain.
    const timespec stamp[2] = {{1600000000, 0}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), stamp, 0), 0);
    const std::string ini =
        reader.Settings({{"classes", reader.Sub() + "/class.ny"}, {"dynparams", reader.Sub() + "/data.ny"}});
    ASSERT_EQ(NY_FN(reader, init_nyreader_classes)(ini.c_str(), "Export"), 1) << reader.Error();
    ASSERT_EQ(NY_FN(reader, init_nyreader_dyn_params)(ini.c_str(), "Export"), 1) << reader.Error();
    for (int walk = 0; walk < 2; ++walk)
    {
        g_counted = 0;
        ASSERT_EQ(NY_FN(reader, for_each_security_in_class)("BIG", CountSecurity), 1) << reader.Error();
        ASSERT_EQ(g_counted, Count);
    }
    struct stat after
    {
    };
    ASSERT_EQ(::stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, stamp[1].tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, stamp[1].tv_nsec);
    EXPECT_TRUE(testsupport::ReadFile(path) == bytes);
}

// The copy over the class's widths writes the bytes the copy over its parameter descriptions writes, for
// parameter lists shorter and longer than the mask, widths from every flag word, and masks of every
// shape; every slot it does not write keeps the buffer's bytes.
TEST(NyLastValues, TheCopyOverTheClassWidthsWritesWhatTheCopyOverItsParametersWrites)
{
    const std::size_t counts[] = {0, 1, 7, 30, 63, 64, 65, 127, 128, 200};
    const uint16_t flagWords[] = {0x0, 0x1, 0x2, 0x3, 0xFFFE, 0xFFFF};
    std::vector<std::array<unsigned char, 16>> masks = {{}, {}, {}, {}, {}, {}, {}, {}};
    masks[1].fill(0xFF);
    masks[2][0] = 0x01;
    masks[3][15] = 0x80;
    masks[4][7] = 0x80;
    masks[4][8] = 0x01;
    for (std::size_t j = 0; j < 16; ++j)
        masks[5][j] = static_cast<unsigned char>(0x5A ^ (j * 37));
    // Runs of three to seven marked slots, and runs across the two mask words and at the mask's end.
    for (std::size_t j = 0; j < 16; ++j)
        masks[6][j] = static_cast<unsigned char>(j % 3 == 0 ? 0x77 : j % 3 == 1 ? 0x3E : 0xF0);
    masks[7][0] = 0xFC;
    masks[7][1] = 0x3F;
    masks[7][7] = 0xC0;
    masks[7][8] = 0x03;
    masks[7][15] = 0xF8;
    nyreader::ElementValues element;
    for (std::size_t i = 0; i < sizeof element.values; ++i)
        element.values[i] = static_cast<unsigned char>(i * 7 + 1);
    for (const std::size_t count : counts)
        for (const uint16_t flags : flagWords)
        {
            // Widths mixed in a pattern of three, or all of the flags' width (runs of one width).
            for (const bool mixed : {true, false})
            {
                std::vector<PARAMS_DESC> params(count);
                for (std::size_t i = 0; i < count; ++i)
                    params[i].flags = static_cast<uint16_t>(i % 3 == 0 || !mixed ? flags : flags ^ 1u);
                const nyreader::ParamWidths widths = nyreader::WidthsOf(params);
                for (const auto& mask : masks)
                {
                    SCOPED_TRACE(testing::Message()
                                 << count << " parameters, flags " << flags << (mixed ? " mixed" : " alike")
                                 << ", mask bytes 0 and 1 " << int{mask[0]} << ' ' << int{mask[1]});
                    std::memcpy(element.mask, mask.data(), sizeof element.mask);
                    unsigned char general[nyreader::LastParamsSize];
                    unsigned char fast[nyreader::LastParamsSize];
                    std::memset(general, 0xC3, sizeof general);
                    std::memset(fast, 0xC3, sizeof fast);
                    nyreader::CopyLastValues(element, params, general);
                    nyreader::CopyLastValues(element.mask, element.values, widths, fast);
                    EXPECT_EQ(std::memcmp(general, fast, sizeof general), 0);
                }
            }
        }
}

} // namespace
