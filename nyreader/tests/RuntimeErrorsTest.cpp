// The error classes, the raise functions with their place and texts, and the translation of
// processor exceptions.

#include "RuntimeLogCapture.h"
#include "runtime/Errors.h"
#include "runtime/Log.h"

#include "platform/CrashHandler.h"
#include "platform/SystemText.h"
#include "testsupport/CurrentFolder.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Checks that raised errors carry the right text, code, source name and line, then how exception
// codes are converted and how a crash record becomes a thrown error. Most tests hand a raising
// lambda to Caught, which returns a copy of the error for inspection, or to WhatAs, which shows
// that the text survives a catch by a base class. The system error, the recorded place and the
// translator belong to a thread, so tests that need a fresh state start a thread of their own.
template <typename Error, typename Raise> Error Caught(Raise raise)
{
    try
    {
        raise();
    }
    catch (const Error& e)
    {
        // Returned by value, since the exception object ends with the handler; the tests then read
        // texts held by the copy.
        return e;
    }
    // Reached only when raise returns normally. An error of an unrelated class is not caught here
    // and leaves through the caller.
    ADD_FAILURE() << "nothing of the expected class was raised";
    throw std::logic_error("not raised");
}

// what() of the raised error, caught by a reference to one of its bases.
template <typename Base, typename Raise> std::string WhatAs(Raise raise)
{
    try
    {
        raise();
    }
    catch (const Base& e)
    {
        // The text is copied into the returned string before the exception is destroyed.
        return e.what();
    }
    // Differs from the texts the tests expect, so a missing raise shows up as a failed comparison.
    return "not raised";
}

TEST(NyRaise, SourceLineCodeAndTextOfEveryForm)
{
    // A colon ends the folder part just as a slash or backslash does, so "C:x.cpp" also gives
    // x.cpp.
    const struct
    {
        const char* path;
        const char* source;
    } paths[] = {{"D:\\src\\reader\\x.cpp", "x.cpp"},
                 {"/src/reader/x.cpp", "x.cpp"},
                 {"C:x.cpp", "x.cpp"},
                 {"x.cpp", "x.cpp"}};
    for (const auto& p : paths)
    {
        const CError e = Caught<CError>([&] { jdraise_ex(p.path, 42, "bad %d", 7); });
        EXPECT_STREQ(e.what(), "bad 7");
        EXPECT_STREQ(e.GetErrorDesc(), "bad 7");
        // This form takes no code, and the error then reports 0.
        EXPECT_EQ(e.Code(), 0u);
        EXPECT_EQ(e.Line(), 42u);
        EXPECT_STREQ(e.Source(), p.source) << p.path;
    }
    const CError coded = Caught<CError>([] { jdraisec_ex("a\\y.cpp", 3, 77, "code %s", "z"); });
    EXPECT_EQ(coded.Code(), 77u);
    EXPECT_STREQ(coded.what(), "code z");
    // Caught as the bases too.
    EXPECT_EQ(WhatAs<std::exception>([] { jdraise_ex("x.cpp", 1, "std"); }), "std");
    EXPECT_EQ(WhatAs<vesk::Exception>([] { jdraise_ex("x.cpp", 1, "vesk"); }), "vesk");
    EXPECT_EQ(WhatAs<CEmptyError>([] { throw CEmptyError("MAGIC !!! IS INCORRECT"); }),
              "MAGIC !!! IS INCORRECT");
    EXPECT_EQ(WhatAs<std::exception>([] { throw CEmptyError("n=%d", 5); }), "n=5");
}

TEST(NyRaise, SystemErrorTextsNameTheFailedCall)
{
    // Set right before the raise, which takes the description from it; a library call in between
    // could change the value.
    errno = ENOENT;
    const COSError os = Caught<COSError>([] { jdraiseos_ex("D:\\src\\x.cpp", 42, "bad %d", 7); });
    EXPECT_EQ(std::string(os.what()),
              "(x.cpp at 42): bad 7 OS error description is '" + Platform::SystemErrorText(ENOENT) + "'.");
    errno = ECONNRESET;
    const CSocError soc = Caught<CSocError>([] { jdraisesoc_ex("x.cpp", 42, "bad %d", 7); });
    // The socket form adds the system text directly, without the introduction and quotes of the
    // form above.
    EXPECT_EQ(std::string(soc.what()), "(x.cpp at 42): bad 7 " + Platform::SystemErrorText(ECONNRESET) + ".");

    // The place keeps the last error of the failed call before it.
    std::thread(
        []
        {
            errno = EACCES;
            place("a\\b.cpp", 10);
            const COSError e = Caught<COSError>([] { jdraiseos("open %s", "f"); });
            EXPECT_EQ(std::string(e.what()), "(b.cpp at 10): open f OS error description is '" +
                                                 Platform::SystemErrorText(EACCES) + "'.");
            EXPECT_EQ(Caught<CError>([] { jdraise("plain"); }).Line(), 10u);
        })
        .join();
    // Without a place in the thread: empty source, line 0.
    std::thread(
        []
        {
            const CError e = Caught<CError>([] { jdraisec(5, "no place"); });
            EXPECT_STREQ(e.Source(), "");
            EXPECT_EQ(e.Line(), 0u);
            EXPECT_EQ(e.Code(), 5u);
            // With no place recorded, the description still follows the current error of the
            // thread.
            errno = EPIPE;
            EXPECT_EQ(std::string(Caught<CSocError>([] { jdraisesoc("s"); }).what()),
                      "( at 0): s " + Platform::SystemErrorText(EPIPE) + ".");
        })
        .join();
}

TEST(NyRaise, LongTextsAndSourcesAreCut)
{
    const std::string long5000(5000, 'q');
    const CError e = Caught<CError>([&] { jdraise_ex("x.cpp", 1, "%s", long5000.c_str()); });
    // Messages are cut to 4094 characters without any mark at the end.
    EXPECT_EQ(std::string(e.what()), long5000.substr(0, 4094));
    const std::string longSource(700, 's');
    const CError s = Caught<CError>([&] { jdraise_ex(longSource.c_str(), 1, "x"); });
    // A source name given directly is cut to 511 characters, while one recorded by place, further
    // down, is cut to 300.
    EXPECT_EQ(std::string(s.Source()), longSource.substr(0, 511));
    const COSError os = Caught<COSError>([&] { jdraiseos_ex("x.cpp", 1, "%s", long5000.c_str()); });
    // The limit covers the whole text: the opening "(x.cpp at 1): " takes 14 characters, which
    // leaves 4080 for everything after it.
    EXPECT_EQ(std::string(os.what()).size(), 4094u);
    EXPECT_EQ(std::string(os.what()).rfind("(x.cpp at 1): qqq", 0), 0u);
    // A null message is accepted and gives an empty text, not a null one.
    const CEmptyError empty(nullptr);
    EXPECT_STREQ(empty.what(), "");
    const std::string longPlace(400, 'p');
    std::thread(
        [&]
        {
            place(longPlace.c_str(), 1);
            EXPECT_EQ(std::string(Caught<CError>([] { jdraise("x"); }).Source()), longPlace.substr(0, 300));
        })
        .join();
}

TEST(NyRaise, CopiesKeepTheirOwnTexts)
{
    const vesk::Exception owned("owned text", true);
    const vesk::Exception copy(owned);
    EXPECT_STREQ(copy.what(), "owned text");
    // Compares the addresses: an exception that owns its text gives each copy a separate one.
    EXPECT_NE(copy.what(), owned.what());
    // Static, because an exception made with false keeps the caller's pointer, and its copies pass
    // on the same pointer.
    static const char shared[] = "shared text";
    const vesk::Exception unowned(shared, false);
    EXPECT_EQ(vesk::Exception(unowned).what(), shared);
    vesk::Exception assigned;
    assigned = owned;
    EXPECT_STREQ(assigned.what(), "owned text");

    CError original = Caught<CError>([] { jdraisec_ex("p\\q.cpp", 9, 4, "text"); });
    CError other = Caught<CError>([] { jdraise_ex("r.cpp", 1, "other"); });
    // The target already holds a text, source and line of its own, all of which the assignment has
    // to replace.
    other = original;
    EXPECT_STREQ(other.what(), "text");
    EXPECT_STREQ(other.Source(), "q.cpp");
    EXPECT_EQ(other.Line(), 9u);
    EXPECT_EQ(other.Code(), 4u);
}

TEST(NyConvertError, NotificationCodesOfExceptionCodes)
{
    // The results do not follow the numeric order of the codes: 0xC0000096 gives 60014 and
    // 0xC0000006 gives 60015. A code without a conversion comes back unchanged, as 0x6BB and 0 do.
    const struct
    {
        unsigned code;
        int result;
    } cases[] = {
        {0xC0000005, 60000},
        {0x80000002, 60001},
        {0x80000003, 60002},
        {0x80000004, 60003},
        {0xC000008C, 60004},
        {0xC000008D, 60005},
        {0xC000008E, 60006},
        {0xC000008F, 60007},
        {0xC0000090, 60008},
        {0xC0000091, 60009},
        {0xC0000092, 60010},
        {0xC0000093, 60011},
        {0xC0000094, 60012},
        {0xC0000095, 60013},
        {0xC0000096, 60014},
        {0xC0000006, 60015},
        {0xC000001D, 60016},
        {0xC0000025, 60017},
        {0xC00000FD, 60018},
        {0xC0000026, 60019},
        {0x80000001, 60020},
        {0xC0000008, 60021},
        {0xE06D7363, 29539},
        {0x6BB, 0x6BB},
        {0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(convert_error(c.code), c.result) << std::hex << c.code;
}

TEST(NySehTranslator, ReportsThenThrowsTheExceptionRecord)
{
    // The exception filter's report binds the logs named by vesk.ini of the current folder.
    const testsupport::TempDir dir("sehtranslator");
    const testsupport::CurrentFolder here(dir.Path());
    // Written before the first translation, since the report reads the log names from it.
    dir.Write("vesk.ini", nytest::LogFilesIn(dir.Path()));
    nytest::ClearLines();
    Platform::CrashRecord rpc;
    rpc.code = 0x6BB;
    rpc.address = 0x1234;
    const CSEHError busy = Caught<CSEHError>([&] { seh_translator(0, &rpc); });
    EXPECT_EQ(std::string(busy.what()).rfind("Exception 0x000006BB occurred at address 0x", 0), 0u);
    EXPECT_EQ(busy.Code(), 0x6BBu);
    // This code gets a single warning, with no filter report and no notification, but the error is
    // thrown all the same.
    EXPECT_EQ(nytest::TextsOf("warning"), std::vector<std::string>{"RPC error 0x000006BB"});
    EXPECT_TRUE(nytest::TextsOf("excprint").empty());
    EXPECT_TRUE(nytest::NotificationSummaries().empty());

    nytest::ClearLines();
    Platform::CrashRecord fault;
    fault.code = 0xC0000005;
    fault.address = 0x00007F0012345678;
    // Says how many entries of params go into the text; the two values below appear with sixteen
    // digits each.
    fault.paramCount = 2;
    fault.params[0] = 1;
    fault.params[1] = 0xDEADBEEF;
    const CSEHError e = Caught<CSEHError>([&] { seh_translator(0, &fault); });
    // The error text prints the address without padding to full width, while the filter's report
    // below pads the same address to sixteen digits.
    EXPECT_STREQ(e.what(), "Exception 0xC0000005 occurred at address 0x7F0012345678. Parameters: "
                           "0x0000000000000001 0x00000000DEADBEEF.");
    EXPECT_EQ(e.Line(), 0u);
    EXPECT_STREQ(e.Source(), "");
    // The exception filter's report describes the exception.
    const auto report = nytest::TextsOf("excprint");
    // The second line is read next, so a shorter report has to end the test here.
    ASSERT_GE(report.size(), 2u);
    EXPECT_EQ(report[1].rfind("Exception 0xC0000005 occurred at address 0x00007F0012345678", 0), 0u)
        << report[1];
    // Target 20, number 34, 60000 | 0x20000 = 191072, kind 5, values 0, flag set (flags 0), no text.
    EXPECT_EQ(nytest::NotificationSummaries(), std::vector<std::string>{"20 34 191072 5 0 0 0 []"});

    Platform::CrashRecord bare;
    bare.code = 0xC0000094;
    // A zero address is still printed with eight digits, and without parameters the full stop
    // follows the colon directly.
    EXPECT_EQ(std::string(Caught<CSEHError>([&] { seh_translator(0, &bare); }).what()),
              "Exception 0xC0000094 occurred at address 0x00000000. Parameters:.");
    // The logs are bound to files in the temporary folder, so they are closed before that folder
    // goes away at the end of the test.
    nytest::CloseLogs();
}

TEST(NySehTranslator, IsSetPerThread)
{
    // The setter returns the translator it replaces; null here means that nothing was set on this
    // thread before.
    EXPECT_EQ(util_set_se_translator(seh_translator), nullptr);
    EXPECT_EQ(libv::CurrentSeTranslator(), &seh_translator);
    // A new thread starts without a translator and does not inherit the one set above.
    std::thread([] { EXPECT_EQ(libv::CurrentSeTranslator(), nullptr); }).join();
    // Also leaves the thread without a translator, so tests that run after this one do not find it
    // set.
    EXPECT_EQ(util_set_se_translator(nullptr), &seh_translator);
}

} // namespace
