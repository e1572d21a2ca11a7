// Reading the text description of the data files, field by field through the records' name tables.

#include "nygen/Description.h"

#include "jddata/DescriptorLayout.h"
#include "platform/ReplaceFile.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <functional>
#include <map>
#include <sstream>

namespace nygen
{
namespace
{
// A line's words: blanks separate them, double quotes hold blanks inside a value.
std::vector<std::string> Words(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    // any records that a word has begun even if it has no characters, so a pair of quotes with
    // nothing between them still yields an empty word.
    bool quoted = false, any = false;
    for (const char c : line)
    {
        // The quotes themselves are dropped and may start inside a word: fh="a b" becomes the
        // single word fh=a b.
        if (c == '"')
        {
            quoted = !quoted;
            any = true;
        }
        else if (!quoted && (c == ' ' || c == '\t' || c == '\r'))
        {
            // A run of blanks ends only one word, so no empty words appear between them. Treating
            // the carriage return as a blank lets files with Windows line ends through.
            if (any)
                words.push_back(word);
            word.clear();
            any = false;
        }
        else
        {
            word += c;
            any = true;
        }
    }
    if (quoted)
        throw std::invalid_argument("a quote is not closed");
    if (any)
        words.push_back(word);
    return words;
}

// Accepts the text only if all of it is one number that fits T. Empty text, a leading blank or
// plus sign, trailing characters and overflow are refused; 70000 for a uint16_t throws.
template <typename T> T Number(const std::string& text)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end)
        throw std::invalid_argument("'" + text + "' is not a number of the field's type");
    return value;
}

// Keeps one byte for the closing zero, so a 13-byte field takes at most 12 characters. A longer
// value is refused, not cut.
template <std::size_t N> void Text(char (&field)[N], const std::string& value)
{
    if (value.size() >= N)
        throw std::invalid_argument("'" + value + "' is longer than " + std::to_string(N - 1) +
                                    " characters");
    // Clearing the whole field first leaves zeros after the value, and the full field is what
    // later goes into the file.
    std::memset(field, 0, N);
    std::memcpy(field, value.data(), value.size());
}

// Maps a field name from the description to the function that parses its value into the record.
// Apply looks names up here.
template <typename Record>
using Setters = std::map<std::string, std::function<void(Record&, const std::string&)>>;

// Built once, on first use, from the layout list that WriteSecurity in ClassFile.cpp also expands.
// The member's name itself becomes the key in the description.
const Setters<SECURITY_DESC>& SecuritySetters()
{
    static const Setters<SECURITY_DESC> setters = []
    {
        Setters<SECURITY_DESC> s;
#define NY_SET_NUMBER(member)                                                                                \
    s[#member] = [](SECURITY_DESC& r, const std::string& v) { r.member = Number<decltype(r.member)>(v); };
#define NY_SET_U8 NY_SET_NUMBER
#define NY_SET_U16 NY_SET_NUMBER
#define NY_SET_I16 NY_SET_NUMBER
#define NY_SET_U32 NY_SET_NUMBER
#define NY_SET_I32 NY_SET_NUMBER
#define NY_SET_U64 NY_SET_NUMBER
#define NY_SET_I64 NY_SET_NUMBER
#define NY_SET_F64 NY_SET_NUMBER
#define NY_SET_TEXT(member) s[#member] = [](SECURITY_DESC& r, const std::string& v) { Text(r.member, v); };
// Empty on purpose: names are taken by the callback in ReadLine before this table is consulted.
#define NY_SET_NAMES(member)
// Sets only how many entries the list has; the entries themselves get their default values. The
// key is list_count whatever the member is called.
#define NY_SET_LIST(member)                                                                                  \
    s["list_count"] = [](SECURITY_DESC& r, const std::string& v) { r.member.resize(Number<uint16_t>(v)); };
#define NY_SET_FIELD(kind, member) NY_SET_##kind(member)
        NY_SECURITY_FILE_LAYOUT(NY_SET_FIELD)
#undef NY_SET_FIELD
        return s;
    }();
    return setters;
}

// The pointer to member is captured by value, so one function serves every field of type double.
template <typename Record> void SetNumber(Setters<Record>& s, const char* name, double Record::*member)
{
    s[name] = [member](Record& r, const std::string& v) { r.*member = Number<double>(v); };
}

const Setters<FutLimitPlan>& LimitSetters()
{
    static const Setters<FutLimitPlan> setters = []
    {
        Setters<FutLimitPlan> s;
        s["firmid"] = [](FutLimitPlan& r, const std::string& v) { r.firmid = v; };
        s["trdaccid"] = [](FutLimitPlan& r, const std::string& v) { r.trdaccid = v; };
        s["currcode"] = [](FutLimitPlan& r, const std::string& v) { r.currcode = v; };
        s["limit_type"] = [](FutLimitPlan& r, const std::string& v) { r.limit_type = Number<uint16_t>(v); };
        s["risk_level"] = [](FutLimitPlan& r, const std::string& v) { r.risk_level = Number<int32_t>(v); };
        using L = FutLimitPlan;
        // A double field has to be listed here as well as in FutLimitPlan; one that is missing is
        // reported as an unknown field.
        const std::pair<const char*, double L::*> numbers[] = {
            {"liquidity_coeff", &L::liquidity_coeff},
            {"cbp_prev_limit", &L::cbp_prev_limit},
            {"cbplimit", &L::cbplimit},
            {"cbplused", &L::cbplused},
            {"cbplplanned", &L::cbplplanned},
            {"varmargin", &L::varmargin},
            {"accruedint", &L::accruedint},
            {"kgo", &L::kgo},
            {"cbplused_for_orders", &L::cbplused_for_orders},
            {"cbplused_for_positions", &L::cbplused_for_positions},
            {"options_premium", &L::options_premium},
            {"net_options_value", &L::net_options_value},
            {"ts_comission", &L::ts_comission},
            {"real_varmargin", &L::real_varmargin},
            {"go_planned", &L::go_planned},
            {"go_without_orders", &L::go_without_orders},
            {"indicative_varmargin", &L::indicative_varmargin}};
        for (const auto& [name, member] : numbers)
            SetNumber(s, name, member);
        return s;
    }();
    return setters;
}

const Setters<FutPositionPlan>& PositionSetters()
{
    static const Setters<FutPositionPlan> setters = []
    {
        Setters<FutPositionPlan> s;
        using P = FutPositionPlan;
        s["firmid"] = [](P& r, const std::string& v) { r.firmid = v; };
        s["trdaccid"] = [](P& r, const std::string& v) { r.trdaccid = v; };
        s["seccode"] = [](P& r, const std::string& v) { r.seccode = v; };
        const std::pair<const char*, int32_t P::*> counts[] = {
            {"start_buy", &P::start_buy}, {"start_sell", &P::start_sell}, {"start_net", &P::start_net},
            {"today_buy", &P::today_buy}, {"today_sell", &P::today_sell}, {"total_net", &P::total_net},
            {"open_buys", &P::open_buys}, {"open_sells", &P::open_sells}};
        // The member pointer is copied into the function, because the counts array is gone once
        // the table has been built.
        for (const auto& count : counts)
            s[count.first] = [member = count.second](P& r, const std::string& v)
            { r.*member = Number<int32_t>(v); };
        const std::pair<const char*, double P::*> numbers[] = {{"cbplplanned", &P::cbplplanned},
                                                               {"varmargin", &P::varmargin},
                                                               {"avrposnprice", &P::avrposnprice},
                                                               {"positionvalue", &P::positionvalue},
                                                               {"total_varmargin", &P::total_varmargin},
                                                               {"real_varmargin", &P::real_varmargin},
                                                               {"premium", &P::premium}};
        for (const auto& [name, member] : numbers)
            SetNumber(s, name, member);
        return s;
    }();
    return setters;
}

// "<hex digits>" to bytes.
std::string Hex(const std::string& text)
{
    // Two digits make one byte, so 0a1F gives the bytes 0x0A and 0x1F. Empty text gives no bytes.
    if (text.size() % 2 != 0)
        throw std::invalid_argument("'" + text + "' is not an even count of hexadecimal digits");
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2)
    {
        uint8_t byte = 0;
        const auto [ptr, ec] = std::from_chars(text.data() + i, text.data() + i + 2, byte, 16);
        // Comparing ptr as well catches a pair such as 1g, where the first digit alone parses
        // without an error.
        if (ec != std::errc() || ptr != text.data() + i + 2)
            throw std::invalid_argument("'" + text + "' is not hexadecimal");
        bytes.push_back(static_cast<char>(byte));
    }
    return bytes;
}

// Splits at commas and keeps empty items in the middle: A,,B gives three. A comma at the very end
// adds no item, and empty text gives an empty list.
std::vector<std::string> List(const std::string& text)
{
    std::vector<std::string> items;
    std::stringstream in(text);
    for (std::string item; std::getline(in, item, ',');)
        items.push_back(item);
    return items;
}

const Setters<AlertPlan>& AlertSetters()
{
    static const Setters<AlertPlan> setters = []
    {
        Setters<AlertPlan> s;
        using A = AlertPlan;
        s["send_type"] = [](A& r, const std::string& v) { r.send_type = Number<uint8_t>(v); };
        s["firm_id"] = [](A& r, const std::string& v) { r.firm_id = v; };
        s["client_code"] = [](A& r, const std::string& v) { r.client_code = v; };
        s["type"] = [](A& r, const std::string& v) { r.type = Number<uint32_t>(v); };
        s["perms"] = [](A& r, const std::string& v) { r.perms = Number<uint32_t>(v); };
        s["perms_ex"] = [](A& r, const std::string& v) { r.perms_ex = Number<uint32_t>(v); };
        s["perms_ex2"] = [](A& r, const std::string& v) { r.perms_ex2 = Number<uint32_t>(v); };
        s["flags"] = [](A& r, const std::string& v) { r.flags = Number<uint64_t>(v); };
        s["data_id"] = [](A& r, const std::string& v) { r.data_id = Hex(v); };
        s["body"] = [](A& r, const std::string& v) { r.body = Hex(v); };
        s["body_size"] = [](A& r, const std::string& v) { r.body_size = Number<int64_t>(v); };
        s["class_codes"] = [](A& r, const std::string& v) { r.class_codes = List(v); };
        // Appends, unlike class_codes above: a second user_ids on the same line adds to the first,
        // while a second class_codes replaces it.
        s["user_ids"] = [](A& r, const std::string& v)
        {
            for (const std::string& id : List(v))
                r.user_ids.push_back(Number<uint32_t>(id));
        };
        return s;
    }();
    return setters;
}

// Reads "int.<index>=<n>" and "double.<index>=<x>" into the element.
bool ElementValue(ElementPlan& element, const std::string& key, const std::string& value)
{
    // Without a dot, kind is the whole key and the test below rejects it.
    const std::size_t dot = key.find('.');
    const std::string kind = key.substr(0, dot);
    if (dot == std::string::npos || (kind != "int" && kind != "double"))
        throw std::invalid_argument("unknown field '" + key + "'");
    // Number already refuses anything above 255, so the next check only has to deal with 128 to
    // 255.
    const auto index = Number<uint8_t>(key.substr(dot + 1));
    if (index >= 128)
        throw std::invalid_argument("value index " + key.substr(dot + 1) + " beyond 127");
    if (kind == "int")
        element.ints[index] = Number<int32_t>(value);
    else
        element.doubles[index] = Number<double>(value);
    // Tells Apply that the key has been dealt with. An unknown key throws above, so there is no
    // false result.
    return true;
}

// Splits "name.<lang>=<a>|<b>|<c>" into the language and the parts; false when the key is no name.
bool NameParts(const std::string& key, const std::string& value, uint16_t& lang,
               std::vector<std::string>& parts)
{
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    if (key.rfind("name.", 0) != 0)
        return false;
    lang = Number<uint16_t>(key.substr(5));
    parts.clear();
    std::stringstream in(value);
    // Empty parts between bars are kept, but one after the last bar is not: a||c gives three parts
    // and a| gives one. Callers therefore resize parts before indexing it.
    for (std::string part; std::getline(in, part, '|');)
        parts.push_back(part);
    return true;
}

// Handles the words from index from onward as <field>=<value>. The optional callback sees each
// pair first, and a pair it declines goes to the setters. A field given twice is applied twice, in
// order.
template <typename Record>
void Apply(const Setters<Record>& setters, Record& record, const std::vector<std::string>& words,
           std::size_t from, const std::function<bool(const std::string&, const std::string&)>& other = {})
{
    for (std::size_t i = from; i < words.size(); ++i)
    {
        // Splits at the first equals sign, so the value may contain more of them.
        const std::size_t eq = words[i].find('=');
        if (eq == std::string::npos)
            throw std::invalid_argument("'" + words[i] + "' is not <field>=<value>");
        const std::string key = words[i].substr(0, eq), value = words[i].substr(eq + 1);
        if (other && other(key, value))
            continue;
        const auto found = setters.find(key);
        if (found == setters.end())
            throw std::invalid_argument("unknown field '" + key + "'");
        found->second(record, value);
    }
}

// count includes the kind word itself: Need(w, 3) asks for two values after it. words must not be
// empty, which ParseDescription ensures.
void Need(const std::vector<std::string>& words, std::size_t count)
{
    if (words.size() < count)
        throw std::invalid_argument("'" + words[0] + "' needs " + std::to_string(count - 1) + " values");
}

// Param and security lines belong to the class line most recently read, so the order of lines in
// the description matters.
ClassPlan& CurrentClass(Description& d, const std::string& what)
{
    if (d.classes.empty())
        throw std::invalid_argument("a " + what + " line before any class line");
    return d.classes.back();
}

// Turns one line into one record, choosing by its first word. Leading values without a name are
// read by position, and the rest go through Apply.
void ReadLine(Description& d, const std::vector<std::string>& w)
{
    const std::string& kind = w[0];
    uint16_t lang = 0;
    std::vector<std::string> parts;
    if (kind == "class")
    {
        Need(w, 3);
        ClassPlan plan;
        plan.class_id = Number<uint32_t>(w[1]);
        plan.class_code = w[2];
        // This small table is local because no other line kind uses these four fields; they are
        // plain text and take any length here.
        Setters<ClassPlan> s;
        s["fh"] = [](ClassPlan& r, const std::string& v) { r.fh = v; };
        s["fl"] = [](ClassPlan& r, const std::string& v) { r.fl = v; };
        s["ch"] = [](ClassPlan& r, const std::string& v) { r.ch = v; };
        s["cl"] = [](ClassPlan& r, const std::string& v) { r.cl = v; };
        Apply(s, plan, w, 3);
        d.classes.push_back(std::move(plan));
    }
    else if (kind == "param")
    {
        Need(w, 3);
        PARAMS_DESC param;
        param.par_id = Number<uint16_t>(w[1]);
        Text(param.db_name, w[2]);
        Setters<PARAMS_DESC> s;
        s["flags"] = [](PARAMS_DESC& r, const std::string& v) { r.flags = Number<uint16_t>(v); };
        s["scale"] = [](PARAMS_DESC& r, const std::string& v) { r.scale = Number<uint16_t>(v); };
        s["par_info"] = [](PARAMS_DESC& r, const std::string& v) { r.par_info = Number<uint32_t>(v); };
        s["par_info_ex"] = [](PARAMS_DESC& r, const std::string& v) { r.par_info_ex = Number<uint32_t>(v); };
        Apply(s, param, w, 3,
              [&](const std::string& key, const std::string& value)
              {
                  if (!NameParts(key, value, lang, parts))
                      return false;
                  // Missing parts become empty strings and extra ones are dropped, so the three
                  // indexes below are valid.
                  parts.resize(3);
                  // The first two parts are passed on in swapped order, so the order in the
                  // description is not the order in the record.
                  param.names.push_back({lang, parts[1], parts[0], parts[2]});
                  return true;
              });
        // The class is looked up only after the line has parsed, so a bad field is reported before
        // a missing class.
        CurrentClass(d, kind).params.push_back(std::move(param));
    }
    else if (kind == "security")
    {
        Need(w, 3);
        SECURITY_DESC security;
        security.sec_id = Number<uint32_t>(w[1]);
        Text(security.sec_code, w[2]);
        Apply(SecuritySetters(), security, w, 3,
              [&](const std::string& key, const std::string& value)
              {
                  // lang and parts are shared by all names on the line; NameParts refills both
                  // each time it accepts a key.
                  if (!NameParts(key, value, lang, parts))
                      return false;
                  parts.resize(2);
                  security.names.push_back({lang, parts[1], parts[0]});
                  return true;
              });
        CurrentClass(d, kind).securities.push_back(std::move(security));
    }
    else if (kind == "futlimit")
    {
        // The record joins the list before it is filled. If a field then throws, ParseDescription
        // lets the error out and the half-filled description is lost with it.
        d.limits.emplace_back();
        Apply(LimitSetters(), d.limits.back(), w, 1);
    }
    else if (kind == "futpos")
    {
        d.positions.emplace_back();
        Apply(PositionSetters(), d.positions.back(), w, 1);
    }
    else if (kind == "element")
    {
        Need(w, 3);
        ElementPlan element;
        element.sec_id = Number<uint32_t>(w[1]);
        element.class_id = Number<uint32_t>(w[2]);
        // The setter table is empty because ElementValue answers for each key itself.
        Apply(Setters<ElementPlan>{}, element, w, 3,
              [&](const std::string& key, const std::string& value)
              { return ElementValue(element, key, value); });
        // Raises the maximum to one past this id when needed, as DataFileBytes refuses an element
        // whose sec_id is not below it.
        d.data.maxElements = std::max(d.data.maxElements, element.sec_id + 1);
        d.data.elements.push_back(std::move(element));
    }
    else if (kind == "alert")
    {
        d.alerts.emplace_back();
        Apply(AlertSetters(), d.alerts.back(), w, 1);
    }
    else
        throw std::invalid_argument("unknown line kind '" + kind + "'");
}
} // namespace

// Stops at the first bad line and returns nothing in that case, so a caller gets a complete
// description or an exception.
Description ParseDescription(const std::string& text, const std::string& source)
{
    Description description;
    std::stringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);)
    {
        // Counted before the line is looked at, so blank and comment lines are included and the
        // number matches the one in an editor.
        ++number;
        try
        {
            const std::vector<std::string> words = Words(line);
            // An empty quoted first word is not skipped: its first character reads as zero, and
            // ReadLine rejects it as an unknown kind.
            if (words.empty() || words[0][0] == '#')
                continue;
            ReadLine(description, words);
        }
        catch (const std::exception& e)
        {
            // Puts the source and line in front of the message, giving for example plan.txt:12: a
            // quote is not closed.
            throw DescriptionError(source + ":" + std::to_string(number) + ": " + e.what());
        }
    }
    return description;
}

// Builds the contents of all files before writing the first, so a plan that one of the builders
// rejects leaves the folder as it was.
std::vector<std::string> WriteFiles(const Description& description, const std::string& folder)
{
    std::vector<std::pair<std::string, std::string>> files;
    // A kind with no records gets no file, and a file of that name already in the folder is not
    // touched.
    if (!description.classes.empty())
        files.emplace_back("class.ny", ClassFileBytes(description.classes));
    if (!description.data.elements.empty())
        files.emplace_back("data.ny", DataFileBytes(description.data));
    if (!description.alerts.empty())
        files.emplace_back("alert.ny", AlertFileBytes(description.alerts));
    if (!description.limits.empty())
        files.emplace_back("flimit.ny", FutLimitsBytes(description.limits));
    if (!description.positions.empty())
        files.emplace_back("fclipos.ny", FutPositionsBytes(description.positions));
    std::vector<std::string> written;
    for (const auto& [name, bytes] : files)
    {
        const std::string path = folder + "/" + name;
        // A failure here ends the run: files earlier in the list have already been replaced and
        // stay so, and later ones are not attempted.
        if (const int error = Platform::ReplaceFile(path, bytes))
            throw std::runtime_error("cannot write " + path + ": " + std::strerror(error));
        written.push_back(path);
    }
    return written;
}

} // namespace nygen
