/*
 * Runs DataPrintout against a real logger and compares the lines that reach the log file with
 * expected texts. A line is the caller's text, then the label of the message id, then the fields
 * of its record, if it has one. PrintoutLog owns a temporary folder and a logger that writes
 * there; a test prints through get() and calls Lines() once, after its last printout, because
 * reading stops the logger. One test takes ids, labels and record names from a text file and also
 * compares them with the message catalog.
 */
#include "Printout/DataPrintout.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "Printout/RecordPrinter.h"
#include "testsupport/TempDir.h"
#include "zel/Catalog.h"

namespace
{

// A printout logger over a file of a temporary folder; Lines() stops it and answers the texts of the
// lines behind their heads.
class PrintoutLog
{
public:
    PrintoutLog()
    {
        // Init answers non-zero on failure; the exception ends the test here instead of leaving it
        // with an empty log.
        if (m_logger.Init(m_dir / "printout.log", nullptr))
            throw std::runtime_error("cannot open the printout log");
        m_logger.SetLogLevel(0);
    }
    norv::CDefaultLogger* get() { return &m_logger; }
    std::vector<std::string> Lines()
    {
        // The stop comes before the read so that lines still waiting in the queue are in the file.
        m_logger.Stop(norv::STOP_AFTER_QUEUE);
        std::vector<std::string> lines;
        std::istringstream in(m_dir.Read("printout.log"));
        // The logger's own start-up lines are skipped. A head ends at the first "): ", the three
        // characters that + 3 steps over.
        for (std::string line; std::getline(in, line);)
            if (line.find("Init log: ") == std::string::npos &&
                line.find("SetLogLevel: ") == std::string::npos)
                lines.push_back(line.substr(line.find("): ") + 3));
        return lines;
    }
    // Prints one message and answers the last line. It stops the logger through Lines(), so each
    // call needs a fresh PrintoutLog.
    std::string Line(uint32_t id, const void* record)
    {
        DataPrintout(get(), "Send msg", id, record);
        const auto lines = Lines();
        return lines.empty() ? std::string("<no line>") : lines.back();
    }

private:
    // Members are destroyed in reverse order, so the logger goes before the folder it writes into;
    // keep this order.
    testsupport::TempDir m_dir{"printout"};
    norv::CDefaultLogger m_logger;
};

TEST(PrintoutDispatcher, LabelsOfControlAndSessionMessagesAndIdsWithoutACase)
{
    // An id without a case prints in decimal as an unsigned number: 0xF000 gives 61440 and
    // 0xFFFFFFFF gives 4294967295, not -1.
    const struct
    {
        uint32_t id;
        std::string line;
    } cases[] = {
        {41, "Send msg: N_ZELF_NOP_MAGIC"},         {1, "Send msg: N_ZELF_BEGIN_LIST"},
        {48, "Send msg: N_ZELF_TRANSECLASS_MAGIC"}, {0xF001, "Send msg: SN_CHECK_RESPONSE"},
        {0xF002, "Send msg: SN_RESPONSE"},          {0xF004, "Send msg: SN_LOGOUT"},
        {0, "Send msg: 0: unknown magic"},          {11, "Send msg: 11: unknown magic"},
        {220, "Send msg: 220: unknown magic"},      {0xF000, "Send msg: 61440: unknown magic"},
        {0xF003, "Send msg: 61443: unknown magic"}, {0xF005, "Send msg: 61445: unknown magic"},
        {0xF006, "Send msg: 61446: unknown magic"}, {0xFFFFFFFFu, "Send msg: 4294967295: unknown magic"},
    };
    for (const auto& c : cases)
    {
        PrintoutLog log;
        const unsigned char garbage[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        // The record must not matter for these ids: one gets a null pointer, the others eight
        // bytes that must leave no trace in the line.
        EXPECT_EQ(log.Line(c.id, c.id == 0xF001 ? nullptr : garbage), c.line) << c.id;
    }
}

TEST(PrintoutDispatcher, EveryIdPrintsItsTranscribedLabelAndRecord)
{
    const char* source = std::getenv("KESTRIN_SOURCE_DIR");
    // If the file does not open, the loop runs zero times and the row count check below fails.
    std::ifstream in(std::string(source != nullptr ? source : ".") + "/zel/tests/data/printout_labels.txt");
    int rows = 0;
    PrintoutLog log;
    std::vector<std::pair<std::string, std::string>> expected; // line start, record
    for (std::string row; std::getline(in, row);)
    {
        if (row.empty() || row[0] == '#')
            continue;
        ++rows;
        // A row is id|label|record, with "-" for a missing label or record. A blank between the
        // label and the first field belongs to the label column, because nothing below adds one.
        const auto bar1 = row.find('|');
        const auto bar2 = row.find('|', bar1 + 1);
        const auto id = static_cast<uint32_t>(std::stoul(row.substr(0, bar1)));
        const std::string label = row.substr(bar1 + 1, bar2 - bar1 - 1);
        const std::string record = row.substr(bar2 + 1);
        std::vector<unsigned char> zeroed(4096, 0);
        if (record != "-")
        {
            // The record printed after the label is the layout of the id in the message table.
            const auto* message = zel::catalog::FindMessage(id);
            ASSERT_NE(message, nullptr) << id;
            EXPECT_EQ(zel::catalog::GetLayout(message->layout).name, record) << id;
            ASSERT_LE(zel::catalog::GetLayout(message->layout).size, zeroed.size());
        }
        DataPrintout(log.get(), "Send msg", id, zeroed.data());
        std::string start = "Send msg: " + (label == "-" ? std::to_string(id) + ": unknown magic" : label);
        if (record != "-")
        {
            // The expected start runs up to the opening bracket of the first field, so the record
            // is recognised without comparing its values.
            const auto* layout = zel::catalog::FindLayout(record);
            start += printout::Description(layout->id).fields.front().name + "=<";
        }
        expected.emplace_back(start, record);
    }
    EXPECT_EQ(rows, 219);
    const auto lines = log.Lines();
    // Printouts and log lines pair up by position, so the loop below makes sense only when the
    // counts agree.
    ASSERT_EQ(lines.size(), expected.size());
    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ(lines[i].substr(0, expected[i].first.size()), expected[i].first);
        if (expected[i].second == "-")
        {
            EXPECT_EQ(lines[i], expected[i].first) << "a control message prints its label alone";
        }
    }
}

TEST(PrintoutDispatcher, SharedPrintersBlanklessLabelsAndNullLogger)
{
    ZELF_CLASS_CODE code{};
    std::strcpy(code.class_code, "TQBR");
    {
        PrintoutLog log;
        // Ids 37 and 38 print the same record type, so only the label tells their lines apart.
        DataPrintout(log.get(), "Send msg", 37, &code);
        DataPrintout(log.get(), "Send msg", 38, &code);
        ZELF_PERMITTED_TAG_LIST tags{};
        DataPrintout(log.get(), "Send msg", 215, &tags);
        ZELF_CLASS_RESTRICT restrict {};
        std::strcpy(restrict.class_code, "SPBFUT");
        restrict.restrict = -3;
        DataPrintout(log.get(), "Send msg", 51, & restrict);
        DataPrintout(log.get(), "Send msg", 5, nullptr);
        const auto lines = log.Lines();
        ASSERT_EQ(lines.size(), 5u);
        EXPECT_EQ(lines[0], "Send msg: N_ZELF_AP_CLASS_CODE class_code=<TQBR>");
        EXPECT_EQ(lines[1], "Send msg: N_ZELF_TRANS_CLASS_CODE class_code=<TQBR>");
        EXPECT_EQ(lines[2], "Send msg: N_ZELF_ALERT_PERMITTED_TAG_LISTpart_flags=<0>permitted_tags=<>");
        EXPECT_EQ(lines[3], "Send msg: N_ZELF_CLASS_RESTRICTION class_code=<SPBFUT>restrict=<-3>");
        EXPECT_EQ(lines[4], "Send msg: N_ZELF_CLASS_MAGIC ") << "a record message without its record";
    }
    DataPrintout(nullptr, "Send msg", 11, nullptr); // nothing happens and nothing is read
    DataPrintout(nullptr, "Send msg", 37, &code);
}

TEST(PrintoutDispatcher, LongLinesReachTheLogCutAfter2044Bytes)
{
    ZELF_ORDER_BOOK_EX3 book{};
    book.book_flags = 1;
    book.book_lines_count = 48;
    for (int i = 0; i < 48; ++i)
    {
        // The wide values take a book line to about 170 characters, which brings the 48 lines past
        // 8000.
        book.book_lines[i].price = 1000000000000 + i;
        book.book_lines[i].depth = -123456789012 - i;
        book.book_lines[i].yield = -2147483647;
        book.book_lines[i].repovalue = 123456789.25;
        book.book_lines[i].z_spread = -2147483647;
        book.book_lines[i].calloption_yield = -2147483647;
        book.book_lines[i].calloption_z_spread = -2147483647;
    }
    PrintoutLog log;
    DataPrintout(log.get(), "Send msg", 218, &book);
    const auto lines = log.Lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, 44), "Send msg: N_ZELF_BOOK_MAGIC_EX3 book_flags=<");
    EXPECT_EQ(lines[0].substr(lines[0].size() - 3), "...");

    // The same record printed without the logger comes out whole, so the cut is not made by the
    // record printer.
    memutil::PrintoutStream stream;
    printout::PrintRecordFields(stream, printout::Description(zel::catalog::LayoutId::ZELF_ORDER_BOOK_EX3),
                                &book);
    EXPECT_GT(stream.written, 8000) << "the stream holds the whole text";
    EXPECT_EQ(stream.text().substr(stream.text().size() - 2), ">>");
}

} // namespace
