#pragma once
// The security identifier dictionary: publishes the external identifiers of the gateway's securities
// (ISIN, RIC, CUSIP, SEDOL, ...) to the trading server as alerts of type 971, one alert per class code.
// Each alert body is an alert field stream of five fields: the dictionary's name, the key (class code),
// the key's stamp, the declared identifier kinds and, per security, its code, a 16-bit presence mask and
// the values of the kinds whose bit is set.
//
// The registry owns the dictionary, declares its kinds and sets its stamps under its own lock; the
// dictionary takes that lock only around each stamp lookup while it publishes.

#include "Containers/SecurityIdentifiers.h"

#include "foundation/Thread/Mutex.h"
#include "foundation/Utils/AlertFieldStream.h"
#include "foundation/Utils/Buffer.h"

#include <array>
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
class CMessageQueue;

// Class code -> the identifiers of its securities, in the order they were collected.
using SecurityIdentifierMap = std::map<std::string, std::vector<CSecurityIdentifiers>>;

// Identifier kinds that the dictionaries know by name.
namespace IdentifierKind
{
constexpr uint8_t Isin = 1;
constexpr uint8_t StockCode = 2;
constexpr uint8_t Ric = 3;
constexpr uint8_t Cusip = 4;
constexpr uint8_t Sedol = 5;
constexpr uint8_t RegNumber = 6;
constexpr uint8_t LocalCode = 7;
constexpr uint8_t StockName = 8;
constexpr uint8_t ShortName = 9;
constexpr uint8_t Bsid = 10;
constexpr uint8_t FaceUnit = 11;
constexpr uint8_t FullName = 12;
constexpr uint8_t ProductIsin = 13;
} // namespace IdentifierKind

// Where a declared kind takes its value from: the record's texts or its integers. Any other value
// type is listed in the alert but never yields a value.
namespace IdentifierValueType
{
constexpr uint8_t Text = 1;
constexpr uint8_t Integer = 2;
} // namespace IdentifierValueType

// One known identifier kind with the two names the alert carries.
struct IdentifierKindName
{
    uint8_t kind;
    std::string_view shortName;
    std::string_view englishName;
};

inline constexpr std::array<IdentifierKindName, 13> IdentifierKindNames{{
    {IdentifierKind::Isin, "isin", "ISIN"},
    {IdentifierKind::StockCode, "stockcode", "Stock code"},
    {IdentifierKind::Ric, "ric", "RIC"},
    {IdentifierKind::Cusip, "cusip", "CUSIP"},
    {IdentifierKind::Sedol, "sedol", "SEDOL"},
    {IdentifierKind::RegNumber, "regnumber", "Registration number"},
    {IdentifierKind::LocalCode, "localcode", "Local code"},
    {IdentifierKind::StockName, "stockname", "Stock name"},
    {IdentifierKind::ShortName, "shortname", "Short name"},
    {IdentifierKind::Bsid, "bsid", "Bloomberg Security ID"},
    {IdentifierKind::FaceUnit, "faceunit", "Face Unit"},
    {IdentifierKind::FullName, "fullname", "Full name"},
    {IdentifierKind::ProductIsin, "product_isin", "Product ISIN"},
}};

// The kind's short name ("isin"); empty for a kind the table does not list.
std::string_view IdentifierShortName(uint8_t kind);
// The kind's English name ("ISIN"); empty for a kind the table does not list.
std::string_view IdentifierEnglishName(uint8_t kind);

// A declared kind: (kind, value type). Its position in the declaration is its bit in the mask.
using IdentifierKindList = std::vector<std::pair<uint8_t, uint8_t>>;

// Building blocks of a dictionary alert, shared by the dictionary and the online dictionary.
namespace DictionaryAlert
{
// Alert type, send type, flags and permission word 1 of every dictionary alert.
constexpr uint32_t AlertType = 971;
constexpr uint32_t SendType = 2;
constexpr uint32_t Flags = 3;
constexpr uint32_t ExtPermissions = 0x4000000;
// Width of the presence mask: kinds at later positions never carry a value.
constexpr size_t MaskBits = 16;
// Longest dictionary name kept.
constexpr size_t NameWidth = 38;

// The kinds composite: per kind (value type, short name, kind, English name).
Library::Utils::CAlertFieldContainerEx EncodeKinds(const IdentifierKindList& kinds);
// Appends one record composite (code, presence mask, values) built over the kinds to `securities`.
void AppendRecord(Library::Utils::CAlertFieldContainerEx& securities, const CSecurityIdentifiers& record,
                  const IdentifierKindList& kinds);
// The five-field body: name, key, stamp, kinds composite, securities composite.
Library::Buffer EncodeBody(std::string_view name, std::string_view key, uint64_t stamp,
                           const Library::Utils::CAlertFieldContainerEx& kinds,
                           const Library::Utils::CAlertFieldContainerEx& securities);
// A dictionary alert addressed to the key (its one class code and its data id) carrying the body.
std::unique_ptr<CAlert> MakeAlert(std::string_view key, Library::Buffer&& body);
// The name cut at its first zero byte and to NameWidth characters.
std::string CutName(std::string_view name);
} // namespace DictionaryAlert

class CDictionary
{
public:
    // `owner` is the registry's lock, taken around each stamp lookup of Publish; null takes none.
    explicit CDictionary(Library::Thread::Mutex* owner);
    virtual ~CDictionary();
    CDictionary(const CDictionary&) = delete;
    CDictionary& operator=(const CDictionary&) = delete;

    // Nothing to set up; true.
    bool Init();

    // Keeps the first 38 characters of the name.
    void SetName(std::string_view name);
    const std::string& GetName() const { return m_name; }

    // Moves the kind to the end of the declaration with the value type. Refused (false, Error 63) for
    // kind 0, value type 0 (the alert's readers refuse both) and a kind beyond the 16 the mask holds.
    bool SetIdentifierKind(uint8_t kind, uint8_t valueType);
    // Removes the kind from the declaration; the others keep their order.
    void RemoveIdentifierKind(uint8_t kind);
    const IdentifierKindList& GetIdentifierKinds() const { return m_kinds; }

    // The key's stamp becomes the text hash of `text`.
    void SetStamp(const std::string& key, std::string_view text);
    // The key's stamp; 0 when it has none.
    uint64_t GetStamp(const std::string& key) const;
    // Forgets the stamps and the name; the kinds stay.
    void Clear();

    // The dictionary alert of one key with the given stamp; null for an empty key. Takes no lock.
    std::unique_ptr<CAlert> BuildAlert(const std::string& key, uint64_t stamp,
                                       const std::vector<CSecurityIdentifiers>& records) const;
    // Pushes one alert per non-empty key of the map into the queue, each with the key's stamp; true.
    // False, with nothing queued, for an empty map or a null queue.
    bool Publish(const SecurityIdentifierMap& map, CMessageQueue* queue) const;

private:
    // The stamp of a key, read under the owner's lock.
    uint64_t LockedStamp(const std::string& key) const;

    Library::Thread::Mutex* m_owner;
    std::map<std::string, uint64_t> m_stamps;
    std::string m_name;
    IdentifierKindList m_kinds;
};
} // namespace TS
