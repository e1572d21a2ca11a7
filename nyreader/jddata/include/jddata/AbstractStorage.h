#pragma once

// The storage interface the server's data files share: a read-only storage offers closing, loading,
// resetting, element copies and the element count, and refuses every other operation of the interface.

#include "jddata/Export.h"

#include <cstdint>

// Exported by libnyreader.so with the current-data file, which derives from it.
class NY_EXPORT TAbstractStorage
{
public:
    // Operations are numbered in the interface's order; 31 is the destructor.
    static constexpr unsigned SlotCount = 32;

    TAbstractStorage() = default;
    TAbstractStorage(const TAbstractStorage&) = delete;
    TAbstractStorage& operator=(const TAbstractStorage&) = delete;
    virtual ~TAbstractStorage() = default;

    virtual void Close() = 0;
    virtual void LoadData() = 0;
    virtual void ResetData() = 0;
    virtual void* GetData4Reading(uint32_t n, void* buffer, uint32_t size) = 0;
    virtual void GetElements(uint32_t* out) = 0;

    // The text a refused operation raises ("ILLEGAL CALL 2" for operation 0, ...), null for an
    // operation the storage offers or a number beyond the interface.
    static const char* RefusedText(unsigned slot) noexcept;
    // A call of refused operation `slot`: raises the common error with its text and does nothing else;
    // a number that names no refused operation raises an error saying so.
    [[noreturn]] void CallRefused(unsigned slot) const;
};
