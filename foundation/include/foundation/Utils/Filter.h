#pragma once
// Include or exclude filters over a set of values read from a setting (class codes, for instance).
// Instantiated for std::string and for signed 64-bit integers.

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace Library::Utils
{

// Mode and value set of a filter.
template <typename T> class CFilterValues
{
public:
    enum Mode : uint32_t
    {
        None = 0,
        Include = 1, // only listed values pass
        Exclude = 2, // listed values do not pass
    };

    CFilterValues() = default;
    explicit CFilterValues(uint32_t mode) : m_mode(mode) {}
    // Parses `text` split at `separator` into the values (see Parse).
    CFilterValues(uint32_t mode, std::string_view text, char separator);
    CFilterValues(const CFilterValues&) = default;
    CFilterValues& operator=(const CFilterValues&) = default;
    virtual ~CFilterValues() = default;

    // An empty set passes every value; otherwise include passes the listed values, exclude the others,
    // and any other mode passes nothing.
    bool Matches(const T& value) const;

    // The values in include (exclude) mode, otherwise a shared empty set.
    const std::set<T>& IncludedValues() const;
    const std::set<T>& ExcludedValues() const;

    // Inserts one value; true when it was new.
    bool Add(const T& value) { return m_values.insert(value).second; }
    void SetMode(uint32_t mode) { m_mode = mode; }
    uint32_t GetMode() const { return m_mode; }
    const std::set<T>& Values() const { return m_values; }

private:
    template <typename> friend class CFilter;

    // Replaces the values by the pieces of `text` split at `separator` (SplitTrimmedToSet rules).
    // For integers each piece is read as a signed decimal number; a piece that overflows throws
    // std::out_of_range with the piece as its text, keeping the values read before it.
    void Parse(std::string_view text, char separator);

    uint32_t m_mode = None;
    std::set<T> m_values;
};

// A filter: include mode with no values until set.
template <typename T> class CFilter
{
public:
    CFilter() : m_values(CFilterValues<T>::Include) {}
    CFilter(const CFilter&) = default;
    CFilter& operator=(const CFilter&) = default;
    virtual ~CFilter() = default;

    bool Matches(const T& value) const { return m_values.Matches(value); }
    bool Rejects(const T& value) const { return !m_values.Matches(value); }

    // Include (exclude) mode, then the values parsed from `text`; the old values go.
    void SetInclude(std::string_view text, char separator);
    void SetExclude(std::string_view text, char separator);

    // Takes the mode and all values of another filter's values.
    void Assign(const CFilterValues<T>& values) { m_values = values; }
    void Assign(const CFilter& other) { m_values = other.m_values; }

    const CFilterValues<T>& GetValues() const { return m_values; }
    const std::set<T>& IncludedValues() const { return m_values.IncludedValues(); }
    const std::set<T>& ExcludedValues() const { return m_values.ExcludedValues(); }

private:
    CFilterValues<T> m_values;
};

extern template class CFilterValues<std::string>;
extern template class CFilterValues<int64_t>;
extern template class CFilter<std::string>;
extern template class CFilter<int64_t>;

} // namespace Library::Utils
