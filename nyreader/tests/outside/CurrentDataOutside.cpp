// A program of the server's own beside libnyreader.so, linking that library alone: it writes a small
// current-data file, then constructs a TCurrentData and reads it through the library's exports (the
// store's members, its element view and its iterator), as the server's other programs do. It answers 0
// when every read gave what the file holds, else 1 with each difference on the error stream.
// Usage: nyreader_outside_program <folder>

#include "jddata/CurrentData.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
int g_failures = 0;

void Check(bool holds, const char* what)
{
    if (!holds)
    {
        std::fprintf(stderr, "failed: %s\n", what);
        ++g_failures;
    }
}

template <typename T> void Put(std::string& bytes, std::size_t at, T value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// A block's header at the position: magic, capacity, used bytes, own position, record count.
void Header(std::string& bytes, uint32_t at, uint32_t capacity, uint32_t used, uint32_t records)
{
    Put<uint16_t>(bytes, at, 0xFFED);
    Put<uint32_t>(bytes, at + 4, capacity);
    Put<uint32_t>(bytes, at + 8, used);
    Put<uint32_t>(bytes, at + 12, at);
    Put<uint32_t>(bytes, at + 20, records);
}

constexpr uint32_t DataCapacity = 4 * 1080;
constexpr uint32_t IndexCapacity = 256;
constexpr uint32_t DataPage = 132;
constexpr uint32_t IndexPage = DataPage + DataCapacity + 28;
constexpr uint32_t Element3 = DataPage + 24 + 3 * 1080;

// Four elements on one data page, element 3 of class 7 with value 0 = -42 and value 1 = 2.5, and one
// index page with one change record of element 3.
std::string FileBytes()
{
    std::string bytes(IndexPage + IndexCapacity + 28, '\0');
    Header(bytes, 0, 104, 0, 0);
    std::memcpy(bytes.data() + 24, TCurrentData::TypeText, 36);
    const uint32_t head = 24;
    Put<uint32_t>(bytes, head + 44, 1);
    Put<uint32_t>(bytes, head + 48, 4);
    Put<uint32_t>(bytes, head + 52, 1);
    Put<uint32_t>(bytes, head + 56, DataCapacity);
    Put<uint64_t>(bytes, head + 64, DataPage);
    Put<uint32_t>(bytes, head + 72, IndexCapacity);
    Put<uint64_t>(bytes, head + 80, IndexPage);
    Put<uint64_t>(bytes, head + 88, IndexPage);
    Put<uint32_t>(bytes, head + 100, 1);
    Header(bytes, DataPage, DataCapacity, 0, 0);
    Put<uint16_t>(bytes, Element3 + 8, 1);
    Put<uint32_t>(bytes, Element3 + 28, 7);
    bytes[Element3 + 36] = 0x03;
    Put<int32_t>(bytes, Element3 + 56, -42);
    Put<double>(bytes, Element3 + 64, 2.5);
    Header(bytes, IndexPage, IndexCapacity, 37, 1);
    const uint32_t record = IndexPage + 24;
    Put<int32_t>(bytes, record + 8, 0);
    bytes[record + 16] = 1;
    bytes[record + 17] = 1;
    Put<uint32_t>(bytes, record + 20, 3);
    Put<uint32_t>(bytes, record + 24, 7);
    bytes[record + 32] = 0x01;
    Put<uint32_t>(bytes, record + 33, 100);
    return bytes;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    const std::string path = std::string(argv[1]) + "/data.ny";
    {
        const std::string bytes = FileBytes();
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out.flush())
            return 2;
    }
    try
    {
        TCurrentData data;
        data.Init(path.c_str(), false);
        data.LoadData();
        Check(data.GetMaxSecs() == 4, "GetMaxSecs");
        uint32_t elements = 0;
        data.GetElements(&elements);
        Check(elements == 1, "GetElements");
        Check(data.GetLongParam(3, 0) == -42, "GetLongParam");
        Check(data.GetDoubleParam(3, 1) == 2.5, "GetDoubleParam");
        unsigned char copy[1072] = {};
        Check(data.GetData4Reading(3, copy, sizeof copy) == copy && copy[20] == 7, "GetData4Reading");
        Check(data.GetData4Reading(4, copy, sizeof copy) == nullptr, "GetData4Reading beyond the pages");
        Check(data.Changed().empty(), "Changed");

        JdDataIFaces::ICurDataCust cust(data);
        const NY_DATA_CUST* element = cust.Element(3);
        Check(element != nullptr && element->bytes[28] == 7, "ICurDataCust::Element");

        JdDataIFaces::ICurDataIterator it(data);
        const ENC_DATA* change = it.Begin(0);
        Check(change != nullptr && change->sec_id == 3 && change->class_id == 7, "ICurDataIterator::Begin");
        Check(it.Next() == nullptr && it.Fault().empty(), "ICurDataIterator::Next");

        data.Close();
        Check(data.GetMaxSecs() == 0, "GetMaxSecs after Close");

        TCurrentData missing;
        const std::string gone = std::string(argv[1]) + "/missing.ny";
        missing.Init(gone.c_str(), false);
        std::string raised;
        try
        {
            missing.LoadData();
        }
        catch (const std::exception& e)
        {
            raised = e.what();
        }
        Check(raised == "Can't load data from file '" + gone + "'", "LoadData of a missing file");
    }
    catch (const std::exception& e)
    {
        std::fprintf(stderr, "raised: %s\n", e.what());
        return 1;
    }
    return g_failures == 0 ? 0 : 1;
}
