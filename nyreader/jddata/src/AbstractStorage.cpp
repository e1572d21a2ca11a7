/*
 * Keeps one table of refusal texts, indexed by operation number, and turns a call to a refused
 * storage operation into an error carrying its text. RefusedText looks the number up, and
 * CallRefused raises what it finds. A number with no text raises a different error, so a wrong
 * slot is told apart from a real refusal. The number inside a text is not the slot: slot 0 holds
 * "ILLEGAL CALL 2", and slots 20 and 21 share "ILLEGAL CALL 15".
 */
#include "jddata/AbstractStorage.h"

#include "runtime/Errors.h"

namespace
{
// By operation number; null where the storage offers the operation (2 Close, 5 LoadData, 6 ResetData,
// 7 GetData4Reading, 26 GetElements, 31 the destructor).
constexpr const char* RefusedTexts[TAbstractStorage::SlotCount] = {"ILLEGAL CALL 2",
                                                                   "ILLEGAL CALL 1",
                                                                   nullptr,
                                                                   "ILLEGAL CALL 4",
                                                                   "ILLEGAL CALL 3",
                                                                   nullptr,
                                                                   nullptr,
                                                                   nullptr,
                                                                   "ILLEGAL CALL Seq",
                                                                   "ILLEGAL CALL Seq1",
                                                                   "ILLEGAL CALL 8",
                                                                   "ILLEGAL CALL 9",
                                                                   "ILLEGAL CALL 10",
                                                                   "ILLEGAL CALL 11",
                                                                   "ILLEGAL CALL 12",
                                                                   "ILLEGAL CALL 21",
                                                                   "ILLEGAL CALL 22",
                                                                   "ILLEGAL CALL 23",
                                                                   "ILLEGAL CALL 24",
                                                                   "ILLEGAL CALL 14",
                                                                   "ILLEGAL CALL 15",
                                                                   "ILLEGAL CALL 15",
                                                                   "ILLEGAL CALL 16",
                                                                   "ILLEGAL CALL 17",
                                                                   "ILLEGAL CALL 18",
                                                                   "ILLEGAL CALL 25",
                                                                   nullptr,
                                                                   "ILLEGAL CALL 21",
                                                                   "ILLEGAL CALL 22",
                                                                   "ILLEGAL CALL 23",
                                                                   "ILLEGAL CALL 24",
                                                                   nullptr};
} // namespace

// Null has two meanings here: the storage offers the operation, or the number lies outside the
// table. Slot 3 gives "ILLEGAL CALL 4", while slot 5 and SlotCount itself both give null.
const char* TAbstractStorage::RefusedText(unsigned slot) noexcept
{
    // The slot is unsigned, so a negative number converted to it becomes a huge one and this
    // single comparison rejects it too.
    return slot < SlotCount ? RefusedTexts[slot] : nullptr;
}

void TAbstractStorage::CallRefused(unsigned slot) const
{
    const char* text = RefusedText(slot);
    // Relies on jdraise_ex not returning, since otherwise the null text would go on to the %s
    // below.
    if (text == nullptr)
        jdraise_ex(__FILE__, __LINE__, "Storage operation %u is not a refused one", slot);
    // The text goes in as an argument, not as the format, so a percent sign in a table entry would
    // print as it stands.
    jdraise_ex(__FILE__, __LINE__, "%s", text);
}
