// vParseCfg: the generic reader of key-separator-value text files (the configuration file and the
// text key bases), with comments, quotes, groups, continued lines, escapes and headings.

#include "Internal.h"
#include "StreamIo.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{
// Turns lines of text into callback calls with a key and its value. Line decides whether a line
// starts an entry or continues one, Characters filters its text into text_, and TakeKey moves the
// text before the first separator into the key buffer. An entry is reported by Finish only when
// the next one starts or End is called, since later lines may still add to it. A non-zero result,
// be it an error below or the callback's own answer, stops the parse and becomes its result.
constexpr int ERROR_TOO_LONG = -255;
constexpr int ERROR_VALUE_OVERFLOW = -256;
// Given for a closing mark without an open group, and for a new entry that starts while a group is
// still open.
constexpr int ERROR_GROUP = -254;
constexpr int ERROR_QUOTE = -253;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The special characters of one text format. A zero switches the feature off.
struct Grammar
{
    // vParseCfg fills these by position, so the order here and in its initializer must stay the
    // same.
    char separator, comment, groupOpen, groupClose, groupKeep, continuationStart, continuationEnd, escape,
        join, headingOpen, headingClose;
};

class Parser
{
public:
    Parser(const Grammar& g, char* key, int keySize, char* value, int valueSize, vCfgCallback callback,
           void* user)
        : g_(g), key_(key), keySize_(keySize), value_(value), valueSize_(valueSize), callback_(callback),
          user_(user)
    {
        // Room for the whole value at once, so that no copy of a secret is left behind by growth.
        text_.reserve(static_cast<std::size_t>(valueSize));
    }

    // One line of text (without its end); 0 to go on, or the parse's result.
    int Line(const char* line, long offset)
    {
        std::size_t length = std::strlen(line);
        // A line continues the entry when the line before ended with the continuation mark or when
        // it begins with the start mark itself. A blank as start mark also accepts a tab.
        const bool continued =
            continueNext_ ||
            (g_.continuationStart != 0 && length > 0 &&
             (line[0] == g_.continuationStart || (g_.continuationStart == ' ' && line[0] == '\t')));
        continueNext_ = false;
        std::size_t start = 0;
        if (!continued)
        {
            while (start < length && IsBlank(line[start]))
                ++start;
            if (start == length)
                return 0; // blanks only
            // Only now is it certain that the previous entry gets no continuation, so it is
            // reported before this line is read.
            if (const int result = Finish(); result != 0)
                return result;
            if (depth_ > 0)
                return ERROR_GROUP;
            if (g_.headingOpen != 0 && line[start] == g_.headingOpen)
                return Heading(line + start + 1, offset);
            // An entry collected over several lines keeps the offset of its first: with KEY on one
            // line and =1 on the next, the callback gets the offset of KEY.
            if (!pending_)
                offset_ = offset;
            pending_ = true;
        }
        else
        {
            if (line[0] == g_.continuationStart || (g_.continuationStart == ' ' && line[0] == '\t'))
                start = 1;
            // The join character stands in for the line break. With a blank as start mark and ';'
            // as join, the lines "K=a" and " b" give the value "a;b".
            if (g_.join != 0 && !Add(g_.join))
                return ERROR_VALUE_OVERFLOW;
        }
        if (g_.continuationEnd != 0 && length > start && line[length - 1] == g_.continuationEnd)
        {
            continueNext_ = true;
            --length;
        }
        return Characters(line + start, line + length);
    }

    // The end of the stream: the last entry, unless it waits for a continuation.
    int End()
    {
        if (continueNext_)
            return 0;
        return Finish();
    }

private:
    // The order of the tests sets the precedence: an escaped character is always text, and inside
    // quotes the escape, comment, group and separator characters are text too. Quote and group
    // state live in fields, so both can span continued lines.
    int Characters(const char* c, const char* end)
    {
        for (; c < end; ++c)
        {
            if (escaped_)
            {
                escaped_ = false;
                if (!Add(*c))
                    return ERROR_VALUE_OVERFLOW;
                continue;
            }
            if (quote_ != 0)
            {
                if (*c == quote_)
                    quote_ = 0;
                if (!Add(*c))
                    return ERROR_VALUE_OVERFLOW;
                continue;
            }
            if (g_.escape != 0 && *c == g_.escape)
            {
                escaped_ = true;
                continue;
            }
            // Inside a group the comment character does not end the line.
            if (g_.comment != 0 && *c == g_.comment && depth_ == 0)
                break;
            if (g_.groupOpen != 0 && *c == g_.groupOpen)
            {
                // The group marks and the keep mark are dropped; keeps_ has one item for each open
                // group, in step with depth_.
                const bool keep = g_.groupKeep != 0 && c + 1 < end && c[1] == g_.groupKeep;
                if (keep)
                    ++c;
                keeps_.push_back(keep);
                ++depth_;
                continue;
            }
            if (g_.groupClose != 0 && *c == g_.groupClose)
            {
                if (depth_ == 0)
                    return ERROR_GROUP;
                --depth_;
                keeps_.pop_back();
                continue;
            }
            // Text survives only if every group around it is kept. With the marks ( ) and +,
            // "a(b)c(+d)" becomes "acd".
            if (depth_ > 0 && !AllKept())
                continue;
            if (*c == '\'' || *c == '"')
                quote_ = *c;
            else if (g_.separator != 0 && *c == g_.separator && !haveKey_)
            {
                // Only the first separator splits: "a=b=c" gives the key "a" and the value "b=c".
                TakeKey();
                continue;
            }
            else if (skipBlanks_ && IsBlank(*c))
                continue;
            if (!Add(*c))
                return ERROR_VALUE_OVERFLOW;
        }
        return 0;
    }

    bool AllKept() const
    {
        for (bool keep : keeps_)
            if (!keep)
                return false;
        return true;
    }

    bool Add(char c)
    {
        skipBlanks_ = false;
        // One place stays free for the terminator, so a size of 8 holds 7 characters. The limit
        // also keeps text_ within the room reserved in the constructor.
        if (text_.size() + 1 >= static_cast<std::size_t>(valueSize_))
            return false;
        text_.push_back(c);
        return true;
    }

    void TakeKey()
    {
        std::string key = Trimmed(text_);
        // A key that is too long is cut to the buffer, not refused.
        if (key.size() > static_cast<std::size_t>(keySize_ - 1))
            key.resize(static_cast<std::size_t>(keySize_ - 1));
        std::memcpy(key_, key.c_str(), key.size() + 1);
        haveKey_ = true;
        skipBlanks_ = true;
        mordal::Wipe(text_.data(), text_.size());
        text_.clear();
    }

    // The text without trailing blanks and tabs, and without a pair of enclosing quotes.
    static std::string Trimmed(const std::string& text)
    {
        std::size_t begin = 0;
        std::size_t end = text.size();
        while (end > 0 && IsBlank(text[end - 1]))
            --end;
        // The length test keeps a lone quote character from counting as both ends of a pair.
        if (end >= 2 && (text[0] == '\'' || text[0] == '"') && text[end - 1] == text[0])
        {
            ++begin;
            --end;
        }
        return text.substr(begin, end - begin);
    }

    int Heading(const char* text, long offset)
    {
        std::string value;
        // Counts inner brackets so that only the matching one closes: the heading "[a[b]c]" gives
        // "a[b]c". Without a closing mark the rest of the line is taken.
        int nested = 0;
        for (; *text != '\0'; ++text)
        {
            if (*text == g_.headingOpen)
                ++nested;
            else if (*text == g_.headingClose && nested-- == 0)
                break;
            value.push_back(*text);
        }
        if (value.size() + 1 > static_cast<std::size_t>(valueSize_))
            return ERROR_TOO_LONG;
        // An entry that was still incomplete before the heading is dropped here.
        Reset();
        if (value.empty())
            return 0; // like every entry, a heading is reported only with a value
        std::memcpy(value_, value.c_str(), value.size() + 1);
        return callback_(offset, vCfgHeading, value_, user_);
    }

    // Reports the collected entry when it is complete; an incomplete one keeps collecting.
    int Finish()
    {
        if (!pending_)
            return 0;
        if (quote_ != 0)
            return ERROR_QUOTE;
        if (!haveKey_)
            return 0;
        std::string value = Trimmed(text_);
        // The value may stand on the next line: after "K=" the entry stays open, and a following
        // "v" becomes its value.
        if (value.empty())
            return 0;
        std::memcpy(value_, value.c_str(), value.size() + 1);
        mordal::Wipe(value.data(), value.size());
        const long offset = offset_;
        Reset();
        // Both pointers are the caller's buffers, which the next entry overwrites, so a callback
        // that needs the text later must copy it.
        return callback_(offset, key_, value_, user_);
    }

    // Clears what belongs to one entry. Group depth and the continuation flag stay, as Line
    // handles them across entries.
    void Reset()
    {
        mordal::Wipe(text_.data(), text_.size());
        text_.clear();
        pending_ = haveKey_ = escaped_ = skipBlanks_ = false;
        quote_ = 0;
    }

    Grammar g_;
    char* key_;
    int keySize_;
    char* value_;
    int valueSize_;
    vCfgCallback callback_;
    void* user_;
    std::string text_;
    bool pending_ = false;
    bool haveKey_ = false;
    bool escaped_ = false;
    bool skipBlanks_ = false;
    bool continueNext_ = false;
    char quote_ = 0;
    int depth_ = 0;
    std::vector<bool> keeps_;
    long offset_ = 0;
};
} // namespace

extern "C" int vParseCfg(vStream* stream, char* line_buf, int line_size, char* key_buf, int key_size,
                         char* value_buf, int value_size, vCfgCallback callback, void* user_data,
                         char separator, char comment, char group_open, char group_close, char group_keep,
                         char continuation_start, char continuation_end, char escape, char join,
                         char heading_open, char heading_close)
{
    if (stream == nullptr || line_buf == nullptr || line_size < 2 || key_buf == nullptr || key_size < 2 ||
        value_buf == nullptr || value_size < 2 || callback == nullptr)
        return ERROR_TOO_LONG;
    const Grammar grammar{separator,          comment,          group_open, group_close, group_keep,
                          continuation_start, continuation_end, escape,     join,        heading_open,
                          heading_close};
    Parser parser(grammar, key_buf, key_size, value_buf, value_size, callback, user_data);
    long offset = 0;
    for (;;)
    {
        bool endOfText = false;
        const int consumed = mordal::ReadLine(stream, line_buf, line_size, endOfText);
        if (consumed == 0 || (endOfText && line_buf[0] == '\0'))
            break;
        const int result = parser.Line(line_buf, offset);
        // The parser has copied what it needs, so the line is wiped before the result is looked
        // at, and an early return leaves no text in the buffer.
        mordal::Wipe(line_buf, static_cast<std::size_t>(line_size));
        if (result != 0)
            return result;
        offset += consumed;
        if (endOfText)
            break;
    }
    // Without this call the last entry would be lost, as no further line comes to complete it.
    return parser.End();
}
