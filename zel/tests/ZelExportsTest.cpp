// What libzel.so exports of the catalogue: the layout table, the empty handler table and one code
// array per named layout, each reachable by name from the loaded library; the internals stay hidden.

#include "testsupport/ElfExports.h"
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "zel/Catalog.h"

namespace
{

using namespace zel::catalog;

// Loads the built shared library at run time and checks its symbol table from outside, as a client
// that knows only names would. The fixture opens the library before each test and closes it
// afterwards, so every test begins with its own handle and looks names up through Symbol. Expected
// values come from the catalogue functions, from literal names and counts, and from an ELF symbol
// listing. Pointers obtained from Symbol refer into the loaded library, so they must not be kept
// beyond the test that fetched them.
class ZelExports : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // RTLD_NOW resolves every undefined function at load, so a missing dependency fails here
        // rather than at a later call. RTLD_LOCAL keeps the symbols out of the global scope, so
        // they are reached through this handle.
        handle_ = dlopen(ZEL_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        // A fatal failure in SetUp skips the test body, so no test calls dlsym on a null handle.
        ASSERT_NE(handle_, nullptr) << dlerror();
    }
    void TearDown() override
    {
        // TearDown still runs when SetUp fails, and then the handle is null.
        if (handle_ != nullptr)
            dlclose(handle_);
    }
    // Gives null for an unknown name, which the tests use both to demand a symbol and to prove one
    // absent. dlsym carries no type, so each caller must cast to the right one.
    void* Symbol(const std::string& name) const { return dlsym(handle_, name.c_str()); }

    void* handle_ = nullptr;
};

TEST_F(ZelExports, LayoutTableReachesEveryExportedLayout)
{
    const auto* table = static_cast<const X_MTABLE_TYPE*>(Symbol("_x_mtable"));
    ASSERT_NE(table, nullptr);
    size_t count = 0;
    // The table carries no length; an entry with id 0 ends it and is not counted.
    for (; table[count].id != 0; ++count)
    {
        const MessageDesc* m = FindMessage(table[count].id);
        ASSERT_NE(m, nullptr) << table[count].id;
        EXPECT_EQ(table[count].level, m->level);
        const LayoutDesc& layout = GetLayout(m->layout);
        if (layout.exported)
        {
            // Compares addresses, not contents: the entry must point at the very array exported
            // under the prefixed name, for example _XX__ZELF_FILETIME for the layout
            // ZELF_FILETIME.
            EXPECT_EQ(table[count].layout, Symbol(std::string("_XX__") + layout.name)) << layout.name;
        }
        else
        {
            // Fatal because the next check reads through this pointer.
            ASSERT_NE(table[count].layout, nullptr);
            EXPECT_EQ(table[count].layout[1],
                      0); // the private empty layout: no codes (word 0 is the codec's)
        }
    }
    // The loop only proves that the listed entries are right; the fixed count catches one that was
    // dropped or added. It has to change together with the catalogue.
    EXPECT_EQ(count, 224u);

    const auto* handlers = static_cast<const X_WTABLE_TYPE*>(Symbol("_x_wtable"));
    ASSERT_NE(handlers, nullptr);
    // Id 0 in the very first entry means the table holds nothing but its terminator.
    EXPECT_EQ(handlers[0].id, 0u);
}

TEST_F(ZelExports, NestedLayoutsPointIntoTheLibrary)
{
    const auto* order = static_cast<const int64_t*>(Symbol("_XX__ZELF_ORDER_EX12"));
    const auto* filetime = static_cast<const int64_t*>(Symbol("_XX__ZELF_FILETIME"));
    ASSERT_NE(order, nullptr);
    ASSERT_NE(filetime, nullptr);
    int references = 0;
    // Starts at word 1 because word 0 is not a layout code. A nested layout appears in the code
    // array as the address of its own array, so each word equal to filetime's address adds 1.
    for (const int64_t* c = order + 1; *c != 0; ++c)
        references += *c == reinterpret_cast<int64_t>(filetime);
    EXPECT_EQ(references, 2); // date_time and kill_date_time
}

TEST_F(ZelExports, ExportsEveryNamedLayoutAndNothingInternal)
{
    for (const auto& l : Layouts())
    {
        if (l.exported)
        {
            EXPECT_NE(Symbol(std::string("_XX__") + l.name), nullptr) << l.name;
        }
    }
    EXPECT_EQ(Symbol("_XX__NO_BODY"), nullptr);

    // No C++ name leaves the library, neither its own nor the standard library's template instances.
    const auto exported = testsupport::ExportedSymbols(ZEL_LIBRARY_PATH);
    // Guards the loop below, which would pass without checking anything if the symbol listing came
    // back empty.
    EXPECT_GT(exported.size(), 220u);
    // Mangled C++ names begin with _Z. rfind with position 0 tests only the start of the string:
    // _ZN3zel gives 0 and fails, while _x_mtable gives npos and passes.
    for (const auto& name : exported)
        EXPECT_NE(name.rfind("_Z", 0), 0u) << name;
}

TEST_F(ZelExports, ExportsTheConnectionInterface)
{
    // Lookup by plain name succeeds only for symbols with C linkage, and works for variables as
    // well as functions. The non-fatal check lets one run report every missing name.
    for (const char* name : {"connection_array",
                             "DeletedPointsList",
                             "gZEL_max_mtu",
                             "zel_connect",
                             "zel_connect_until_stop",
                             "zel_new_connect_stop",
                             "zel_raise_connect_stop",
                             "zel_delete_connect_stop",
                             "zel_set_warning_handler",
                             "zel_disconnect",
                             "is_connected",
                             "zel_get_source_ip",
                             "zel_get_dest_ip",
                             "set_error_handler_callback",
                             "set_NOP_MAGIC_callback",
                             "set_unified_transaction_callback",
                             "set_unified_transaction_ex_callback",
                             "set_transaction_tag",
                             "get_transaction_tag",
                             "set_transaction_flag",
                             "start_transaction_thread",
                             "get_transaction_thread_handle",
                             "set_max_zel_mtu",
                             "zel_lock_connection",
                             "zel_unlock_connection",
                             "zel_hold_flush",
                             "zel_release_flush",
                             "zel_read",
                             "zel_write",
                             "chop",
                             "strncpy2",
                             "netlib_init",
                             "net_connect",
                             "NetFunction",
                             "get_sUnifiedTransStructEx_trans_id",
                             "get_sUnifiedTransStructEx_mid",
                             "get_sUnifiedTransStructEx_firm_id",
                             "get_sUnifiedTransStructEx_user",
                             "get_sUnifiedTransStructEx_trans_size",
                             "get_sUnifiedTransStructEx_trans_data",
                             "get_sUnifiedTransStructEx_kill_before",
                             "get_sUnifiedTransStructEx_perms_array_size",
                             "get_sUnifiedTransStructEx_perms_array",
                             "get_sUnifiedTransStructEx_user_name",
                             "get_sUnifiedTransStructEx_user_name_len",
                             "get_sUnifiedTransStructEx_user_phone",
                             "get_sUnifiedTransStructEx_user_phone_len",
                             "get_sUnifiedTransStructEx_on_behalf_of_uid",
                             "get_sUnifiedTransStructEx_permitted_tags_count",
                             "get_sUnifiedTransStructEx_permitted_tag",
                             "get_sAlertEx6_send_type",
                             "new_unified_transaction_order",
                             "delete_unified_transaction_order"})
        EXPECT_NE(Symbol(name), nullptr) << name;
    // The end point's internals and the test seams stay inside.
    for (const char* name : {"CheckDestroy", "g_TCP_init_result", "PointDestroyMutex"})
        EXPECT_EQ(Symbol(name), nullptr) << name;
}

// A handle outside the table, called through the loaded library, is answered without touching memory.
TEST_F(ZelExports, OutOfRangeHandlesAnswerTwoThroughTheLibrary)
{
    using Disconnect = uint32_t (*)(uint32_t);
    // The alias must match the real signature, since nothing checks it after the cast; the lock
    // function takes and returns the same types, so it shares the alias.
    auto disconnect = reinterpret_cast<Disconnect>(Symbol("zel_disconnect"));
    auto lock = reinterpret_cast<Disconnect>(Symbol("zel_lock_connection"));
    ASSERT_NE(disconnect, nullptr);
    ASSERT_NE(lock, nullptr);
    EXPECT_EQ(disconnect(1024), 2u);
    // Handle 0 is refused just like one that is too large.
    EXPECT_EQ(disconnect(0), 2u);
    EXPECT_EQ(lock(5000), 2u);
}

} // namespace
