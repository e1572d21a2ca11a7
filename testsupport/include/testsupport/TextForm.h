#pragma once
// Texts checked against a form: a pattern in which '@' stands for a capital letter, '~' for a small
// letter, '#' for a digit and '%' for a space or a digit (a padded day of the month), and every other
// character for itself. Tests check stamps, dates and log heads with it (std::regex would cost a test file
// most of its compile time).
//
//   EXPECT_TRUE(testsupport::IsOfForm(stamp, "########-##:##:##"));

#include <cstddef>
#include <string_view>

namespace testsupport
{
// Whether one character fits one character of a form.
inline bool FitsFormCharacter(char c, char form)
{
    const bool digit = c >= '0' && c <= '9';
    switch (form)
    {
    case '@':
        return c >= 'A' && c <= 'Z';
    case '~':
        return c >= 'a' && c <= 'z';
    case '#':
        return digit;
    case '%':
        return c == ' ' || digit;
    default:
        return c == form;
    }
}

// Whether `text` holds `form` at `at`.
inline bool HoldsFormAt(std::string_view text, std::size_t at, std::string_view form)
{
    if (at > text.size() || text.size() - at < form.size())
        return false;
    for (std::size_t i = 0; i < form.size(); ++i)
        if (!FitsFormCharacter(text[at + i], form[i]))
            return false;
    return true;
}

// Whether `text` is exactly of `form`.
inline bool IsOfForm(std::string_view text, std::string_view form)
{
    return text.size() == form.size() && HoldsFormAt(text, 0, form);
}

// Where `text` first holds `form` from `from` on, or npos.
inline std::size_t FindForm(std::string_view text, std::string_view form, std::size_t from = 0)
{
    for (std::size_t at = from; at + form.size() <= text.size(); ++at)
        if (HoldsFormAt(text, at, form))
            return at;
    return std::string_view::npos;
}
} // namespace testsupport
