#pragma once
// Text stream of the data log: a record's line is its title, ": " and its fields, each written as the
// stream's prefix, the value and the suffix (for example "Security: [key][code]").

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

namespace Library::Utils::DataLogging
{

class CDataOutStream
{
public:
    // Doubles are written in general notation with `precision` significant digits (as printf's
    // "%.*g" in the C locale); records use the prefix "[", the suffix "]" and precision 15.
    CDataOutStream(std::string title, std::string prefix, std::string suffix, int precision = 15);
    virtual ~CDataOutStream();

    const std::string& Title() const { return m_title; }
    const std::string& Prefix() const { return m_prefix; }
    const std::string& Suffix() const { return m_suffix; }
    int Precision() const { return m_precision; }
    // The text collected so far (without the title).
    const std::string& Text() const { return m_text; }

    // Plain writes, without prefix and suffix.
    CDataOutStream& operator<<(std::string_view text);
    CDataOutStream& operator<<(const char* text); // null writes nothing
    CDataOutStream& operator<<(char c);
    CDataOutStream& operator<<(double value);
    template <std::integral I>
    requires(!std::same_as<I, char> && !std::same_as<I, bool>) CDataOutStream& operator<<(I value)
    {
        if constexpr (std::is_signed_v<I>)
            return WriteInt(static_cast<int64_t>(value));
        else
            return WriteUInt(static_cast<uint64_t>(value));
    }

    // One field: prefix, value, suffix.
    template <typename V> CDataOutStream& WriteField(const V& value)
    {
        AppendAffix(m_prefix);
        *this << value;
        AppendAffix(m_suffix);
        return *this;
    }
    CDataOutStream& WriteField(double value)
    {
        AppendDouble(value, true);
        return *this;
    }
    // The prefix or the suffix alone, for a field whose value is composed of several writes.
    CDataOutStream& WritePrefix()
    {
        AppendAffix(m_prefix);
        return *this;
    }
    CDataOutStream& WriteSuffix()
    {
        AppendAffix(m_suffix);
        return *this;
    }

    // Appends the collected text to `output`; when `output` is empty and the title is not, the title
    // and ": " come first.
    void GetText(std::string& output) const;

private:
    // Records enclose their fields in one character each ("[" and "]"): that case is a plain push.
    void AppendAffix(const std::string& affix)
    {
        if (affix.size() == 1)
            m_text.push_back(affix.front());
        else
            m_text.append(affix);
    }
    // The double as "%.*g" writes it with the stream's precision; `enclosed`: in the prefix and suffix.
    void AppendDouble(double value, bool enclosed);
    CDataOutStream& WriteInt(int64_t value);
    CDataOutStream& WriteUInt(uint64_t value);

    std::string m_title;
    std::string m_prefix;
    std::string m_suffix;
    int m_precision;
    std::string m_text;
};

} // namespace Library::Utils::DataLogging
