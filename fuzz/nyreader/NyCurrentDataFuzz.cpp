// Feeds damaged current-data files to the reader: a small file written by nygen with the input laid over
// it (an offset from the input's first four bytes, a cut when the fifth is odd), or the input itself as
// the whole file. Every load ends loaded or with an error text; every element read and every walk over
// the change records stays inside the file and ends.

#include "fuzzsupport/FuzzFiles.h"
#include "fuzzsupport/OverlaidFile.h"
#include "jddata/CurrentData.h"
#include "nygen/DataFile.h"
#include "testsupport/DiscardedRuntimeLogs.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

namespace
{
const std::string& FuzzFile()
{
    static const testsupport::TempDir folder = fuzzsupport::MemoryFolder("nycurdata-fuzz");
    static const std::string path = folder / "data.ny";
    return path;
}

const std::string& BaseFile()
{
    static const std::string bytes = []
    {
        nygen::DataFilePlan plan;
        plan.maxElements = 8;
        plan.dataPageCapacity = 4 * 1080;
        plan.indexPageCapacity = 256;
        nygen::ElementPlan element;
        element.sec_id = 5;
        element.class_id = 2;
        element.ints = {{1, 7}};
        element.doubles = {{2, 1.5}};
        plan.elements = {element};
        for (int32_t i = 0; i < 12; ++i)
        {
            nygen::ChangePlan change;
            change.number = i;
            change.sec_id = static_cast<uint32_t>(i % 8);
            change.mask = {0x03};
            change.values4 = {1, 2};
            change.values8 = {3};
            plan.changes.push_back(change);
        }
        return nygen::DataFileBytes(plan);
    }();
    return bytes;
}

void Walk(TCurrentData& data, int32_t from)
{
    JdDataIFaces::ICurDataIterator it(data);
    std::size_t records = 0;
    for (const ENC_DATA* record = it.Begin(from); record; record = it.Next())
    {
        // A record handed out lies whole in the page copy: touch its last byte.
        volatile uint8_t last =
            reinterpret_cast<const uint8_t*>(record)[JdDataIFaces::EncDataLength(*record) - 1];
        (void)last;
        if (++records > 1000000)
            __builtin_trap(); // a walk that does not end
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    static std::string bytes; // kept from input to input
    fuzzsupport::OverlaidFile(data, size, BaseFile(), bytes);
    fuzzsupport::WriteWhole(FuzzFile(), bytes.data(), bytes.size());
    TCurrentData current;
    current.Init(FuzzFile().c_str(), false);
    try
    {
        current.LoadData();
    }
    catch (const std::exception& e)
    {
        if (e.what()[0] == 0)
            __builtin_trap(); // every failure names itself
        return 0;
    }
    std::vector<uint8_t> buffer(1072);
    const uint32_t limit = std::min<uint32_t>(current.GetMaxSecs(), 64);
    for (uint32_t n = 0; n < limit; ++n)
    {
        current.GetData4Reading(n, buffer.data(), 1072);
        current.GetLongParam(n, 1);
        current.GetDoubleParam(n, 2);
    }
    Walk(current, 0);
    Walk(current, 6);
    Walk(current, -1);
    return 0;
}
