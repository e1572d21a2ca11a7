#pragma once
// The kernel's side of the monitoring agent: the metric table (ids, keys, kinds, value types), the
// agent's switch and list separator, and the provider machinery that the kernel manager, the portal
// managers and the message list share:
//   IZbxMetricProvider       the interface through which the provider manager holds providers;
//   CZbxMetricGetter<N>      one pure getter that writes the value of metric N;
//   CZbxMetricProvider<...>  a provider of several ids (one getter base per id) with its id set;
//   CMetricContext<N>        kind and key of metric N;
//   CMetricResolver<N>       combines the answers of several providers of metric N into one text;
//   CMetricResolverRegistry  the process's resolvers and contexts by id and by key.
// The provider manager that files providers and answers keys is in MetricProviderManager.h.

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace Zabbix
{
using TextSet = std::set<std::string>;

// How the answers of several providers of one metric combine.
namespace MetricKind
{
inline constexpr uint8_t First = 0; // the first provider's answer only
inline constexpr uint8_t Min = 1;
inline constexpr uint8_t Max = 2;
inline constexpr uint8_t Sum = 3;     // numbers added, texts listed, sets united
inline constexpr uint8_t Unknown = 4; // an id outside the table
} // namespace MetricKind

enum class MetricType : uint8_t
{
    Int32,
    UInt32,
    Text,
    TextSet,
    None,
};

namespace Detail
{
struct MetricRow
{
    uint32_t id;
    const char* key;
    uint8_t kind;
    MetricType type;
};
inline constexpr MetricRow kMetricRows[] = {
#define METRIC(id, key, kind, type) {id, key, kind, MetricType::type},
#include "Vesk/MetricTable.def"
};
inline constexpr uint32_t kMetricCount = sizeof(kMetricRows) / sizeof(kMetricRows[0]);

constexpr MetricType TypeOf(uint32_t id)
{
    return id < kMetricCount ? kMetricRows[id].type : MetricType::None;
}

template <MetricType T> struct ValueOf;
template <> struct ValueOf<MetricType::Int32>
{
    using type = int32_t;
};
template <> struct ValueOf<MetricType::UInt32>
{
    using type = uint32_t;
};
template <> struct ValueOf<MetricType::Text>
{
    using type = std::string;
};
template <> struct ValueOf<MetricType::TextSet>
{
    using type = TextSet;
};
} // namespace Detail

// Rows are listed by id, so a row's index is its id.
static_assert(
    []
    {
        for (uint32_t i = 0; i < Detail::kMetricCount; ++i)
            if (Detail::kMetricRows[i].id != i)
                return false;
        return true;
    }());

// The value type of metric N.
template <uint32_t N> using MetricValue = typename Detail::ValueOf<Detail::TypeOf(N)>::type;

// Key text of a metric id; empty outside the table.
const std::string& GetMetricName(uint32_t id);
// Kind of a metric id; MetricKind::Unknown outside the table.
uint8_t GetMetricKind(uint32_t id);

// Whether the monitoring agent is enabled: fixed for the life of the process, from [ZBX] Enabled of the
// program's settings file unless SetEnabled chose it first.
bool IsEnabled();
// Fixes the switch; called once at program start, before any provider or logger is made.
void SetEnabled(bool enabled);

// The agent's list separator ([ZBX] Sep, default ","). SetSeparator is the agent's, at start.
std::string GetSeparator();
void SetSeparator(const std::string& separator);

// Takes "name[parameter]" apart at the first "[" and the first "]" after it (what follows is ignored);
// false, with nothing set, when there is no "[" before the last character or no "]" after it.
bool SplitMetricKey(const std::string& key, std::string& name, std::string& parameter);

// For kind Sum: appends a non-empty value to the answer, the separator before it when the answer is not
// empty; true. False (nothing changed) for other kinds.
bool AppendListValue(uint8_t kind, const std::string& value, std::string& answer);
// For kind Sum: the union of the answer and the value; true. False for other kinds.
bool MergeListValue(uint8_t kind, const TextSet& value, TextSet& answer);
// The set in ascending order joined with the separator.
std::string JoinListValue(const TextSet& values);

// The interface of every metric provider.
class IZbxMetricProvider
{
public:
    virtual ~IZbxMetricProvider() = default;
    // The ids the provider answers; empty while the agent is disabled.
    virtual const std::set<uint32_t>& GetMetricIds() const = 0;
    // The instance name under which single-provider keys (key[name]) find it; empty by default.
    virtual std::string GetName() const { return {}; }
    // Removes the provider from the provider manager; once it returns no getter of it runs any more.
    virtual void Detach();
};

// Selects the getter of one metric id among the getters of a provider.
template <uint32_t N> struct MetricTag
{
};

// One metric's getter.
template <uint32_t N> class CZbxMetricGetter : public virtual IZbxMetricProvider
{
public:
    using Value = MetricValue<N>;
    ~CZbxMetricGetter() override = default;
    // Writes the value of metric N; runs on the agent's worker threads.
    virtual void GetMetricValue(MetricTag<N>, Value& value) = 0;
};

class IMetricContext
{
public:
    virtual ~IMetricContext() = default;
    virtual uint8_t GetKind() const = 0;
    virtual const std::string& GetKey() const = 0;
};

template <uint32_t N> class CMetricContext final : public IMetricContext
{
public:
    uint8_t GetKind() const override { return GetMetricKind(N); }
    const std::string& GetKey() const override { return GetMetricName(N); }
};

class CMetricResolverBase
{
public:
    virtual ~CMetricResolverBase() = default;
    // Asks the providers that answer this id, in order, and combines their answers by the metric's kind
    // into the answer text; false when none of them answers the id.
    virtual bool Resolve(const std::vector<IZbxMetricProvider*>& providers, std::string& answer) const = 0;
};

template <uint32_t N> class CMetricResolver final : public CMetricResolverBase
{
public:
    bool Resolve(const std::vector<IZbxMetricProvider*>& providers, std::string& answer) const override;
};

// The process's resolvers and contexts; they live until the process ends.
class CMetricResolverRegistry
{
public:
    static CMetricResolverRegistry& Instance();

    // Registers the context and the resolver of metric N unless a context of N is held.
    template <uint32_t N> void Register()
    {
        RegisterEntry(
            N, []() -> std::unique_ptr<IMetricContext> { return std::make_unique<CMetricContext<N>>(); },
            []() -> std::unique_ptr<CMetricResolverBase> { return std::make_unique<CMetricResolver<N>>(); });
    }
    // Null when the id is not registered.
    const CMetricResolverBase* FindResolver(uint32_t id) const;
    const IMetricContext* FindContext(uint32_t id) const;
    // The id registered under a key text; false when none.
    bool FindId(const std::string& key, uint32_t& id) const;

private:
    using ContextMaker = std::unique_ptr<IMetricContext> (*)();
    using ResolverMaker = std::unique_ptr<CMetricResolverBase> (*)();
    void RegisterEntry(uint32_t id, ContextMaker makeContext, ResolverMaker makeResolver);

    mutable std::mutex m_lock;
    std::unordered_map<uint32_t, std::unique_ptr<CMetricResolverBase>> m_resolvers;
    std::unordered_map<uint32_t, std::unique_ptr<IMetricContext>> m_contexts;
    std::unordered_map<std::string, uint32_t> m_ids;
};

namespace Detail
{
// Files the provider with the provider manager (MetricProviderManager.cpp).
void FileProvider(IZbxMetricProvider* provider);
} // namespace Detail

// A provider of the listed ids. With the agent enabled, construction fills the id set and registers each
// id's context and resolver; the most derived class files the provider with FileProvider as the last step
// of its constructor (so that GetName already answers) and calls Detach first in its destructor.
template <uint32_t... Ids> class CZbxMetricProvider : public CZbxMetricGetter<Ids>...
{
public:
    CZbxMetricProvider()
    {
        if (!IsEnabled())
            return;
        m_ids = {Ids...};
        (CMetricResolverRegistry::Instance().template Register<Ids>(), ...);
    }
    ~CZbxMetricProvider() override { IZbxMetricProvider::Detach(); }
    CZbxMetricProvider(const CZbxMetricProvider&) = delete;
    CZbxMetricProvider& operator=(const CZbxMetricProvider&) = delete;

    const std::set<uint32_t>& GetMetricIds() const override { return m_ids; }

protected:
    // Files the provider when the agent is enabled.
    void FileProvider()
    {
        if (!m_ids.empty())
            Detail::FileProvider(static_cast<IZbxMetricProvider*>(this));
    }

private:
    std::set<uint32_t> m_ids;
};

template <uint32_t N>
bool CMetricResolver<N>::Resolve(const std::vector<IZbxMetricProvider*>& providers, std::string& answer) const
{
    using Value = MetricValue<N>;
    const uint8_t kind = GetMetricKind(N);
    bool any = false;
    Value result{};
    for (IZbxMetricProvider* provider : providers)
    {
        auto* getter = dynamic_cast<CZbxMetricGetter<N>*>(provider);
        if (getter == nullptr)
            continue;
        Value value{};
        getter->GetMetricValue(MetricTag<N>{}, value);
        if (!any)
        {
            result = std::move(value);
            any = true;
            if (kind == MetricKind::First)
                break;
            continue;
        }
        if constexpr (std::is_same_v<Value, std::string>)
            AppendListValue(kind, value, result);
        else if constexpr (std::is_same_v<Value, TextSet>)
            MergeListValue(kind, value, result);
        else if (kind == MetricKind::Min)
            result = value < result ? value : result;
        else if (kind == MetricKind::Max)
            result = value > result ? value : result;
        else if (kind == MetricKind::Sum)
            result = static_cast<Value>(static_cast<std::make_unsigned_t<Value>>(result) +
                                        static_cast<std::make_unsigned_t<Value>>(value));
    }
    if (!any)
        return false;
    if constexpr (std::is_same_v<Value, std::string>)
        answer = std::move(result);
    else if constexpr (std::is_same_v<Value, TextSet>)
        answer = JoinListValue(result);
    else
        answer = std::to_string(result);
    return true;
}
} // namespace Zabbix
