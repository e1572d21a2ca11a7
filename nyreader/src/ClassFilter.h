#pragma once

// Which classes a load of the class file takes: a mode (include or exclude) and a sorted set of class
// codes compared as exact bytes.

#include <set>
#include <string>

namespace nyreader
{

class ClassFilter
{
public:
    enum class Mode
    {
        Include,
        Exclude,
    };

    // Empties the set and takes every class again.
    void Clear()
    {
        m_codes.clear();
        m_mode = Mode::Include;
    }
    // Reads a filter text into an emptied filter: codes separated by ',' taken as written; a '-' anywhere
    // makes it an exclusion of the codes after the first '-'. The filter follows the text alone, so
    // reading the same text again gives the same filter; an empty text takes every class.
    void Parse(const std::string& text);
    // Whether a class of the code is taken.
    bool Accepts(const std::string& classCode) const;

    Mode GetMode() const { return m_mode; }
    const std::set<std::string>& Codes() const { return m_codes; }

private:
    Mode m_mode = Mode::Include;
    std::set<std::string> m_codes;
};

} // namespace nyreader
