#pragma once
// The container of all securities ("Securities"): an index by (class code, security code), per-reader
// marks for a one-off description-and-values send, and a per-reader batch (the client library's
// description pack) for securities whose description a reader does not know yet; securities a reader
// knows are sent one by one.

#include "Containers/Container.h"
#include "Containers/ContainerKeys.h"
#include "Containers/ContainerNames.h"
#include "Containers/Security.h"
#include "Containers/SecurityIndex.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace TS
{
class CSecurityContainer : public CContainer
{
public:
    // The name under which the registry keeps the container.
    static constexpr const char* Name = ContainerNames::Securities;

    // Receives every element added by AddSecurity.
    class IObserver
    {
    public:
        virtual ~IObserver() = default;
        virtual void OnSecurityAdded(CElement* element) = 0;
    };

    // Published, with the given minimum interval between two change passes of a reader.
    explicit CSecurityContainer(uint32_t minChangeInterval);
    ~CSecurityContainer() override;

    // Empties the index, then the elements (the custom marks stay).
    void Clear() override;
    // Sends a security the reader knows singly; otherwise appends it to the reader's pack.
    bool SendElement(CData* record, uint16_t packType, uint32_t reader, uint32_t connection) override;
    bool SupportsCustomKind() const override;
    // Makes (or re-binds to the connection) and empties the reader's pack; false for no reader slot.
    bool BeginPass(uint32_t reader, uint32_t connection) override;
    // Sends the reader's pack when it holds descriptions; Error 24 "SecDescPack" and false on failure.
    bool EndPass(uint32_t reader) override;
    // Tells the security its values may have changed, then queues it for every registered reader.
    void MarkChanged(uint64_t id) override;
    // Marks the id for pack type 16 for every registered reader, then MarkChanged.
    void MarkChangedCustom(uint64_t id) override;
    // The writers of this container mark a security changed (MarkChanged, under the registry's lock) after
    // every change of its values: a fill then reads the values only of securities marked since the
    // reader's last fill (CSecParContainer::TrackChangesByMarks). Applies to the securities held and to
    // every one added later.
    void SetChangesMarked();
    bool AreChangesMarked() const { return m_changesMarked; }
    // Consumes the reader's custom mark for the id; true when there was one. A reader without marks is
    // answered without the lock.
    bool TakeCustomMark(uint32_t reader, uint64_t id) override;
    // Every sendable security becomes known to the reader. The walk is left out while no security of the
    // process may have lost a known bit since the reader's last walk here (CSecurity::UnknownEpoch).
    void MarkAllKnown(uint32_t reader) override;
    // A slot given back loses its custom marks, so that the next reader in it starts without them.
    void ForgetReader(uint32_t reader) override;

    // Adds and indexes the security unless its key exists. On success the container owns it (the
    // pointer is emptied) and the element is answered; a duplicate answers null and leaves it with the
    // caller.
    virtual CElement* AddSecurity(std::unique_ptr<CSecurity>& security);
    // The reader's entry of the process-wide pack table; null for a slot of 20 or more.
    virtual sSecDescPack** GetPackSlot(uint32_t reader);
    // A new empty security (not added).
    virtual std::unique_ptr<CSecurity> CreateSecurity() const;
    // CreateSecurity, then its CopyFrom the source (not added).
    virtual std::unique_ptr<CSecurity> CloneSecurity(const CSecurity& source) const;

    // Exact look-up in the index; null when absent.
    CElement* FindData(const std::string& classCode, const std::string& secCode) const;
    // The element's record as a security; null when absent or not a security.
    CSecurity* FindSecurity(const std::string& classCode, const std::string& secCode) const;
    bool Contains(const std::string& classCode, const std::string& secCode) const;
    // Starts loading the index's slots for keys of the security code (a row's code, read long before
    // its security is added or looked up). For the writer that adds, as AddSecurity.
    void PrefetchIndexOf(std::string_view secCode) const;
    // Every registered reader receives the security's description again through its pack.
    void RedescribeSecurity(CSecurity& security);

    // Observers are not owned; nothing in the system registers one.
    void AddObserver(IObserver* observer);
    void RemoveObserver(IObserver* observer);

private:
    void OnElementAdded(CElement& element) override;
    // Says whether the reader's custom-mark set holds ids (SetHoldsCustomMarks). Lock held.
    void PublishMarks(uint32_t reader);

    CSecurityIndex m_index;
    std::array<std::set<uint64_t>, ReaderSlotCount> m_customMarks;
    std::set<IObserver*> m_observers;
    bool m_changesMarked = false;
    // The security AddSecurity is adding, while it adds it (lock held): OnElementAdded needs no cast.
    CSecurity* m_adding = nullptr;
    // Per reader slot, the unknown epoch at the start of its last whole walk of MarkAllKnown; the epoch's
    // start value at first, since every security is made known to all readers.
    std::array<uint64_t, ReaderSlotCount> m_knownThrough{};
};
} // namespace TS
