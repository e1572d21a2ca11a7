#pragma once
// A value followed by an is-null flag: the answer of lookups and validated reads that may find nothing.

#include <concepts>
#include <type_traits>
#include <utility>

namespace Library::Utils
{

template <typename T> class CNullableValue
{
public:
    // Null; the value is value-initialised.
    CNullableValue() = default;
    // Not null. Implicit, so that a plain value (or anything T is built from, such as a string
    // literal for a string) can be passed where a nullable one is expected.
    template <typename U = T>
    requires(!std::same_as<std::remove_cvref_t<U>, CNullableValue> && std::constructible_from<T, U&&>)
        CNullableValue(U&& value)
        : m_value(std::forward<U>(value)), m_isNull(false)
    {
    }

    static CNullableValue Null() { return CNullableValue(); }

    bool IsNull() const noexcept { return m_isNull; }
    bool HasValue() const noexcept { return !m_isNull; }
    // The stored value; value-initialised while null.
    const T& Value() const noexcept { return m_value; }
    const T& ValueOr(const T& fallback) const noexcept { return m_isNull ? fallback : m_value; }

    void Set(T value)
    {
        m_value = std::move(value);
        m_isNull = false;
    }
    void SetNull()
    {
        m_value = T();
        m_isNull = true;
    }

    // Two nulls are equal; a null never equals a value.
    friend bool operator==(const CNullableValue& a, const CNullableValue& b)
    {
        return a.m_isNull == b.m_isNull && (a.m_isNull || a.m_value == b.m_value);
    }

private:
    T m_value{};
    bool m_isNull = true;
};

} // namespace Library::Utils
