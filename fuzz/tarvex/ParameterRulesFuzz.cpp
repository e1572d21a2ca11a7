// Feeds arbitrary texts to the parameter rules reader. The input is cut at NUL bytes into texts loaded one
// after another into the same rules: each load reads rules or throws the scheme error, never crashes or
// reads out of bounds; a failed load leaves the rules as they were, a key keeps its first lines across
// loads, and every line holds neither line breaks nor blanks, tabs or carriage returns.
#include "NameTables/ParserErrors.h"
#include "Schemes/ParameterRules.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{
using Rules = TS::CXmlParRules::RuleMap;

void CheckLines(const std::vector<std::string>& lines)
{
    for (const std::string& line : lines)
        if (line.empty() || line.find_first_of("\n\r\t ") != std::string::npos)
            __builtin_trap();
}

void CheckRules(const TS::CXmlParRules& rules, const Rules& before)
{
    for (const auto& [key, lines] : rules.Rules())
    {
        if (!key.empty() && (key.front() == ' ' || key.back() == ' '))
            __builtin_trap();
        CheckLines(*lines);
        if (rules.GetLines(key) != *lines)
            __builtin_trap();
    }
    // Rules are only ever added: every earlier key keeps the very same lines.
    for (const auto& [key, lines] : before)
    {
        const auto found = rules.Rules().find(key);
        if (found == rules.Rules().end() || found->second != lines)
            __builtin_trap();
    }
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // One exact-size heap copy per text, terminated, so that the sanitizer sees a read past its end.
    const char* bytes = reinterpret_cast<const char*>(data);
    CheckLines(TS::SplitLines(std::string(bytes, size)));
    TS::CXmlParRules rules;
    size_t start = 0;
    for (int loads = 0; start <= size && loads < 4; ++loads)
    {
        const void* nul = std::memchr(bytes + start, 0, size - start);
        const size_t end = nul ? static_cast<size_t>(static_cast<const char*>(nul) - bytes) : size;
        std::vector<char> text(bytes + start, bytes + end);
        text.push_back('\0');
        const Rules before = rules.Rules();
        try
        {
            (void)rules.LoadFromText(text.data());
        }
        catch (const TS::Exception::ExLogParser& error)
        {
            if (error.Kind() != TS::Exception::LoadingSchemeError || rules.Rules() != before)
                __builtin_trap();
        }
        CheckRules(rules, before);
        start = end + 1;
    }
    return 0;
}
