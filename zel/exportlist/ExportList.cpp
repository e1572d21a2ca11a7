// Writes the version script of libzel.so: the patterns of zel.map with the record API's names added
// to its global list, one anonymous version node as the linker wants it.
//
// Usage: zel_export_list <zel.map> <output>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/Files.h"
#include "platform/ReplaceFile.h"
#include "zel/RecordApiNames.h"

namespace
{
// The text without /* */ comments.
std::string StripComments(const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i)
    {
        // Near the end of the text compare looks at the characters that are left, so a lone final
        // '/' is no match and is copied.
        if (text.compare(i, 2, "/*") == 0)
        {
            const size_t end = text.find("*/", i + 2);
            // A comment that is never closed drops the rest of the text; if the closing brace goes
            // with it, ReadNode refuses the node.
            if (end == std::string::npos)
                break;
            i = end + 1;
            continue;
        }
        out += text[i];
    }
    return out;
}

std::string Trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r\n");
    // Blank text has to leave here, since substr throws for a start of npos.
    if (b == std::string::npos)
        return {};
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

// Splits the one anonymous node "{ [global: a; b;] [local: c; d;] };" into its two pattern lists.
bool ReadNode(const std::string& text, std::vector<std::string>& global, std::vector<std::string>& local)
{
    const size_t open = text.find('{');
    const size_t close = text.rfind('}');
    if (open == std::string::npos || close == std::string::npos || close < open)
        return false;
    // Patterns ahead of any section label count as global.
    std::vector<std::string>* into = &global;
    std::istringstream body(text.substr(open + 1, close - open - 1));
    std::string statement;
    // Labels end in ':' rather than ';', so one arrives joined to its first pattern: "global: a;
    // b; local: c;" gives "global: a", "b" and "local: c". The section chosen stays in force for
    // "b".
    while (std::getline(body, statement, ';'))
    {
        statement = Trim(statement);
        // With "global:" tried first, an empty global section directly before "local:" loses both
        // labels in one pass.
        for (const char* section : {"global:", "local:"})
        {
            const std::string key = section;
            if (statement.compare(0, key.size(), key) == 0)
            {
                into = key == "global:" ? &global : &local;
                statement = Trim(statement.substr(key.size()));
            }
        }
        // Drops the blank piece after the last ';' and labels without a pattern.
        if (!statement.empty())
            into->push_back(statement);
    }
    return true;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::cerr << "usage: zel_export_list <zel.map> <output>\n";
        return 2;
    }
    std::string text;
    std::vector<std::string> global;
    std::vector<std::string> local;
    if (Platform::ReadWholeFile(argv[1], text) != 0 || !ReadNode(StripComments(text), global, local))
    {
        std::cerr << "zel_export_list: cannot read the version node of " << argv[1] << "\n";
        return 1;
    }
    for (std::string_view name : zel::recordapi::RECORD_API_NAMES)
        global.emplace_back(name);

    // The script is built whole in memory, so the output is touched only once the text is
    // complete.
    std::ostringstream out;
    out << "/* Generated from " << argv[1] << " and the record API's tables. */\n{\n";
    // A section without patterns gets no label either.
    if (!global.empty())
    {
        out << "  global:\n";
        for (const std::string& g : global)
            out << "    " << g << ";\n";
    }
    if (!local.empty())
    {
        out << "  local:\n";
        for (const std::string& l : local)
            out << "    " << l << ";\n";
    }
    out << "};\n";
    if (Platform::ReplaceFile(argv[2], out.str()) != 0)
    {
        std::cerr << "zel_export_list: cannot write " << argv[2] << "\n";
        return 1;
    }
    return 0;
}
