// Feeds damaged class files to the class storage: a file written by nygen with the input laid over it
// (an offset from the input's first four bytes, a cut when the fifth is odd), or the input itself as the
// whole file. Every load ends with the classes or with an error text, never reading past the file and
// never looping without end; every record read answers through its accessors.

#include "ClassesReader.h"
#include "fuzzsupport/OverlaidFile.h"
#include "nygen/ClassFile.h"
#include "nyreader/NyReaderRecords.h"
#include "testsupport/DiscardedRuntimeLogs.h"
#include "testsupport/TempDir.h"

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <string>

namespace
{
const std::string& FuzzFile()
{
    static const testsupport::TempDir folder("nyclass-fuzz",
                                             std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
    static const std::string path = folder / "class.ny";
    return path;
}

SECURITY_DESC Security(uint32_t id)
{
    SECURITY_DESC security;
    security.sec_id = id;
    std::snprintf(security.sec_code, sizeof security.sec_code, "SEC%u", id);
    security.names = {{25, "short", "long name"}, {9, "s", "l"}};
    security.second_list.resize(1);
    return security;
}

const std::string& BaseFile()
{
    static const std::string bytes = []
    {
        nygen::ClassPlan a;
        a.class_id = 1;
        a.class_code = "TQBR";
        a.securities = {Security(1), Security(2)};
        PARAMS_DESC param;
        param.par_id = 5;
        param.names = {{25, "ru", "ru long", "enum"}};
        a.params = {param, param};
        nygen::ClassPlan empty;
        empty.magic = 0;
        nygen::ClassPlan b = a;
        b.class_id = 2;
        b.class_code = "SPBFUT";
        return nygen::ClassFileBytes({a, empty, b});
    }();
    return bytes;
}

int32_t TouchSecurity(const sClassParUnitedDesc* desc, const sSecurityDesc* security)
{
    volatile std::size_t sum = std::strlen(get_sClassParUnitedDesc_class_code(desc));
    sum = sum + std::strlen(get_sSecurityDesc_sec_code(security)) +
          std::strlen(get_sSecurityDesc_benchmark(security));
    for (const uint16_t lang : {25, 9})
        if (const char* name = get_sSecurityDesc_long_name(security, lang))
            sum = sum + std::strlen(name);
    return 1;
}

int32_t TouchClass(const sClassParUnitedDesc* desc)
{
    volatile std::size_t sum =
        std::strlen(get_sClassParUnitedDesc_fh(desc)) + std::strlen(get_sClassParUnitedDesc_cl(desc));
    for (const sParDesc* param = get_sClassParUnitedDesc_par_desc(desc); param;
         param = get_sParDesc_next(desc))
    {
        sum = sum + std::strlen(get_sParDesc_db_name(param));
        if (const char* text = get_sParDesc_enum(param, 25))
            sum = sum + std::strlen(text);
    }
    return 1;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    std::string bytes;
    fuzzsupport::OverlaidFile(data, size, BaseFile(), bytes);
    {
        std::ofstream out(FuzzFile(), std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    auto& classes = nyreader::Classes();
    try
    {
        classes.InitFromFile(FuzzFile().c_str());
        classes.ForEachClass(TouchClass);
        classes.ForEachSecurity(TouchSecurity);
    }
    catch (const std::exception& e)
    {
        if (e.what()[0] == 0)
            __builtin_trap(); // every failure names itself
    }
    return 0;
}
