/*
 * Stores one text per language in a map and looks texts up by language. Reading a missing language
 * gives a shared empty string instead of failing, so Has is the way to tell a missing text from an
 * empty one. Set and Replace overwrite a text, while += appends language by language through
 * ForEach.
 */
#include "foundation/Utils/MultiLangString.h"

#include "foundation/Utils/StringUtils.h"

#include <utility>

namespace Library::Utils
{
CMultiLangString::CMultiLangString(Lang lang, std::string text)
{
    m_texts.emplace(lang, std::move(text));
}

// Null pointers are stored as empty texts, so Has reports both languages as present.
CMultiLangString::CMultiLangString(const char* english, const char* russian)
{
    m_texts.emplace(Lang::English, english != nullptr ? english : "");
    m_texts.emplace(Lang::Russian, russian != nullptr ? russian : "");
}

CMultiLangString::CMultiLangString(std::string english, std::string russian)
{
    m_texts.emplace(Lang::English, std::move(english));
    m_texts.emplace(Lang::Russian, std::move(russian));
}

CMultiLangString::CMultiLangString(CMultiLangString&& other) noexcept
{
    m_texts.swap(other.m_texts);
}

CMultiLangString& CMultiLangString::operator=(const CMultiLangString& other)
{
    if (this != &other)
        m_texts = other.m_texts;
    return *this;
}

CMultiLangString& CMultiLangString::operator=(CMultiLangString&& other) noexcept
{
    // Without this check a self-move would clear its own texts below.
    if (this != &other)
    {
        m_texts.swap(other.m_texts);
        // The swap hands the old texts to the source; clearing drops them at once and leaves the
        // source empty.
        other.m_texts.clear();
    }
    return *this;
}

CMultiLangString::~CMultiLangString() = default;

const std::string& CMultiLangString::Get(Lang lang) const
{
    const auto it = m_texts.find(lang);
    return it != m_texts.end() ? it->second : EmptyString();
}

// The pointer refers to the stored text and becomes invalid when that text is changed or removed.
const char* CMultiLangString::GetCStr(Lang lang) const
{
    return Get(lang).c_str();
}

bool CMultiLangString::Has(Lang lang) const
{
    return m_texts.find(lang) != m_texts.end();
}

const std::string& CMultiLangString::First() const
{
    return m_texts.empty() ? EmptyString() : m_texts.begin()->second;
}

std::size_t CMultiLangString::Count() const
{
    return m_texts.size();
}

void CMultiLangString::ForEach(const std::function<void(Lang, const std::string&)>& callback) const
{
    for (const auto& [lang, text] : m_texts)
        callback(lang, text);
}

void CMultiLangString::Set(Lang lang, const std::string& text)
{
    m_texts[lang] = text;
}

void CMultiLangString::Set(Lang lang, std::string&& text)
{
    m_texts[lang] = std::move(text);
}

// Returns true if the language was new, leaving `previous` untouched. Otherwise the old text is
// saved before being overwritten, so `text` and `previous` must be different objects.
bool CMultiLangString::Replace(Lang lang, const std::string& text, std::string& previous)
{
    const auto [it, inserted] = m_texts.try_emplace(lang, text);
    if (inserted)
        return true;
    previous = it->second;
    it->second = text;
    return false;
}

// A language missing here starts as an empty text and so receives a copy of the other one.
CMultiLangString& CMultiLangString::operator+=(const CMultiLangString& other)
{
    // With other == *this every key exists already, so nothing is inserted while walking.
    other.ForEach([this](Lang lang, const std::string& text) { m_texts[lang] += text; });
    return *this;
}

// An empty text differs from a missing language, so two objects that read alike through Get can
// still be unequal.
bool CMultiLangString::operator==(const CMultiLangString& other) const
{
    return m_texts == other.m_texts;
}

// Writes the numeric language value and the text as {number:text}, one after another; braces
// inside a text are not escaped.
std::string CMultiLangString::ToString() const
{
    std::string out;
    for (const auto& [lang, text] : m_texts)
    {
        out += '{';
        out += std::to_string(static_cast<unsigned>(lang));
        out += ':';
        out += text;
        out += '}';
    }
    return out;
}
} // namespace Library::Utils
