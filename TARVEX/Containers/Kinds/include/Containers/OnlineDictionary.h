#pragma once
// The reading side of the dictionary alert: takes dictionary alert bodies one at a time and keeps, per
// key (class code), the header (stamp and name), the declared kinds and every security's identifiers,
// with reverse indexes from an identifier to the securities that carry it. Answers lookups both ways
// and builds a merged dictionary alert for several keys.
//
// A body comes from outside: it is checked field by field against the bytes that arrived and stored as
// it is read. A malformed body throws Library::Utils::ExceptionF with the text of the reader's complaint;
// what was stored before the failure stays (the new stamp, the emptied tables of the key, the kinds once
// read whole, every security read whole and the identifiers read so far), so the same body offered again
// is skipped as unchanged. The indexes only grow. The online dictionary has no lock of its own.

#include "Containers/Dictionary.h"
#include "Containers/SecurityIdentifiers.h"

#include "foundation/Utils/AlertParser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace TS
{
class CAlert;

class COnlineDictionary
{
public:
    // A security that carries an identifier: (security code, key).
    using SecurityRef = std::pair<std::string, std::string>;
    using SecurityRefList = std::vector<SecurityRef>;

    COnlineDictionary();
    virtual ~COnlineDictionary();

    // The name written by BuildAlert (first 38 characters); Update never changes it.
    void SetName(std::string_view name);
    const std::string& GetOwnName() const { return m_name; }

    // Reads one dictionary alert body into the tables; nothing for 0 bytes or for a key whose stored
    // stamp equals the body's. A changed stamp replaces the key's securities and identifiers; the
    // indexes keep the earlier pairs beside the new ones. Throws Library::Utils::ExceptionF for a
    // malformed body, keeping what was read before the failure.
    void Update(const void* body, uint64_t size);
    // Forgets every key: headers, kinds, securities, identifiers and both indexes.
    void Clear();

    // Whether any key holds securities.
    bool HasData() const;
    // The key's stamp; 0 without a header.
    uint64_t GetStamp(const std::string& key) const;
    // Sum of the keys' stamps (wrapping); keys without a header count 0.
    uint64_t GetStampSum(const std::vector<std::string>& keys) const;
    // The dictionary name the key's first body carried; empty without a header.
    std::string GetName(const std::string& key) const;
    // Whether the key holds the security.
    bool HasSecurity(const std::string& key, const std::string& code) const;
    // The declared kinds of the key's last body; empty when unknown.
    IdentifierKindList GetKinds(const std::string& key) const;

    // The first text (integer) of the kind that the key's security carries; false (out emptied / 0)
    // when there is none.
    bool GetText(uint8_t kind, const std::string& key, const std::string& code, std::string& text) const;
    bool GetInteger(uint8_t kind, const std::string& key, const std::string& code, uint32_t& value) const;
    // The code of the key's first security that carries the text (integer) as the kind; false (out
    // emptied) when there is none.
    bool FindSecurityByText(uint8_t kind, const std::string& key, const std::string& text,
                            std::string& code) const;
    bool FindSecurityByInteger(uint8_t kind, const std::string& key, uint32_t value, std::string& code) const;
    // Whether a security of the key carries the text (integer) as the kind.
    bool HasText(uint8_t kind, const std::string& key, const std::string& text) const;
    bool HasInteger(uint8_t kind, const std::string& key, uint32_t value) const;
    // Every (security code, key) that carries the text (integer) as the kind, in the order they
    // arrived; false and the list untouched when there is none.
    bool FindByText(uint8_t kind, const std::string& text, SecurityRefList& list) const;
    bool FindByInteger(uint8_t kind, int32_t value, SecurityRefList& list) const;

    // A dictionary alert under `alertKey` merging the keys' content: this dictionary's name, the stamp
    // sum, the kinds of all keys (each (kind, value type) once), and each code once, from the first key
    // that holds it. Not queued; the caller owns it.
    std::unique_ptr<CAlert> BuildAlert(const std::vector<std::string>& keys,
                                       const std::string& alertKey) const;
    std::unique_ptr<CAlert> BuildAlert(const std::string& key, const std::string& alertKey) const;

private:
    struct Header
    {
        uint64_t stamp = 0;
        std::string name;
    };
    template <typename V> struct Entry
    {
        std::string code;
        V value;
    };
    using TextEntries = std::multimap<uint8_t, Entry<std::string>>;
    using IntegerEntries = std::multimap<uint8_t, Entry<uint32_t>>;
    // Creates the key's header, or gives it the new stamp and empties the key's securities and
    // identifiers; false (nothing changed) when the stamp is the stored one.
    bool StoreHeader(const std::string& key, const std::string& name, uint64_t stamp);
    // Reads the kinds composite; once it is read whole it replaces the key's kinds, which it answers.
    const IdentifierKindList& ReadKinds(Library::Utils::CAlertParserEx& reader, const std::string& key);
    // Reads the securities composite, storing each value as it is read and each security once read whole.
    void ReadSecurities(Library::Utils::CAlertParserEx& reader, const std::string& key,
                        const IdentifierKindList& kinds);

    std::string m_name;
    std::map<std::string, Header> m_headers;
    std::map<std::string, std::map<std::string, CSecurityIdentifiers>> m_securities;
    std::map<std::string, IdentifierKindList> m_kinds;
    std::map<std::string, TextEntries> m_texts;
    std::map<std::string, IntegerEntries> m_integers;
    std::map<uint8_t, std::map<std::string, SecurityRefList>> m_textIndex;
    std::map<uint8_t, std::map<int32_t, SecurityRefList>> m_integerIndex;
};
} // namespace TS
