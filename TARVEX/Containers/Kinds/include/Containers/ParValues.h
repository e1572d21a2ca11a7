#pragma once
// The parameter values of one security and, per reader of its container, what was last filled into that
// reader's current-parameters record, so that a change pass sends only the values that changed.

#include "Containers/ParMask.h"
#include "Containers/ParValue.h"
#include "Containers/ReaderSlot.h"

#include "foundation/Utils/DataOutStream.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

struct sCurrentParams;

namespace TS
{
class CClass;
namespace Data
{
class CParameter;
}

// The values one class of security registers, in registration order per list: where each lies in the
// object that holds it and its store. Made once per class from its first object, so that each security
// registers all of its values in one step (CSecParContainer::AddParameters).
class CParValueLayout
{
public:
    // Appends a value that is a member of the owner to its list.
    void Add(const void* owner, const IParValue<int>& value);
    void Add(const void* owner, const IParValue<double>& value);
    // Appends the values of another layout, whose owner lies `offset` bytes into this one's owner.
    void Append(const CParValueLayout& part, std::size_t offset);
    std::size_t IntCount() const { return m_intOffsets.size(); }
    std::size_t DoubleCount() const { return m_doubleOffsets.size(); }

private:
    friend class CSecParContainer;
    static std::size_t OffsetIn(const void* owner, const void* value);

    std::vector<std::size_t> m_intOffsets;
    std::vector<std::size_t> m_doubleOffsets;
    std::vector<ParValueStore> m_intStores;
    std::vector<ParValueStore> m_doubleStores;
    // The CSecParContainer store bits its values set, as their registrations one by one would.
    uint8_t m_storesSeen = 0;
};

class CSecParContainer
{
public:
    static constexpr uint32_t ReaderSlots = ReaderSlotCount;

    CSecParContainer();
    CSecParContainer(const CSecParContainer&) = delete;
    CSecParContainer& operator=(const CSecParContainer&) = delete;
    virtual ~CSecParContainer();

    // Register a value (not owned; it must outlive the container). Registration order is the value index.
    void AddIntParameter(IParValue<int>* value);
    void AddDoubleParameter(IParValue<double>* value);
    // Registers the layout's values of the owner (an object of the class the layout was made from), as
    // AddIntParameter and AddDoubleParameter of each in the layout's order would.
    void AddParameters(const CParValueLayout& layout, void* owner);
    // Room for that many values in each list, so that the registrations up to them allocate nothing.
    void Reserve(std::size_t intValues, std::size_t doubleValues);
    // Bytes of the lists' block with room for that many values of each kind.
    static constexpr std::size_t BlockBytes(std::size_t intRoom, std::size_t doubleRoom)
    {
        return (intRoom + doubleRoom) * (sizeof(void*) + sizeof(ParValueStore));
    }
    // Before any registration: the lists lie in storage of the owner's (BlockBytes of the room, aligned for
    // a pointer) that outlives the container, instead of a block of their own. A registration past that
    // room moves them to a block of their own as ever.
    void UseStorage(void* storage, std::size_t intRoom, std::size_t doubleRoom);

    // First registered value with exactly this name, or null.
    IParValue<int>* FindIntParameter(const std::string& name) const;
    IParValue<double>* FindDoubleParameter(const std::string& name) const;
    // Registered in either list.
    bool HasParameter(const std::string& name) const;
    // SetValue / SetFromString of the named value (integers first); false when no value has the name.
    bool SetParameter(const std::string& name, int64_t value);
    bool SetParameterFromString(const std::string& name, const std::string& text);

    // The reader's description was filled: arm its first fill, reset its last-sent cells to one zero cell
    // per class parameter (at most 128) and, once per class, bind the class's descriptions to the value
    // indexes (ApplySendOrder).
    void ResetReader(uint32_t reader, CClass& cls);
    // Fills the changed values (all values on a first fill) into the zeroed record's slots and presence
    // mask; true when the record carries anything.
    bool FillCurrentParams(uint32_t reader, CClass& cls, sCurrentParams& record);

    // From now on every change of a value is announced by MarkValuesChanged (the security's container
    // marks it changed, under the registry's lock), so that a fill for a reader whose last fill read the
    // values as they still are, with the class's descriptions as they still are, reads none of them and
    // fills nothing. A value changed without the announcement goes out with the next fill after one.
    void TrackChangesByMarks() { m_marks |= TrackedBit; }
    bool TracksChangesByMarks() const { return (m_marks & TrackedBit) != 0; }
    // A value may have changed: every reader's next fill compares them all again.
    void MarkValuesChanged() { m_marks &= TrackedBit; }
    // True, with the reader's mask emptied, when the reader's next fill would read no value (tracked, no
    // mark since its last fill, the class's descriptions of the same generation, `descsGeneration`, as
    // then): that fill would fill nothing. Inline: a change pass asks it of every security it takes, and
    // most have nothing to fill.
    bool SkipUnmarked(uint32_t reader, uint64_t descsGeneration);
    // Writes "[name=value]" (the stream's prefix and suffix) for each parameter of the reader's last fill.
    void ForEachParameter(uint32_t reader, const CClass& cls,
                          Library::Utils::DataLogging::CDataOutStream& stream) const;

    // The registered values in registration order.
    std::span<IParValue<int>* const> GetIntParameters() const { return {IntValues(), m_intCount}; }
    std::span<IParValue<double>* const> GetDoubleParameters() const
    {
        return {DoubleValues(), m_doubleCount};
    }
    // The reader's mask of its last fill (an empty mask for a slot of 20 or more).
    const CParMask& GetMask(uint32_t reader) const;

private:
    friend class CParValueLayout;
    // The store bit a registered value sets.
    static uint8_t IntStoreBit(ParValueStore store);
    static uint8_t DoubleStoreBit(ParValueStore store);
    // Room for that many values in all (a throw past the lists' limit).
    void EnsureRoom(std::size_t intValues, std::size_t doubleValues);
    // Last-sent cells sized for the class and the class's descriptions bound to value indexes.
    void Prepare(uint32_t reader, CClass& cls);
    std::vector<std::string> IntNames() const;
    std::vector<std::string> DoubleNames() const;

    // The two lists share one block: room for m_intRoom integer values, then m_doubleRoom double values,
    // then the stores of both (GetStore at registration) in the same order.
    IParValue<int>** IntValues() const { return static_cast<IParValue<int>**>(m_values); }
    IParValue<double>** DoubleValues() const
    {
        return reinterpret_cast<IParValue<double>**>(static_cast<char*>(m_values) +
                                                     m_intRoom * sizeof(IParValue<int>*));
    }
    ParValueStore* IntStores() const
    {
        return reinterpret_cast<ParValueStore*>(static_cast<char*>(m_values) +
                                                (m_intRoom + m_doubleRoom) * sizeof(void*));
    }
    ParValueStore* DoubleStores() const { return IntStores() + m_intRoom; }
    // Moves the lists into a block with room for that many values of each kind.
    void Regrow(std::size_t intRoom, std::size_t doubleRoom);
    // Starts the loads of every registered value (each an object of its own, often far from the last).
    void PrefetchValues() const;
    // Writes "[name=value]" for the parameter when its send position names a registered value.
    void WriteParameter(const Data::CParameter& desc,
                        Library::Utils::DataLogging::CDataOutStream& stream) const;

    // What one reader was last sent: the mask of its last fill and one cell per class parameter (count in
    // use), a double's cell two 32-bit units, an integer's one (room: units allocated), the cells in the
    // same allocation right after the state. Made at the reader's first fill and kept over a reset, so that
    // a security holds state only for the readers that send it and a reconnect allocates nothing; the
    // states of one security form a list (few readers send one security).
    struct ReaderState
    {
        // A state for the reader with room for `units` cell units (at least one), all zero.
        // From the records' blocks, as the cells of a security's other readers and of other securities.
        static std::unique_ptr<ReaderState> Make(uint8_t reader, uint16_t units);
        static void operator delete(ReaderState* state, std::destroying_delete_t);
        static std::size_t BytesFor(uint16_t room);
        uint32_t* Cells() { return reinterpret_cast<uint32_t*>(this + 1); }

        CParMask mask;
        std::unique_ptr<ReaderState> next;
        uint16_t room = 0;
        uint8_t count = 0;
        uint8_t reader = 0;
        // The generation of the class's descriptions the last tracked fill read.
        uint64_t generation = 0;

    private:
        ReaderState() = default;
    };
    // The link that holds the reader's state, or the empty link at the list's end.
    std::unique_ptr<ReaderState>& StateLink(uint32_t reader);
    ReaderState* FindState(uint32_t reader) const;
    // The reader's state with room for `units`; a smaller one is replaced by one with its mask and cells.
    ReaderState& StateWithRoom(uint32_t reader, uint16_t units);
    // The same for the reader's link (StateLink).
    ReaderState& StateWithRoom(std::unique_ptr<ReaderState>& link, uint32_t reader, uint16_t units);

    // Compares the values and fills the changed ones, for a first fill (every position present, the
    // cells zero) or a later one (FillCurrentParams after the reader's state is found; `state` is set to
    // the state remade with more room when the fill needed it).
    template <bool First>
    bool FillValues(uint32_t reader, const CClass& cls, ReaderState*& state, sCurrentParams& record);

    // No mark since the reader's last fill and the class's descriptions of the same generation as then.
    bool IsUnmarked(uint32_t reader, const ReaderState& state, const CClass& cls) const;

    static constexpr uint32_t TrackedBit = 1u << 31;
    // The stores the registered values use (m_storesSeen): an integer read by GetValue, a double stored
    // as an int64_t, as a double, read by GetValue.
    static constexpr uint8_t IntByCall = 1;
    static constexpr uint8_t DoubleInt64 = 2;
    static constexpr uint8_t DoubleDouble = 4;
    static constexpr uint8_t DoubleByCall = 8;

    std::unique_ptr<ReaderState> m_readers;
    void* m_values = nullptr;
    uint16_t m_intCount = 0;
    uint16_t m_intRoom = 0;
    uint16_t m_doubleCount = 0;
    uint16_t m_doubleRoom = 0;
    uint32_t m_firstFill = (1u << ReaderSlots) - 1;
    // Bit r (below ReaderSlots): no value was marked changed since reader r's last fill read them all;
    // TrackedBit: TrackChangesByMarks. The registry's lock serialises it, as the first-fill bits.
    uint32_t m_marks = 0;
    uint8_t m_storesSeen = 0;
    // m_values is a block of the records' blocks (not the owner's storage).
    bool m_ownsBlock = true;
};

inline CSecParContainer::ReaderState* CSecParContainer::FindState(uint32_t reader) const
{
    ReaderState* state = m_readers.get();
    while (state != nullptr && state->reader != reader)
        state = state->next.get();
    return state;
}

inline bool CSecParContainer::SkipUnmarked(uint32_t reader, uint64_t descsGeneration)
{
    if (reader >= ReaderSlots)
        return false;
    // Tracked, marked for the reader and no first fill armed, from the container's own bits: the first fill
    // after a description ends here without a look for its state.
    const uint32_t readerBit = 1u << reader;
    if ((m_marks & (TrackedBit | readerBit)) != (TrackedBit | readerBit) || (m_firstFill & readerBit) != 0)
        return false;
    ReaderState* state = FindState(reader);
    if (state == nullptr || state->generation != descsGeneration)
        return false;
    state->mask.Clear();
    return true;
}

// Base part of every security: owns its parameter container. Not copyable: the container points into
// the members of the security that registered the values, so a copy must not share it.
class CBaseSecurity
{
public:
    CBaseSecurity();
    CBaseSecurity(const CBaseSecurity&) = delete;
    CBaseSecurity& operator=(const CBaseSecurity&) = delete;
    virtual ~CBaseSecurity();

    CSecParContainer* GetParContainer() { return &m_params; }
    const CSecParContainer* GetParContainer() const { return &m_params; }

private:
    CSecParContainer m_params;
};
} // namespace TS
