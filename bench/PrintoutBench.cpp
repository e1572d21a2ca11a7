// The record printout: lines per second of a full order (ZELF_ORDER_EX12, the record of sOrderEx14) and
// of a 48-line order book (ZELF_ORDER_BOOK_EX3), each beside the same fields printed by one snprintf per
// value; and the printout logger's queue under 8 writing threads beside spdlog's asynchronous logger.

#include "Log/BaseLogger.h"
#include "Printout/DataPrintout.h"
#include "Printout/RecordPrinter.h"
#include "zel/Catalog.h"

#include <benchmark/benchmark.h>

#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/spdlog.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace
{

using printout::PrintField;
using printout::PrintKind;
using printout::PrintRecord;

// Texts about half their width, lists full, every number set.
void Fill(const zel::catalog::LayoutDesc& layout, unsigned char* bytes, unsigned salt)
{
    // The numbers and letters depend on the salt and, for numbers, on the field's offset, so
    // neighbouring fields hold different values while every run builds the same bytes.
    for (const auto& f : layout.Fields())
    {
        unsigned char* at = bytes + f.offset;
        switch (f.kind)
        {
        case zel::catalog::FieldKind::TEXT:
            // The loop stops one byte short of the capacity, so the last byte keeps the zero that
            // Record put there. With capacity 13 and salt 1, bytes 0 to 5 become "bcdefg", bytes 6
            // to 11 are set to zero and byte 12 is left alone.
            for (unsigned i = 0; i + 1 < f.capacity; ++i)
                at[i] = i < f.capacity / 2 ? static_cast<unsigned char>('a' + (i + salt) % 26) : 0;
            break;
        case zel::catalog::FieldKind::NESTED:
            // Adding the offset to the salt gives two nested records of the same layout different
            // contents.
            Fill(zel::catalog::GetLayout(f.nested), at, salt + f.offset);
            break;
        case zel::catalog::FieldKind::LIST:
        {
            // The count is a 16-bit number at the field's own offset, so the capacity must fit in
            // int16_t. The items lie elsewhere, from elementOffset, which is measured from the
            // start of the record and not from the count.
            const auto count = static_cast<int16_t>(f.capacity);
            std::memcpy(at, &count, sizeof count);
            for (unsigned i = 0; i < f.capacity; ++i)
            {
                unsigned char* item = bytes + f.elementOffset + static_cast<size_t>(i) * f.width;
                if (f.element == zel::catalog::FieldKind::NESTED)
                    Fill(zel::catalog::GetLayout(f.nested), item, salt + i);
                else
                    std::memset(item, 'a' + static_cast<int>(i % 26), f.width);
            }
            break;
        }
        case zel::catalog::FieldKind::DOUBLE:
        {
            // With salt 1 and offset 8 the value is 12354.25; the quarter is exact in binary, so
            // printing two decimals rounds nothing.
            const double d = 12345.25 + salt + f.offset;
            std::memcpy(at, &d, sizeof d);
            break;
        }
        case zel::catalog::FieldKind::BYTE:
            at[0] = 'Y';
            break;
        default:
            // Byte k is salt * 31 + offset + k * 7, cut to 8 bits: with salt 1, offset 4 and width
            // 4 the bytes are 35, 42, 49 and 56.
            for (uint32_t k = 0; k < f.width; ++k)
                at[k] = static_cast<unsigned char>(salt * 31 + f.offset + k * 7);
            break;
        }
    }
}

std::vector<unsigned char> Record(zel::catalog::LayoutId id)
{
    const auto& layout = zel::catalog::GetLayout(id);
    // The zeros matter: Fill leaves the last byte of each text and any gap between fields
    // untouched.
    std::vector<unsigned char> bytes(layout.size, 0);
    Fill(layout, bytes.data(), 1);
    return bytes;
}

// ---- the same fields by snprintf, one call per value -------------------------------------------------

template <typename T> T Load(const unsigned char* at)
{
    T v;
    // Copying the bytes lets a value be read from any offset, with no demand on its alignment.
    std::memcpy(&v, at, sizeof v);
    return v;
}

// Declared ahead because the two functions call each other: a record prints its values, and a
// value may be a nested record.
int SnprintfValue(char* out, size_t room, PrintKind kind, const PrintField& f, const unsigned char* at);

// Returns the characters counted for the record, by which an enclosing record moves its own
// position on. The room must hold the whole text, since snprintf returns the full length even when
// it cuts the output.
int SnprintfRecord(char* out, size_t room, const PrintRecord& record, const unsigned char* bytes)
{
    int used = 0;
    // A negative result, snprintf's error, leaves the position where it was.
    auto put = [&](int n) { used += n > 0 ? n : 0; };
    for (const PrintField& f : record.fields)
    {
        const unsigned char* at = bytes + f.offset;
        if (f.kind == PrintKind::ARRAY)
        {
            const int count = Load<int16_t>(at);
            // A list adds "=<" itself, whereas the literal of any other field is printed as it
            // stands and must bring its own opening. A list X of two items a and b comes out as
            // X=<2<a><b>>.
            put(std::snprintf(out + used, room - used, "%s=<%d", f.literal.c_str(), count));
            // The count comes from the record's bytes, so the capacity bounds it too; a negative
            // count prints no items.
            for (int i = 0; i < count && i < f.capacity; ++i)
            {
                put(std::snprintf(out + used, room - used, "<"));
                // The element's kind is passed separately because f.kind is ARRAY here; a nested
                // item still finds its description through f.
                put(SnprintfValue(out + used, room - used, f.element, f,
                                  bytes + f.elementOffset + static_cast<size_t>(i) * f.elementSize));
                put(std::snprintf(out + used, room - used, ">"));
            }
            put(std::snprintf(out + used, room - used, ">"));
            continue;
        }
        put(std::snprintf(out + used, room - used, "%s", f.literal.c_str()));
        put(SnprintfValue(out + used, room - used, f.kind, f, at));
        put(std::snprintf(out + used, room - used, ">"));
    }
    return used;
}

int SnprintfValue(char* out, size_t room, PrintKind kind, const PrintField& f, const unsigned char* at)
{
    switch (kind)
    {
    case PrintKind::CHAR:
    case PrintKind::UCHAR:
        return std::snprintf(out, room, "%c", at[0]);
    case PrintKind::INT16:
        return std::snprintf(out, room, "%d", Load<int16_t>(at));
    case PrintKind::UINT16:
        return std::snprintf(out, room, "%u", Load<uint16_t>(at));
    case PrintKind::INT32:
        return std::snprintf(out, room, "%d", Load<int32_t>(at));
    case PrintKind::UINT32:
        return std::snprintf(out, room, "%u", Load<uint32_t>(at));
    case PrintKind::INT64:
        return std::snprintf(out, room, "%lld", static_cast<long long>(Load<int64_t>(at)));
    case PrintKind::UINT64:
        return std::snprintf(out, room, "%llu", static_cast<unsigned long long>(Load<uint64_t>(at)));
    case PrintKind::DOUBLE:
        return std::snprintf(out, room, "%.2f", Load<double>(at));
    case PrintKind::TEXT:
        // The precision ends the read at the capacity, so a text field that fills its space needs
        // no closing zero.
        return std::snprintf(out, room, "%.*s", static_cast<int>(f.capacity),
                             reinterpret_cast<const char*>(at));
    case PrintKind::RECORD:
        return SnprintfRecord(out, room, *f.nested, at);
    // SnprintfRecord handles lists before calling here, so this case is reached only for a list
    // whose elements are lists, and prints nothing.
    case PrintKind::ARRAY:
        break;
    }
    return 0;
}

void Printout(benchmark::State& state, zel::catalog::LayoutId id)
{
    const auto bytes = Record(id);
    const PrintRecord& description = printout::Description(id);
    size_t characters = 0;
    for (auto _ : state)
    {
        // A new stream for each iteration puts its construction and destruction into the measured
        // time.
        memutil::PrintoutStream stream;
        printout::PrintRecordFields(stream, description, bytes.data());
        characters = static_cast<size_t>(stream.written);
        benchmark::DoNotOptimize(stream.text().data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = static_cast<double>(characters);
}

void Snprintf(benchmark::State& state, zel::catalog::LayoutId id)
{
    const auto bytes = Record(id);
    const PrintRecord& description = printout::Description(id);
    // One buffer, allocated before the loop and overwritten by each iteration, so no allocation
    // for the line is timed.
    std::vector<char> line(65536);
    int characters = 0;
    for (auto _ : state)
    {
        characters = SnprintfRecord(line.data(), line.size(), description, bytes.data());
        benchmark::DoNotOptimize(line.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["chars"] = characters;
}

void BM_PrintoutOrderEx12(benchmark::State& state)
{
    Printout(state, zel::catalog::LayoutId::ZELF_ORDER_EX12);
}
void BM_SnprintfOrderEx12(benchmark::State& state)
{
    Snprintf(state, zel::catalog::LayoutId::ZELF_ORDER_EX12);
}
void BM_PrintoutOrderBook48(benchmark::State& state)
{
    Printout(state, zel::catalog::LayoutId::ZELF_ORDER_BOOK_EX3);
}
void BM_SnprintfOrderBook48(benchmark::State& state)
{
    Snprintf(state, zel::catalog::LayoutId::ZELF_ORDER_BOOK_EX3);
}
// Benchmarks run in the order of registration, which puts each printout's figure next to its
// snprintf counterpart.
BENCHMARK(BM_PrintoutOrderEx12);
BENCHMARK(BM_SnprintfOrderEx12);
BENCHMARK(BM_PrintoutOrderBook48);
BENCHMARK(BM_SnprintfOrderBook48);

// ---- the printout logger's queue under 8 writers -----------------------------------------------------

std::string BenchFolder()
{
    // An empty TMPDIR counts as unset. A folder left by an earlier run is used again.
    const char* base = std::getenv("TMPDIR");
    std::string folder =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/kestrin-printout-bench";
    std::filesystem::create_directories(folder);
    return folder;
}

// A whole DataPrintout of the order through the logger, as the send path makes it.
void BM_DataPrintoutLogger(benchmark::State& state)
{
    // Static, so that all threads of a run share one logger. Thread 0 creates it before the loop
    // and deletes it after; the library holds the threads together at the loop's start and end, so
    // the others may use it only inside the loop.
    static norv::CDefaultLogger* logger = nullptr;
    static std::vector<unsigned char> order;
    if (state.thread_index() == 0)
    {
        order = Record(zel::catalog::LayoutId::ZELF_ORDER_EX12);
        logger = new norv::CDefaultLogger();
        logger->Init(BenchFolder() + "/printout.log", nullptr);
        logger->SetLogLevel(0);
    }
    for (auto _ : state)
        DataPrintout(logger, "Send msg", 204, order.data());
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
    {
        delete logger; // writes out the queue
        logger = nullptr;
    }
}
// One thread and eight show what contention costs; the rate is taken from wall time, not CPU time.
BENCHMARK(BM_DataPrintoutLogger)->Threads(1)->Threads(8)->UseRealTime();

// Both queue benchmarks send this same text, which makes a message of 310 characters with "Send
// msg: " in front.
const std::string kLine(300, 'p');

void BM_PrintoutLoggerQueue(benchmark::State& state)
{
    static norv::CDefaultLogger* logger = nullptr;
    if (state.thread_index() == 0)
    {
        logger = new norv::CDefaultLogger();
        logger->Init(BenchFolder() + "/queue.log", nullptr);
        logger->SetLogLevel(0);
    }
    // The text is ready beforehand, so unlike BM_DataPrintoutLogger this times no printing of
    // record fields.
    for (auto _ : state)
        logger->Write(0, "%s: %s", "Send msg", kLine.c_str());
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
    {
        delete logger;
        logger = nullptr;
    }
}
BENCHMARK(BM_PrintoutLoggerQueue)->Threads(8)->UseRealTime();

void BM_SpdlogQueue(benchmark::State& state)
{
    static std::shared_ptr<spdlog::async_logger> logger;
    if (state.thread_index() == 0)
    {
        // A queue of 1,048,576 messages and one writing thread. The pool must exist before the
        // logger, which is given it below.
        spdlog::init_thread_pool(1 << 20, 1);
        auto sink = std::make_shared<spdlog::sinks::basic_file_sink_mt>(BenchFolder() + "/spdlog.log", true);
        // With the block policy a writer waits when the queue is full instead of dropping a
        // message, so every counted item is really queued.
        logger = std::make_shared<spdlog::async_logger>("printout", sink, spdlog::thread_pool(),
                                                        spdlog::async_overflow_policy::block);
        logger->set_pattern("%d.%m.%y %H:%M:%S.%e (%t): %v");
    }
    for (auto _ : state)
        logger->info("{}: {}", "Send msg", kLine);
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0)
    {
        // The shutdown lets the pool's thread work off the queue and joins it, outside the timed
        // loop; the next run makes a new pool.
        logger.reset();
        spdlog::shutdown();
    }
}
BENCHMARK(BM_SpdlogQueue)->Threads(8)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
