#pragma once

// The sequential reader of the server's class file: opens it read-only, checks its head, version and
// header, and hands out the record slots one by one with their parameter and security blocks. Every
// count and length read from the file is checked against what is left of the file before it sizes a
// list or a text; a damaged block raises its block's format error.

#include "jddata/BoundedFile.h"
#include "jddata/Descriptors.h"
#include "jddata/StoreClassDesc.h"

#include <cstdint>
#include <string>
#include <vector>

namespace jddata
{

class ClassStorage
{
public:
    static constexpr uint32_t FormatVersion = 15;
    static constexpr std::size_t HeadSize = 13;
    static constexpr std::size_t HeaderSize = 128;
    static constexpr uint64_t FirstSlotOffset = HeadSize + 4 + HeaderSize;

    // A storage without a file; Open gives it one.
    ClassStorage() = default;
    // Clears every field and opens the file; the caller tests IsOpen.
    explicit ClassStorage(const std::string& path);

    // Opens and checks the file. False when it cannot be opened ("Failed to open <path>" on the error
    // stream); a bad head, version or header raises its format error.
    bool Open(const std::string& path);
    bool IsOpen() const { return m_open; }
    // Closes the file; the read window stays for the next Open.
    void Close();

    // Reads the next slot into the record: false at the end of the slots (nothing read) or for an empty
    // slot. A slot that is cut or carries a wrong magic raises.
    bool ReadNext(STORE_CLASS_DESC& record);
    // Reads the record's security block into the list, which then holds exactly the block's entries (the
    // entries already there lend it their memory); false, with the list left as it is, when the record has
    // none.
    bool ReadSecurities(const STORE_CLASS_DESC& record, std::vector<SECURITY_DESC>& list);
    // Reads the record's parameter block into the list in the same way.
    bool ReadParams(const STORE_CLASS_DESC& record, std::vector<PARAMS_DESC>& list);
    // Whether entries the read window holds whole are read in place from it (the default) rather than
    // field by field through the file's reads; both leave the same entries.
    void SetWindowReads(bool on) { m_fromWindow = on; }
    // Makes the slot of the index the next one to read.
    void Seek(uint32_t index);

    uint32_t Count() const { return m_count; }
    uint32_t Index() const { return m_index; }
    uint32_t Version() const { return m_version; }

private:
    enum class Block
    {
        None,    // the record has no block
        Entries, // the entries follow
        Ended,   // the file ends inside the block: more entries than what is left of it can hold
    };
    // Moves to a block and reads its size word. Raises the block's format error when the word is not
    // inside the file (or the file ended inside a block before), and the list's length error ("vector
    // too long") for a count with its top bit set.
    Block EnterBlock(int32_t count, uint32_t offset, std::size_t minEntrySize, const char* blockName);

    bool m_open = false;
    uint32_t m_version = 0;
    uint32_t m_count = 0;
    uint32_t m_index = 0;
    uint64_t m_firstSlot = FirstSlotOffset;
    bool m_fromWindow = true;
    // The file ended inside a block: every read after it fails.
    bool m_ended = false;
    BoundedFile m_file;
    std::string m_path;
};

} // namespace jddata
