/*
 * Parses separated lists of strings or 64-bit integers into a set and tests values against it as
 * an include or exclude list. SetInclude and SetExclude store the mode and then call Parse, which
 * splits and trims the text and passes the pieces to the InsertPieces overload for the element
 * type. Matches reads the mode and the set together, and an empty set lets everything through in
 * either mode.
 */
#include "foundation/Utils/Filter.h"

#include "foundation/Utils/Format.h"

#include <limits>
#include <stdexcept>

namespace Library::Utils
{

namespace
{

// Signed decimal conversion as the C library's: leading white space and a sign accepted, reading
// stops at the first non-digit, no digits give 0, overflow saturates at the 64-bit limits.
int64_t ToInt64Saturating(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r')))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // Accumulate the magnitude as unsigned; the negative limit is one larger than the positive.
    const uint64_t limit = negative ? uint64_t(std::numeric_limits<int64_t>::max()) + 1
                                    : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t magnitude = 0;
    bool overflow = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
    {
        const uint64_t digit = uint64_t(text[i] - '0');
        // The test runs before the multiplication, so magnitude stays within limit. Once overflow
        // is set, the remaining digits are just consumed.
        if (overflow || magnitude > (limit - digit) / 10)
            overflow = true;
        else
            magnitude = magnitude * 10 + digit;
    }
    if (overflow)
        return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    // A magnitude of 2^63 does not fit int64_t, so it is mapped to the minimum directly instead of
    // being cast and negated.
    if (negative)
        return magnitude == limit ? std::numeric_limits<int64_t>::min() : -static_cast<int64_t>(magnitude);
    return static_cast<int64_t>(magnitude);
}

void InsertPieces(std::set<std::string>& values, std::set<std::string>&& pieces)
{
    values = std::move(pieces);
}

// Different spellings can merge, such as "7" and "07", and a piece without leading digits counts
// as 0.
void InsertPieces(std::set<int64_t>& values, std::set<std::string>&& pieces)
{
    for (const std::string& piece : pieces)
    {
        const int64_t value = ToInt64Saturating(piece);
        // The maximum stands for overflow, so that number itself is refused too. Pieces inserted
        // before the exception remain in `values`.
        if (value == std::numeric_limits<int64_t>::max())
            throw std::out_of_range(piece);
        values.insert(value);
    }
}

} // namespace

template <typename T>
CFilterValues<T>::CFilterValues(uint32_t mode, std::string_view text, char separator) : m_mode(mode)
{
    Parse(text, separator);
}

// An unknown mode matches nothing once there are values, but the empty-set test comes first and
// accepts even then.
template <typename T> bool CFilterValues<T>::Matches(const T& value) const
{
    if (m_values.empty())
        return true;
    switch (m_mode)
    {
    case Include:
        return m_values.count(value) != 0;
    case Exclude:
        return m_values.count(value) == 0;
    default:
        return false;
    }
}

// In the other mode a shared empty set is returned, so the reference is valid either way; a later
// Parse changes the set it refers to.
template <typename T> const std::set<T>& CFilterValues<T>::IncludedValues() const
{
    static const std::set<T> empty;
    return m_mode == Include ? m_values : empty;
}

template <typename T> const std::set<T>& CFilterValues<T>::ExcludedValues() const
{
    static const std::set<T> empty;
    return m_mode == Exclude ? m_values : empty;
}

// Replaces the previous values. Empty text leaves the set empty, but a lone separator produces one
// empty piece: an empty string, or 0 for integers, and the filter is then no longer open to
// everything.
template <typename T> void CFilterValues<T>::Parse(std::string_view text, char separator)
{
    m_values.clear();
    std::set<std::string> pieces;
    SplitTrimmedToSet(separator, text, pieces, true);
    InsertPieces(m_values, std::move(pieces));
}

// If Parse throws on an integer out of range, the new mode is already set and the old values are
// gone.
template <typename T> void CFilter<T>::SetInclude(std::string_view text, char separator)
{
    m_values.SetMode(CFilterValues<T>::Include);
    m_values.Parse(text, separator);
}

template <typename T> void CFilter<T>::SetExclude(std::string_view text, char separator)
{
    m_values.SetMode(CFilterValues<T>::Exclude);
    m_values.Parse(text, separator);
}

template class CFilterValues<std::string>;
template class CFilterValues<int64_t>;
template class CFilter<std::string>;
template class CFilter<int64_t>;

} // namespace Library::Utils
