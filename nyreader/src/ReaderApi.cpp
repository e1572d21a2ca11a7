// The reader's exported C interface: each export runs its guards, then its body, and turns whatever the
// body raised into a result of 0 with the raised text as the last error, so no exception leaves it.

#include "nyreader/NyReader.h"

#include "AlertsReader.h"
#include "ClassesReader.h"
#include "DynamicParams.h"
#include "FuturesFiles.h"
#include "LastError.h"
#include "WriteAhead.h"

#include <exception>
#include <memory>
#include <string>

namespace
{
// The guards below impose an order of calls: the classes come up first, then the dynamic
// parameters or the alerts, then the walks that need them. The futures inits and walks check
// neither storage.
constexpr const char* ClassesNotReady = "classes storage is not initialized";
constexpr const char* DynamicParamsNotReady = "dynamic parameters storage is not initialized";

// Returns 0, the failure result of the int exports, so that a guard can store its text and leave
// in one statement.
int Fail(const std::string& text)
{
    nyreader::SetLastError(text);
    return 0;
}

// Runs the body, keeping what it raised as the last error.
template <typename Body> int Guarded(Body body)
{
    // The body must yield an int, which passes through unchanged. A body's own 0, such as a
    // futures walk ended by its callback, therefore leaves the last error as it was.
    try
    {
        return body();
    }
    catch (const std::exception& e)
    {
        // The text is copied into the stored last error, so it outlives the exception it came
        // from.
        return Fail(e.what());
    }
    catch (...)
    {
        return Fail("unknown exception in nyreader");
    }
}

// The class walk's callback takes the class record; the exported one takes any record.
NyEnumCallback g_classCallback = nullptr;
// The thunk has no context argument through which a callback could travel, so it takes it from the
// global, which must be set before the walk starts.
int32_t ClassThunk(const sClassParUnitedDesc* record)
{
    return g_classCallback(record);
}

// The walk's look-ahead: the security's element of the current-data file, which the callback's copy of
// its current values reads.
void PrefetchCurrentValues(const sSecurityDesc& security)
{
    nyreader::DynamicParams().LookAhead(security);
}

// A walk over securities is one pass of the current-values reads its callbacks make.
struct CurrentValuesPass
{
    // Begin and end are tied to a scope so that a pass is also closed when a callback or the walk
    // raises. Copying is deleted because a second object would end the same pass twice.
    CurrentValuesPass() { nyreader::DynamicParams().BeginPass(); }
    ~CurrentValuesPass() { nyreader::DynamicParams().EndPass(); }
    CurrentValuesPass(const CurrentValuesPass&) = delete;
    CurrentValuesPass& operator=(const CurrentValuesPass&) = delete;
};

// Building a std::string from a null pointer is undefined, so a null argument becomes an empty
// string before it reaches an init.
std::string Text(const char* text)
{
    return text == nullptr ? std::string() : std::string(text);
}
} // namespace

extern "C"
{
    int init_nyreader_classes(const char* iniPath, const char* section)
    {
        return Guarded(
            [&]
            {
                nyreader::Classes().InitFromSettings(Text(iniPath), Text(section));
                return 1;
            });
    }

    int init_nyreader_classes_file(const char* path)
    {
        return Guarded(
            [&]
            {
                nyreader::Classes().InitFromFile(path);
                return 1;
            });
    }

    int init_nyreader_dyn_params(const char* iniPath, const char* section)
    {
        // The guard returns before the init is touched, so a call made too early leaves the
        // dynamic parameters as they were.
        if (!nyreader::Classes().Ready())
            return Fail(ClassesNotReady);
        return Guarded(
            [&]
            {
                nyreader::DynamicParams().InitFromSettings(Text(iniPath), Text(section));
                return 1;
            });
    }

    int init_nyreader_dyn_params_file(const char* path)
    {
        if (!nyreader::Classes().Ready())
            return Fail(ClassesNotReady);
        return Guarded(
            [&]
            {
                nyreader::DynamicParams().InitFromFile(path);
                return 1;
            });
    }

    int init_nyreader_alerts(const char* iniPath, const char* section)
    {
        if (!nyreader::Classes().Ready())
            return Fail(ClassesNotReady);
        return Guarded(
            [&]
            {
                nyreader::Alerts().Init(Text(iniPath), Text(section));
                return 1;
            });
    }

    int init_nyreader_futlimits(const char* iniPath, const char* section)
    {
        return Guarded(
            [&]
            {
                nyreader::FutLimits().Init(Text(iniPath), Text(section));
                return 1;
            });
    }

    int init_nyreader_futpositions(const char* iniPath, const char* section)
    {
        return Guarded(
            [&]
            {
                nyreader::FutPositions().Init(Text(iniPath), Text(section));
                return 1;
            });
    }

    int for_each_class(NyEnumCallback callback)
    {
        g_classCallback = callback;
        return Guarded([&] { return nyreader::Classes().ForEachClass(ClassThunk); });
    }

    int for_each_security(NySecurityCallback callback)
    {
        // The argument is checked before readiness, so a null callback is reported as such even
        // when the classes are not initialized either.
        if (callback == nullptr)
            return Fail("Invalid argument: for_each_security");
        if (!nyreader::Classes().Ready())
            return Fail(ClassesNotReady);
        return Guarded(
            [&]
            {
                // Lives inside the guarded body: when the walk raises, unwinding ends the pass
                // before the error text is stored.
                const CurrentValuesPass pass;
                return nyreader::Classes().ForEachSecurity(callback);
            });
    }

    int for_each_security_in_class(const char* classCode, NySecurityCallback callback)
    {
        // The null test has to precede the dereference. An empty class code is refused like a null
        // one.
        if (callback == nullptr || classCode == nullptr || *classCode == 0)
            return Fail("Invalid argument: for_each_security_in_class");
        if (!nyreader::Classes().Ready())
            return Fail(ClassesNotReady);
        return Guarded(
            [&]
            {
                // Declared before the write-ahead and thus destroyed after it: on every path the
                // workers are joined before the pass ends.
                const CurrentValuesPass pass;
                // The elements' page faults are taken on the write-ahead's threads meanwhile.
                const std::unique_ptr<nyreader::ElementWriteAhead> ahead =
                    nyreader::DynamicParams().WriteAhead(nyreader::Classes().SecurityListsOf(classCode));
                const int result =
                    nyreader::Classes().ForEachSecurityInClass(classCode, callback, PrefetchCurrentValues);
                // The write-ahead may be null, and the walk then runs without it. Finish raises a
                // fault a worker met, which turns even a completed walk into a result of 0. If the
                // walk itself raises, Finish is skipped and the destructor stops the workers and
                // logs their fault.
                if (ahead)
                    ahead->Finish();
                return result;
            });
    }

    int for_each_dynamic_params(NyEnumCallback callback)
    {
        if (!nyreader::Classes().Ready())
            return Fail(ClassesNotReady);
        if (!nyreader::DynamicParams().Ready())
            return Fail(DynamicParamsNotReady);
        return Guarded([&] { return nyreader::DynamicParams().ForEach(callback); });
    }

    // No readiness guard here: a walk before the init fails inside the body with the storage's
    // open error.
    int for_each_alert(NyEnumCallback callback)
    {
        return Guarded([&] { return nyreader::Alerts().Walk(callback); });
    }

    int for_each_futlimit(NyEnumCallback callback)
    {
        return Guarded([&] { return nyreader::FutLimits().Walk(callback); });
    }

    int for_each_futposition(NyEnumCallback callback)
    {
        return Guarded([&] { return nyreader::FutPositions().Walk(callback); });
    }

    // Needs both storages ready, classes first. No size goes along with the buffer, so the caller
    // must provide room for everything LastValues writes.
    int get_sSecurityDesc_last_dynamic_params(const sSecurityDesc* security, void* buffer)
    {
        if (!nyreader::Classes().Ready())
            return Fail(ClassesNotReady);
        if (!nyreader::DynamicParams().Ready())
            return Fail(DynamicParamsNotReady);
        return Guarded(
            [&]
            {
                nyreader::DynamicParams().LastValues(*security, static_cast<unsigned char*>(buffer));
                return 1;
            });
    }

    const char* get_nyreader_error(void)
    {
        // The pointer refers to the stored text itself and holds until a later failure replaces
        // it, so a caller that keeps the message must copy it. As success does not clear the text,
        // it describes the latest call only if that call failed.
        const std::string& text = nyreader::LastError();
        return text.empty() ? "Unknown error" : text.c_str();
    }
}
