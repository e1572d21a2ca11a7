#pragma once
// The editing side of a settings file for the settings updaters: adds, removes and renames sections and
// keys, sets and clears values and puts a comment line on top, reporting every change and every refusal
// to the diagnostics log ("[UPD][INFO]", "[UPD][ERROR]"). Single values go through CIniFile; renames and
// the comment rewrite the file line by line (trailing blanks and tabs of every line dropped, the file's
// own line ends kept), so the key or section keeps its place. Every rewrite replaces the whole file at
// once: a failed write leaves the old text. Header lines and keys are recognised as CIniFile reads them.

#include "foundation/IniFile/IniFile.h"

#include <cstdint>
#include <string>

namespace Library::Ini
{

class CIniFileUpdater : public CIniFile
{
public:
    explicit CIniFileUpdater(const std::string& fileName, bool exclusiveAccess = false);
    ~CIniFileUpdater() override;

    // Puts ";" + text as the new first line, in place of the first line that is ";" + `replacing` when
    // that is given; an empty file stays empty.
    bool AddComment(const std::string& text, const std::string& replacing = {});
    // An empty section; refused when it exists.
    bool AddSection(const std::string& section);
    bool RemoveSection(const std::string& section);
    bool RemoveKey(const std::string& section, const std::string& key);
    // Leaves the key with an empty value.
    bool ClearKeyValue(const std::string& section, const std::string& key);
    bool SetValue(const std::string& section, const std::string& key, const std::string& value);
    bool SetValue(const std::string& section, const std::string& key, uint32_t value);
    // SetValue whose value never reaches the log.
    bool SetSecretValue(const std::string& section, const std::string& key, const std::string& value);
    // Renames the key of that exact name in the section, in place; a missing section or key needs no
    // rename (true), an existing new key is refused.
    bool RenameKey(const std::string& section, const std::string& currentKey, const std::string& newKey);
    // Renames the section's header in place; a missing section or an existing new one is refused.
    bool RenameSection(const std::string& currentSection, const std::string& newSection);

    // True when every line of the file is blank, a comment, a section header or a key with '='; else
    // reports the file and the number of the first other line (never its text, which may hold a
    // secret) and answers false. An unreadable file is reported and answers false too.
    bool CheckSyntax() const;
};

} // namespace Library::Ini
