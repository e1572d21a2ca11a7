// What libnyreader.so exports: the runtime's flat C names, and no C++ name at all, so that the
// gateway's own classes of similar names in the same process never meet the runtime's.

#include "testsupport/ElfExports.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

TEST(NyreaderExports, OnlyTheFlatCInterfaceLeavesTheLibrary)
{
    const auto exported = testsupport::ExportedSymbols(NYREADER_LIBRARY_PATH);
    ASSERT_FALSE(exported.empty());
    for (const auto& name : exported)
        EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
    for (const char* name : {"jdraise",
                             "jdraise_ex",
                             "jdraisec",
                             "jdraisec_ex",
                             "jdraiseos",
                             "jdraiseos_ex",
                             "jdraisesoc",
                             "jdraisesoc_ex",
                             "place",
                             "convert_error",
                             "seh_translator",
                             "util_set_se_translator",
                             "jdalloc",
                             "jdfree",
                             "pcsscanf",
                             "pcsscanf_s",
                             "GetCurrentProcessIdValue",
                             "MemTraceInit",
                             "MemTraceShutDown",
                             "memTraceAddPtr",
                             "memTraceDelPtr",
                             "memTraceMalloc",
                             "memTraceFree",
                             "memTraceRealloc",
                             "TrafficTraceInit",
                             "TrafficTraceShutDown",
                             "TrafficTrace",
                             "IsFullDumpLimitExceeded",
                             "SetDisableDumpsOnProcessStop",
                             "IsAutoDumpCreationEnabled",
                             "EnableAutoDumpCreation",
                             "CreateProcessDump",
                             "CreateProcessCrashDump",
                             "ExcFilterI",
                             "ServerStackWalk",
                             "DrawCurrentStack",
                             "VTerminateThread",
                             "VTerminateThreadEx",
                             "get_sClassParUnitedDesc_par_desc",
                             "get_sParDesc_next",
                             "get_sSecurityDesc_accruedIntScale",
                             "get_sFutLimit_indicative_varmargin",
                             "get_sFutPosition_premium"})
        EXPECT_NE(std::find(exported.begin(), exported.end(), name), exported.end()) << name;
}

} // namespace
