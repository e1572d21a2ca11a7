#pragma once
// Texts keyed by language: one text per language, walked in ascending language order.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace Library
{
// Windows primary language identifiers; other values are kept as opaque 8-bit keys.
enum class Lang : uint8_t
{
    None = 0, // the text came without a language
    English = 9,
    Russian = 25,
};
} // namespace Library

namespace Library::Utils
{
class CMultiLangString
{
public:
    CMultiLangString() = default;
    CMultiLangString(Lang lang, std::string text);
    // English first, Russian second; both entries are always stored (a null pointer counts as empty).
    CMultiLangString(const char* english, const char* russian);
    CMultiLangString(std::string english, std::string russian);
    CMultiLangString(const CMultiLangString& other) = default;
    CMultiLangString(CMultiLangString&& other) noexcept;
    CMultiLangString& operator=(const CMultiLangString& other);
    CMultiLangString& operator=(CMultiLangString&& other) noexcept;
    virtual ~CMultiLangString();

    // The language's text, or the shared empty string when it has none (no entry is created).
    const std::string& Get(Lang lang) const;
    const char* GetCStr(Lang lang) const;
    bool Has(Lang lang) const;
    // The text of the lowest language, or the shared empty string.
    const std::string& First() const;
    std::size_t Count() const;
    void ForEach(const std::function<void(Lang, const std::string&)>& callback) const;

    void Set(Lang lang, const std::string& text);
    void Set(Lang lang, std::string&& text);
    // Inserts and answers true when the language had no entry (previous untouched); otherwise hands
    // the old text back in previous, stores the new one and answers false.
    bool Replace(Lang lang, const std::string& text, std::string& previous);
    // Appends each text of other to this value's text of the same language.
    CMultiLangString& operator+=(const CMultiLangString& other);

    bool operator==(const CMultiLangString& other) const;
    bool operator!=(const CMultiLangString& other) const { return !(*this == other); }

    // Diagnostic form "{9:Bond}{25:...}".
    std::string ToString() const;

private:
    std::map<Lang, std::string> m_texts;
};
} // namespace Library::Utils
