#pragma once
// The gate's class record: the kernel class plus where its securities come from (server classes in
// data-file mode), its clone or parent (CSV mode), its tags, the currencies of its securities and, for
// futures and options classes, the base class code and its per-security mapping.

#include "Containers/Class.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace TS::Data
{
class CKestrinClass : public TS::CClass
{
public:
    // A class with the code (at most 12 characters), enabled, no parent or clone.
    explicit CKestrinClass(const std::string& classCode = {});
    ~CKestrinClass() override;

    // The class code, or the parent's class code for a clone.
    std::string GetCode() const;

    // Fills the source class codes from [SecurityClassCodeMapping] (keys whose value is `classCode`, in
    // file order; the code itself when none) and the tags from [Tags].
    void ReadCodeMapping(const std::string& settingsPath, const std::string& classCode);
    // Same count and, entry by entry, flags, scale, id, info words, database name and English values.
    bool SameParameters(const std::vector<Data::CParameter>& other) const;

    bool IsEnabled() const { return m_enabled; }
    void Disable() { m_enabled = false; }

    const std::string& GetSourceClassCode() const { return m_serverClassCode; }
    void SetSourceClassCode(const std::string& code) { m_serverClassCode = code; }
    const std::vector<std::string>& GetSourceClassCodes() const { return m_sourceClassCodes; }

    // For a futures or options class the mapped base class of the key (a security code), or the base
    // class code when the key is not mapped; empty for other classes.
    std::string FindFutOptEntry(const std::string& key) const;
    const std::string& GetBaseClassCode() const { return m_baseClassCode; }
    void SetBaseClassCode(const std::string& code) { m_baseClassCode = code; }
    std::map<std::string, std::string>& GetBaseClassCodeMapping() { return m_baseClassCodeMapping; }

    // Clone links (not owned).
    CKestrinClass* GetParent() const { return m_parent; }
    CKestrinClass* GetClone() const { return m_clone; }
    // Makes `clone` this class's clone and this class the clone's parent.
    void AttachClone(CKestrinClass& clone);
    // Forgets the clone (and the clone its parent).
    void DetachClone();

    // Tags ([Tags] split at '|') and the currencies of the class's securities (ascending).
    std::vector<std::string>& GetTags() { return m_tags; }
    const std::vector<std::string>& GetTags() const { return m_tags; }
    // Replaces the tags by the pieces of the text split at '|' (TS::SplitByChar: none for an empty
    // text, and the bars at its ends or in runs make no empty tag).
    void SetTags(const std::string& text);
    std::set<std::string>& GetCurrencies() { return m_currencies; }
    const std::set<std::string>& GetCurrencies() const { return m_currencies; }
    void AddCurrency(const std::string& code) { m_currencies.insert(code); }

private:
    std::string m_baseClassCode;
    std::map<std::string, std::string> m_baseClassCodeMapping;
    CKestrinClass* m_parent = nullptr;
    CKestrinClass* m_clone = nullptr;
    bool m_enabled = true;
    std::vector<std::string> m_tags;
    std::set<std::string> m_currencies;
    std::string m_serverClassCode;
    std::vector<std::string> m_sourceClassCodes;
};
} // namespace TS::Data

namespace TS::Kestrin
{
// True for a class of kind 3 (futures) or 4 (options).
bool IsFutOptClass(const TS::CClass& cls);
// The kind's name in messages: "SHR", "BND", "FUT", "OPT", "SPRD", "CUR", "IDX", else "UNK".
const char* ClassKindName(uint16_t kind);
} // namespace TS::Kestrin
