// What libnyreader.so exports: the reader's inits, walks, last error and record accessors, the
// runtime's flat C names, and the C++ types it shares with the server's programs, each found by its
// name in the loaded library and used through it, and nothing else (none of the runtime's C++ names,
// so that the gateway's own classes of similar names in the same process never meet the runtime's);
// and the library loaded and unloaded as a host does it.

#include "LoadedReader.h"
#include "jddata/Descriptors.h"
#include "testsupport/ElfExports.h"
#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
// Names separated by blanks, each with the prefix.
void AddNames(std::set<std::string>& names, const std::string& prefix, const std::string& list)
{
    std::istringstream in(list);
    for (std::string name; in >> name;)
        names.insert(prefix + name);
}

std::set<std::string> ReaderNames()
{
    std::set<std::string> names;
    AddNames(
        names, "",
        "init_nyreader_classes init_nyreader_classes_file init_nyreader_dyn_params "
        "init_nyreader_dyn_params_file init_nyreader_alerts init_nyreader_futlimits "
        "init_nyreader_futpositions "
        "for_each_class for_each_security for_each_security_in_class for_each_dynamic_params for_each_alert "
        "for_each_futlimit for_each_futposition get_nyreader_error");
    AddNames(names, "get_sClassParUnitedDesc_", "class_code fh fl ch cl par_desc");
    AddNames(names, "get_sParDesc_",
             "par_id flags scale db_name short_name long_name enum par_info par_info_ex next");
    AddNames(names, "get_sSecurityDesc_",
             "sec_code ISIN reg_number CFI short_name long_name base_sec_code base_class_code sec_type "
             "sec_subtype "
             "list_level specific_flags min_step face_value face_unit scale mat_date lot_size trade_currency "
             "option_strike CCY1 CCY2 couponvalue couponperiod nextcoupon buybackdate buybackprice "
             "yieldatprevwaprice step_price_currency closeval stock_code sedol_code ric_code cusip_code "
             "stock_name "
             "bsid qtyScale qty_scale_CCY1 qty_scale_CCY2 expdate settleCode tickSizeTableId settleDate "
             "accruedint "
             "accruedIntScale benchmark last_dynamic_params");
    AddNames(
        names, "get_sAlertDesc_",
        "send_type firm_id type perms perms_ex perms_ex2 flags client_code data_id_ptr data_id_size body_ptr "
        "body_size class_code user_id_ptr user_id_size");
    AddNames(
        names, "get_sFutLimit_",
        "firmid trdaccid limit_type liquidity_coeff cbp_prev_limit cbplimit cbplused cbplplanned varmargin "
        "accruedint kgo cbplused_for_orders cbplused_for_positions options_premium net_options_value "
        "ts_comission currcode real_varmargin risk_level go_planned go_without_orders indicative_varmargin");
    AddNames(
        names, "get_sFutPosition_",
        "firmid trdaccid seccode start_buy start_sell start_net today_buy today_sell total_net open_buys "
        "open_sells cbplplanned varmargin avrposnprice positionvalue total_varmargin real_varmargin premium");
    return names;
}

// The runtime's flat names that the library carries beside the reader's.
const char* const RuntimeNames =
    "jdraise jdraise_ex jdraisec jdraisec_ex jdraiseos jdraiseos_ex jdraisesoc "
    "jdraisesoc_ex place convert_error seh_translator util_set_se_translator jdalloc "
    "jdfree memTraceMalloc pcsscanf pcsscanf_s GetCurrentProcessIdValue "
    "error verror warning vwarning oserrori oserrori_ex socerrori socerrori_ex event vevent devent "
    "vdevent exc_h_print netevent init_eventlog init_errorlog init_logs init_dealliblog util_init "
    "netutil_init shutdown_logs util_set_mark getsmark SetDebugLevel GetDebugLevel "
    "EnableForwardLogToConsole create_tree setbanner setbanner_ptr unsetbanner_ptr appendappinfo "
    "getappinfo SendVornelError MemTraceInit MemTraceShutDown memTraceAddPtr memTraceDelPtr "
    "memTraceFree memTraceRealloc TrafficTraceInit TrafficTraceShutDown TrafficTrace "
    "IsFullDumpLimitExceeded SetDisableDumpsOnProcessStop IsAutoDumpCreationEnabled "
    "EnableAutoDumpCreation CreateProcessDump CreateProcessCrashDump ExcFilterI ServerStackWalk "
    "DrawCurrentStack VTerminateThread VTerminateThreadEx";

// The shared C++ types' members, virtual tables and type information, as the demangler writes them.
std::set<std::string> SharedTypeNames()
{
    std::set<std::string> names;
    for (const std::string type : {"PARAMS_DESC", "SECURITY_DESC"})
        for (const std::string& member :
             {type + "()", type + "(" + type + " const&)", type + "(" + type + "&&)",
              "operator=(" + type + " const&)", "operator=(" + type + "&&)", "~" + type + "()",
              std::string("GetMaxSize()")})
            names.insert(type + "::" + member);
    names.insert("PARAMS_DESC::CompareEnumDesc(PARAMS_DESC const&) const");
    for (const std::string type : {"vesk::data::SessionState", "vesk::data::ParamsIndexBind"})
    {
        names.insert(type + "::operator=(" + type + " const&)");
        names.insert(type + "::operator=(" + type + "&&)");
    }
    const std::string base = "JdDataIFaces::IJdDataInterface";
    AddNames(names, base + "::",
             "IJdDataInterface() IJdDataInterface(JdDataIFaces::IJdDataInterface~const&) ~IJdDataInterface() "
             "operator=(JdDataIFaces::IJdDataInterface~const&)");
    const std::string cust = "JdDataIFaces::ICurDataCust";
    AddNames(names, cust + "::",
             "ICurDataCust(TCurrentData&) ICurDataCust(JdDataIFaces::ICurDataCust~const&) ~ICurDataCust() "
             "operator=(JdDataIFaces::ICurDataCust~const&) Element(unsigned~int)");
    const std::string it = "JdDataIFaces::ICurDataIterator";
    AddNames(
        names, it + "::",
        "ICurDataIterator(TCurrentData&) ICurDataIterator(JdDataIFaces::ICurDataIterator~const&) "
        "~ICurDataIterator() operator=(JdDataIFaces::ICurDataIterator~const&) Begin(int) Next() Current() "
        "Fault[abi:cxx11]()~const");
    AddNames(names, "TAbstractStorage::", "RefusedText(unsigned~int) CallRefused(unsigned~int)~const");
    AddNames(names, "TCurrentData::",
             "TCurrentData() ~TCurrentData() Init(char~const*,~bool) TakeViewsOf(TCurrentData&) LoadData() "
             "Changed[abi:cxx11]()~const BeginPass() ResetData() Close() "
             "GetData4Reading(unsigned~int,~void*,~unsigned~int) CopyElement(unsigned~int,~void*) "
             "CopyMarkedValues(unsigned~int,~void*) CopyMarkedValuesAhead(unsigned~int,~void*,~unsigned~int) "
             "ReadElementAhead(unsigned~int,~unsigned~int,~void~(*)(unsigned~char~const*,~void*),~void*) "
             "TouchForWrite(unsigned~int~const*,~unsigned~long,~unsigned~long&) GetDataCust(unsigned~int) "
             "GetDoubleParam(unsigned~int,~unsigned~int) GetLongParam(unsigned~int,~unsigned~int) "
             "GetElements(unsigned~int*) GetMaxSecs() ViewCount()~const");
    for (const std::string& type :
         {base, cust, it, std::string("TAbstractStorage"), std::string("TCurrentData")})
        for (const char* what : {"vtable for ", "typeinfo for ", "typeinfo name for "})
            names.insert(what + type);
    AddNames(names, "memutil::Redefine_NewDelete_<13>::operator~",
             "new(unsigned~long) new[](unsigned~long) delete(void*) delete[](void*) "
             "new(unsigned~long,~void*) new[](unsigned~long,~void*) delete(void*,~void*) "
             "delete[](void*,~void*)");
    // In the lists "~" stands for a blank, except where a destructor's name begins.
    std::set<std::string> spaced;
    for (std::string name : names)
    {
        for (std::size_t at = 0; (at = name.find('~', at)) != std::string::npos; ++at)
            if (at < 2 || name.compare(at - 2, 2, "::") != 0)
                name[at] = ' ';
        spaced.insert(name);
    }
    return spaced;
}

std::string Demangled(const std::string& name)
{
    int status = 0;
    char* text = abi::__cxa_demangle(name.c_str(), nullptr, nullptr, &status);
    const std::string result = status == 0 && text != nullptr ? text : name;
    std::free(text);
    return result;
}

TEST(NyreaderExports, EveryReaderFunctionIsFoundByNameAndNothingElseLeavesTheLibrary)
{
    const std::set<std::string> reader = ReaderNames();
    EXPECT_EQ(reader.size(), 15u + 6 + 10 + 47 + 15 + 22 + 18);
    const nytest::LoadedReader loaded;
    for (const std::string& name : reader)
        EXPECT_NE(Platform::FindSymbol(loaded.Handle(), name.c_str()), nullptr) << name;

    std::set<std::string> allowed = reader;
    AddNames(allowed, "", RuntimeNames);
    const std::set<std::string> shared = SharedTypeNames();
    EXPECT_EQ(shared.size(), 53u + 5 + 24);
    allowed.insert(shared.begin(), shared.end());
    std::set<std::string> exported;
    for (const std::string& name : testsupport::ExportedSymbols(NYREADER_LIBRARY_PATH))
        exported.insert(Demangled(name));
    ASSERT_FALSE(exported.empty());
    for (const std::string& name : exported)
        EXPECT_TRUE(allowed.count(name)) << "also exported: " << name;
    for (const std::string& name : allowed)
        EXPECT_TRUE(exported.count(name)) << "not exported: " << name;
}

// The shared types used through the loaded library alone, as another of the server's programs does.
TEST(NyreaderExports, TheSharedTypesWorkThroughTheLibrarysOwnMembers)
{
    const nytest::LoadedReader loaded;
    const auto find = [&](const char* name)
    {
        void* address = Platform::FindSymbol(loaded.Handle(), name);
        if (address == nullptr)
            throw std::runtime_error(std::string("no export ") + name);
        return address;
    };
    using Make = void (*)(void*);
    using Copy = void (*)(void*, const void*);
    using LotSize = int32_t (*)(const void*);
    EXPECT_EQ(reinterpret_cast<uint64_t (*)()>(find("_ZN11PARAMS_DESC10GetMaxSizeEv"))(), 2423u);
    EXPECT_EQ(reinterpret_cast<int (*)()>(find("_ZN13SECURITY_DESC10GetMaxSizeEv"))(), 1644);

    // A security made, copied and destroyed by the library: the cleared record has a lot size of 1.
    alignas(SECURITY_DESC) unsigned char made[sizeof(SECURITY_DESC)];
    alignas(SECURITY_DESC) unsigned char copied[sizeof(SECURITY_DESC)];
    std::memset(made, 0x5a, sizeof made);
    reinterpret_cast<Make>(find("_ZN13SECURITY_DESCC1Ev"))(made);
    const auto lotSize = reinterpret_cast<LotSize>(find("get_sSecurityDesc_lot_size"));
    EXPECT_EQ(lotSize(made), 1);
    reinterpret_cast<SECURITY_DESC*>(made)->lot_size = 10;
    reinterpret_cast<SECURITY_DESC*>(made)->names.push_back({1, "short", "long"});
    reinterpret_cast<Copy>(find("_ZN13SECURITY_DESCC1ERKS_"))(copied, made);
    EXPECT_EQ(lotSize(copied), 10);
    ASSERT_EQ(reinterpret_cast<SECURITY_DESC*>(copied)->names.size(), 1u);
    EXPECT_EQ(reinterpret_cast<SECURITY_DESC*>(copied)->names[0].long_name, "long");
    reinterpret_cast<Make>(find("_ZN13SECURITY_DESCD1Ev"))(copied);
    reinterpret_cast<Make>(find("_ZN13SECURITY_DESCD1Ev"))(made);

    // The allocation mix-in's new gives zeroed memory from the library's allocator, its delete frees it.
    const auto allocate =
        reinterpret_cast<void* (*)(std::size_t)>(find("_ZN7memutil19Redefine_NewDelete_ILi13EEnwEm"));
    unsigned char* block = static_cast<unsigned char*>(allocate(64));
    ASSERT_NE(block, nullptr);
    EXPECT_TRUE(std::all_of(block, block + 64, [](unsigned char c) { return c == 0; }));
    reinterpret_cast<void (*)(void*)>(find("_ZN7memutil19Redefine_NewDelete_ILi13EEdlEPv"))(block);
}

// The library loaded on its own, as a host program loads it.
class Library
{
public:
    // Lazy binding: the library may name functions that another module of the host supplies.
    Library() : m_handle(::dlopen(NYREADER_LIBRARY_PATH, RTLD_LAZY | RTLD_LOCAL))
    {
        if (m_handle == nullptr)
            throw std::runtime_error(::dlerror());
    }
    ~Library() { Close(); }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;
    template <typename Function> Function Get(const char* name)
    {
        auto* function = reinterpret_cast<Function>(::dlsym(m_handle, name));
        if (function == nullptr)
            throw std::runtime_error(std::string("no export ") + name);
        return function;
    }
    void Close()
    {
        if (m_handle != nullptr)
            ::dlclose(m_handle);
        m_handle = nullptr;
    }

private:
    void* m_handle;
};

using UtilInit = int (*)(const char*, const char*, const char*, const char*);

std::size_t TaskCount()
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        n += entry.is_directory() ? 1 : 0;
    return n;
}

TEST(NyreaderLibrary, ItsOwnCallsOfErrorReachItsOwnLog)
{
    // The C library has an error(3) of its own; the library's internal reports must not land there.
    const testsupport::TempDir dir("library");
    dir.Write("plain", "a file where a folder is wanted");
    Library library;
    // In a thread of its own, whose per-thread records go with it: the library can then be unloaded.
    std::thread(
        [&]
        {
            library.Get<UtilInit>("util_init")(nullptr, (dir / "errors.log").c_str(), nullptr, nullptr);
            EXPECT_ANY_THROW(
                library.Get<void (*)(const char*)>("create_tree")((dir / "plain/sub/x.log").c_str()));
        })
        .join();
    EXPECT_NE(dir.Read("errors.log").find("Error: create_tree(" + (dir / "plain/sub/x.log") + ") failed."),
              std::string::npos)
        << dir.Read("errors.log");
}

TEST(NyreaderLibrary, UnloadingWritesEveryQueuedLineAndEndsItsThreads)
{
    const testsupport::TempDir dir("unload");
    // A thread made and joined first: what the process starts beside its first thread (ThreadSanitizer's
    // own thread) is then among the tasks counted before the library is loaded.
    std::thread([] {}).join();
    const std::size_t tasks = TaskCount();
    Library library;
    // A thread of the host logs and ends; its per-thread records go with it, so the library can unload.
    std::thread(
        [&]
        {
            library.Get<UtilInit>("util_init")((dir / "events.log").c_str(), nullptr, nullptr, nullptr);
            auto event = library.Get<void (*)(const char*, ...)>("event");
            for (int i = 0; i < 2000; ++i)
                event("line %d", i);
        })
        .join();
    library.Close();
    EXPECT_EQ(TaskCount(), tasks);
    const std::string events = dir.Read("events.log");
    EXPECT_EQ(std::count(events.begin(), events.end(), '\n'), 2000);
    EXPECT_NE(events.find(": line 1999\n"), std::string::npos);
}

} // namespace
