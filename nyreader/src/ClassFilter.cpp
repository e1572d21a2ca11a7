// The class filter's text and test.

#include "ClassFilter.h"

namespace nyreader
{

void ClassFilter::Parse(const std::string& text)
{
    Clear();
    if (text.empty())
        return;
    std::string codes = text;
    if (const std::size_t dash = codes.find('-'); dash != std::string::npos)
    {
        // Everything up to the first dash is dropped, so "X-A,B" excludes A and B just as "-A,B"
        // does.
        codes.erase(0, dash + 1);
        m_mode = Mode::Exclude;
    }
    std::size_t start = 0;
    while (start < codes.size())
    {
        const std::size_t comma = codes.find(',', start);
        const std::size_t end = comma == std::string::npos ? codes.size() : comma;
        // "A,,B" also inserts an empty code, while a trailing comma adds none.
        m_codes.insert(codes.substr(start, end - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
}

bool ClassFilter::Accepts(const std::string& classCode) const
{
    const bool listed = m_codes.count(classCode) != 0;
    if (m_mode == Mode::Include)
        return m_codes.empty() || listed;
    // Without codes the modes are opposites: Include accepts every class, Exclude none.
    return !m_codes.empty() && !listed;
}

} // namespace nyreader
