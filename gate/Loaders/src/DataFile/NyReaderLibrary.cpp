// The reader library as the gate uses it: libnyreader.so loaded through the platform's module loader,
// its entry points and record accessors resolved once at load, and the plain C callbacks of its walks
// forwarded to the INyReader of the walk that runs.
#include "Loaders/DataFile/NyReaderLibrary.h"

#include "platform/ModuleLoader.h"

#include <exception>
#include <type_traits>
#include <utility>

// The reader's initialisations, walks and last error, by export name.
#define KESTRIN_NY_ENTRY_POINTS(X)                                                                           \
    X(init_nyreader_classes)                                                                                 \
    X(init_nyreader_dyn_params)                                                                              \
    X(init_nyreader_alerts)                                                                                  \
    X(init_nyreader_futlimits)                                                                               \
    X(init_nyreader_futpositions)                                                                            \
    X(for_each_class)                                                                                        \
    X(for_each_security_in_class)                                                                            \
    X(for_each_alert)                                                                                        \
    X(for_each_futlimit)                                                                                     \
    X(for_each_futposition)                                                                                  \
    X(get_nyreader_error)

namespace TS::Kestrin
{
namespace
{
struct NyEntryPoints
{
#define KESTRIN_NY_ENTRY(name) decltype(&::name) name = nullptr;
    KESTRIN_NY_ENTRY_POINTS(KESTRIN_NY_ENTRY)
#undef KESTRIN_NY_ENTRY

    template <typename Visit> void ForEach(Visit&& visit)
    {
#define KESTRIN_NY_ENTRY(name) visit(#name, name);
        KESTRIN_NY_ENTRY_POINTS(KESTRIN_NY_ENTRY)
#undef KESTRIN_NY_ENTRY
    }
};

// Resolves every member of the table; the name of the first export the library lacks, or empty.
template <typename Table> std::string Resolve(void* handle, Table& table)
{
    std::string missing;
    table.ForEach(
        [&](const char* name, auto& member)
        {
            void* address = Platform::FindSymbol(handle, name);
            if (address == nullptr && missing.empty())
                missing = name;
            member = reinterpret_cast<std::remove_reference_t<decltype(member)>>(address);
        });
    return missing;
}

// The callbacks' target while a walk runs, and what a callback threw; the reader is called from one
// thread at a time and its callbacks never start another walk.
INyReader* g_walkReader = nullptr;
std::exception_ptr g_walkFault;

// Runs a callback of the walk's reader; no reader stops the walk, and so does an exception, which is
// kept for the walk to raise once the reader has returned.
template <typename Call> int32_t Forward(Call&& call)
{
    if (g_walkReader == nullptr)
        return 0;
    try
    {
        return call(*g_walkReader);
    }
    catch (...)
    {
        g_walkFault = std::current_exception();
        return 0;
    }
}

int32_t ClassTrampoline(const void* record)
{
    return Forward([&](INyReader& r) { return r.OnClass(static_cast<const sClassParUnitedDesc*>(record)); });
}

int32_t SecurityTrampoline(const sClassParUnitedDesc* cls, const sSecurityDesc* security)
{
    return Forward([&](INyReader& r) { return r.OnSecurity(cls, security); });
}

int32_t AlertTrampoline(const void* record)
{
    return Forward([&](INyReader& r) { return r.OnAlert(static_cast<const sAlertDesc*>(record)); });
}

int32_t FutLimitTrampoline(const void* record)
{
    return Forward([&](INyReader& r) { return r.OnFutLimit(static_cast<const sFutLimit*>(record)); });
}

int32_t FutPositionTrampoline(const void* record)
{
    return Forward([&](INyReader& r) { return r.OnFutPosition(static_cast<const sFutPosition*>(record)); });
}

// The walk's reader for the duration of one walk.
class WalkScope
{
public:
    explicit WalkScope(INyReader& reader)
    {
        g_walkReader = &reader;
        g_walkFault = nullptr;
    }
    ~WalkScope()
    {
        g_walkReader = nullptr;
        g_walkFault = nullptr;
    }
    WalkScope(const WalkScope&) = delete;
    WalkScope& operator=(const WalkScope&) = delete;
    // Raises what a callback threw during the walk.
    static void RaiseFault()
    {
        if (std::exception_ptr fault = std::exchange(g_walkFault, nullptr))
            std::rethrow_exception(fault);
    }
};

class CNyReaderLibrary final : public INyReaderLibrary
{
public:
    CNyReaderLibrary(void* handle, const NyEntryPoints& entry, const NyRecordAccessors& accessors)
        : m_handle(handle), m_entry(entry), m_accessors(accessors)
    {
    }
    ~CNyReaderLibrary() override { Platform::UnloadModule(m_handle); }
    CNyReaderLibrary(const CNyReaderLibrary&) = delete;
    CNyReaderLibrary& operator=(const CNyReaderLibrary&) = delete;

    bool InitClasses(const std::string& path, const std::string& section) override
    {
        return m_entry.init_nyreader_classes(path.c_str(), section.c_str()) == 1;
    }
    bool InitDynParams(const std::string& path, const std::string& section) override
    {
        return m_entry.init_nyreader_dyn_params(path.c_str(), section.c_str()) == 1;
    }
    bool InitAlerts(const std::string& path, const std::string& section) override
    {
        return m_entry.init_nyreader_alerts(path.c_str(), section.c_str()) == 1;
    }
    bool InitFutLimits(const std::string& path, const std::string& section) override
    {
        return m_entry.init_nyreader_futlimits(path.c_str(), section.c_str()) == 1;
    }
    bool InitFutPositions(const std::string& path, const std::string& section) override
    {
        return m_entry.init_nyreader_futpositions(path.c_str(), section.c_str()) == 1;
    }
    bool ForEachClass(INyReader& reader) override
    {
        return Walk(reader, [&] { return m_entry.for_each_class(&ClassTrampoline); });
    }
    bool ForEachSecurityInClass(const std::string& classCode, INyReader& reader) override
    {
        return Walk(reader, [&]
                    { return m_entry.for_each_security_in_class(classCode.c_str(), &SecurityTrampoline); });
    }
    bool ForEachAlert(INyReader& reader) override
    {
        return Walk(reader, [&] { return m_entry.for_each_alert(&AlertTrampoline); });
    }
    bool ForEachFutPosition(INyReader& reader) override
    {
        return Walk(reader, [&] { return m_entry.for_each_futposition(&FutPositionTrampoline); });
    }
    bool ForEachFutLimit(INyReader& reader) override
    {
        return Walk(reader, [&] { return m_entry.for_each_futlimit(&FutLimitTrampoline); });
    }
    std::string GetLastError() const override
    {
        const char* text = m_entry.get_nyreader_error();
        return text != nullptr ? text : std::string();
    }
    const NyRecordAccessors& Accessors() const override { return m_accessors; }

private:
    // One walk with its callbacks forwarded to the reader; what a callback threw is raised here.
    template <typename Run> static bool Walk(INyReader& reader, Run&& run)
    {
        const WalkScope scope(reader);
        const int result = run();
        WalkScope::RaiseFault();
        return result == 1;
    }

    void* m_handle;
    NyEntryPoints m_entry;
    NyRecordAccessors m_accessors;
};
} // namespace

std::shared_ptr<INyReaderLibrary> LoadNyReaderLibrary(const std::string& name)
{
    const Platform::LoadResult loaded = Platform::ModuleLoader().Load(name);
    if (loaded.status == Platform::LoadStatus::NotFound)
        return MakeAbsentNyReaderLibrary("no file " + loaded.path);
    if (loaded.status != Platform::LoadStatus::Loaded)
        return MakeAbsentNyReaderLibrary("cannot load " + loaded.path + ": " + loaded.errorText);
    NyEntryPoints entry;
    NyRecordAccessors accessors;
    std::string missing = Resolve(loaded.handle, entry);
    if (missing.empty())
        missing = Resolve(loaded.handle, accessors);
    if (!missing.empty())
    {
        Platform::UnloadModule(loaded.handle);
        return MakeAbsentNyReaderLibrary(loaded.path + " does not export " + missing);
    }
    return std::make_shared<CNyReaderLibrary>(loaded.handle, entry, accessors);
}
} // namespace TS::Kestrin
