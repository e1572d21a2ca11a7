// The dispatcher's forwards: one generic routine, and one exported function per row of the provider
// function table that the dispatcher forwards. Each finds the provider by its first argument, checks that
// it has the entry point and calls it with the caller's remaining arguments; the provider is called
// without the registry lock.

#include <cstdint>
#include <tuple>
#include <type_traits>
#include <utility>

#include "Dispatcher.h"
#include "Forwarding.h"
#include "shlib/Text.h"

namespace tessan
{
namespace
{

// The columns of the table (ProviderFunctions.def).
enum class LookupBy
{
    // Accepted only when the record is registered and its marker is 1.
    HANDLE,
    // Accepts a registered record whatever its marker.
    REGISTERED_HANDLE,
    // Find resolves this kind as it does HANDLE, with the marker checked.
    PASSED_HANDLE,
    NAME,
    ID,
};

// When the caller's error buffer is emptied. FIRST does it before the lookup, so a silent failure
// leaves an empty text. BEFORE_CALL does it only once the entry point is found, so a silent
// failure leaves the buffer as it came. KEEP never clears it.
enum class ClearRule
{
    KEEP,
    FIRST,
    BEFORE_CALL,
};

// Serves both the unknown-provider and the missing-function column. For a missing function only
// NOT_SUPPORTED writes a text; for an unknown provider NOT_SUPPORTED writes nothing, as SILENT
// does.
enum class TextRule
{
    SILENT,
    NOT_INITIALIZED,
    HANDLE_NOT_INSTALLED,
    HANDLE_NOT_FOUND,
    NAMED_NOT_INITIALIZED,
    ID_NOT_INITIALIZED,
    NOT_SUPPORTED,
};

struct ForwardRule
{
    LookupBy lookup;
    ClearRule clear;
    TextRule unknown;
    TextRule missing;
};

// The type of the key picks the overload, and the lookup kind matters only here, where two kinds
// of handle check differ.
CryptoProviderRecord* Find(LookupBy lookup, CryptoProviderHandle provider)
{
    if (lookup == LookupBy::REGISTERED_HANDLE)
    {
        return IsRegisteredHandle(provider) ? provider : nullptr;
    }
    return ValidRecord(provider);
}

CryptoProviderRecord* Find(LookupBy, const char* providerName)
{
    return providerName != nullptr ? FindByProviderName(providerName) : nullptr;
}

CryptoProviderRecord* Find(LookupBy, int32_t providerId)
{
    return FindById(providerId);
}

// Instantiated once per key type, so a text that prints the key is compiled only for the type its
// format expects.
template <typename Key> void ReportUnknown(TextRule text, Key key, char* errorText, uint32_t errorSize)
{
    switch (text)
    {
    case TextRule::NOT_INITIALIZED:
        shlib::FormatToBuffer(errorText, errorSize, "%s", TEXT_NOT_INITIALIZED);
        break;
    case TextRule::HANDLE_NOT_INSTALLED:
        shlib::FormatToBuffer(errorText, errorSize, "%s", TEXT_HANDLE_NOT_INSTALLED);
        break;
    case TextRule::HANDLE_NOT_FOUND:
        shlib::FormatToBuffer(errorText, errorSize, "%s", TEXT_HANDLE_NOT_FOUND);
        break;
    case TextRule::NAMED_NOT_INITIALIZED:
        if constexpr (std::is_same_v<Key, const char*>)
        {
            // A null name leaves the buffer untouched.
            if (key != nullptr)
            {
                shlib::FormatToBuffer(errorText, errorSize, TEXT_NAMED_NOT_INITIALIZED, key);
            }
        }
        break;
    case TextRule::ID_NOT_INITIALIZED:
        if constexpr (std::is_same_v<Key, int32_t>)
        {
            shlib::FormatToBuffer(errorText, errorSize, TEXT_ID_NOT_INITIALIZED, static_cast<long>(key));
        }
        break;
    case TextRule::SILENT:
    case TextRule::NOT_SUPPORTED:
        break;
    }
}

// The caller's error buffer: the last two arguments when they are one (text and 32-bit size).
template <typename... Args> std::pair<char*, uint32_t> ErrorBuffer(Args... args)
{
    // Recognised by type alone: for the arguments (int32_t, char*, uint32_t) count is 3, and
    // elements 1 and 2 match. A const char* in place of the char* does not match, and the result
    // is then a null buffer of size 0.
    constexpr std::size_t count = sizeof...(Args);
    if constexpr (count >= 2)
    {
        using Types = std::tuple<Args...>;
        if constexpr (std::is_same_v<std::tuple_element_t<count - 2, Types>, char*> &&
                      std::is_same_v<std::tuple_element_t<count - 1, Types>, uint32_t>)
        {
            const Types all{args...};
            return {std::get<count - 2>(all), std::get<count - 1>(all)};
        }
    }
    return {nullptr, 0};
}

// Entry is a pointer to a member of the record, so the table row fixes the function and its
// signature at compile time. The key serves the lookup only; the provider receives args and
// nothing else.
template <auto Entry, typename Result, typename Key, typename... Args>
Result Forward(const ForwardRule& rule, Result failure, const char* function, Key key, Args... args)
{
    const auto [errorText, errorSize] = ErrorBuffer(args...);
    if (rule.clear == ClearRule::FIRST)
    {
        ClearError(errorText, errorSize);
    }
    CryptoProviderRecord* record = Find(rule.lookup, key);
    if (record == nullptr)
    {
        ReportUnknown(rule.unknown, key, errorText, errorSize);
        return failure;
    }
    // The record exists but its module offers no such function; the caller gets the row's failure
    // value, with or without a text.
    if (record->*Entry == nullptr)
    {
        if (rule.missing == TextRule::NOT_SUPPORTED)
        {
            ReportNotSupported(errorText, errorSize, record, function);
        }
        return failure;
    }
    if (rule.clear == ClearRule::BEFORE_CALL)
    {
        ClearError(errorText, errorSize);
    }
    return (record->*Entry)(args...);
}

} // namespace

// A handle is the record's own address, so a handle that passes the check can be returned as the
// record.
CryptoProviderRecord* ValidRecord(CryptoProviderHandle provider)
{
    return IsValidHandle(provider) ? provider : nullptr;
}

void ReportNotSupported(char* errorText, uint32_t errorSize, const CryptoProviderRecord* record,
                        const char* function)
{
    shlib::FormatToBuffer(errorText, errorSize, TEXT_NOT_SUPPORTED_FUNCTION, record->ProviderName, function);
}

} // namespace tessan

// The key argument of each kind of lookup, as Tessan.h names it.
#define TESSAN_LOOKUP_KEY_HANDLE provider
#define TESSAN_LOOKUP_KEY_REGISTERED_HANDLE provider
#define TESSAN_LOOKUP_KEY_PASSED_HANDLE provider
#define TESSAN_LOOKUP_KEY_NAME providerName
#define TESSAN_LOOKUP_KEY_ID providerId

// Rows marked OWN or NONE in the Export column produce no function here.
#define TESSAN_DEFINE_FORWARD_OWN(...)
#define TESSAN_DEFINE_FORWARD_NONE(...)
// Defines CPDAPI_<Export>, which calls the record's member Name. Error texts name the function
// with the provider's prefix, CPAPI_<Name>. The cast lets one Failure column serve both integer
// and pointer results.
#define TESSAN_DEFINE_FORWARD_FORWARD(Export, Name, Result, Lookup, Clear, Failure, Unknown, Missing, ...)   \
    Result CPDAPI_##Export(TESSAN_DISPATCHER_PARAMETERS(Lookup, __VA_ARGS__))                                \
    {                                                                                                        \
        constexpr tessan::ForwardRule rule{tessan::LookupBy::Lookup, tessan::ClearRule::Clear,               \
                                           tessan::TextRule::Unknown, tessan::TextRule::Missing};            \
        return tessan::Forward<&CryptoProviderRecord::Name>(                                                 \
            rule, static_cast<Result>(Failure), "CPAPI_" #Name,                                              \
            TESSAN_LOOKUP_KEY_##Lookup __VA_OPT__(, ) TESSAN_ARGUMENTS(__VA_ARGS__));                        \
    }
// Ignores the row's Lookup and defines two functions over the same entry point: CPDAPI_<Export>
// finds the provider by name, CPDAPI_<Export>ByHandle by handle. The other columns apply to both.
#define TESSAN_DEFINE_FORWARD_FORWARD_BY_NAME_AND_HANDLE(Export, Name, Result, Lookup, ...)                  \
    TESSAN_DEFINE_FORWARD_FORWARD(Export, Name, Result, NAME, __VA_ARGS__)                                   \
    TESSAN_DEFINE_FORWARD_FORWARD(Export##ByHandle, Name, Result, HANDLE, __VA_ARGS__)
// Pastes the row's Export column onto the macro prefix to choose one of the definitions above, so
// a new Export value needs a macro of its own.
#define TESSAN_PROVIDER_FUNCTION(Name, Result, Bound, Export, Lookup, Clear, Failure, Unknown, Missing, ...) \
    TESSAN_DEFINE_FORWARD_##Export(Name, Name, Result, Lookup, Clear, Failure, Unknown, Missing, __VA_ARGS__)

// Each row of the table expands here through TESSAN_PROVIDER_FUNCTION, so that macro must be
// defined before the include.
extern "C"
{
#include "tessan/ProviderFunctions.def"
} // extern "C"
