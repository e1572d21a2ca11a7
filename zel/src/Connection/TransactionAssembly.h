#pragma once
// The transaction being collected on one connection: the last header the server sent, the permitted
// tags and the data pieces. Only the connection's receive thread touches it.
//
// A header only replaces the header kept before; it leaves the collected tags and data alone. The header
// is kept across transactions (the server may send several transactions under one header); tags and data
// belong to the transaction that the next last piece completes and are discarded with it. Data and tags
// are collected up to stated limits; a transaction that passes one is dropped whole and answered as one
// that could not be delivered.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "zel/Catalog.h"
#include "zel/Transactions.h"

#pragma GCC visibility push(hidden)

class TransactionAssembly
{
public:
    // Header kinds: none yet, ZELF_TRANS_HEADER_EX (57), ZELF_GPB_TRANS_HEADER_EX (58),
    // ZELF_TRANS_HEADER_EX2 (160). Only kind 2 can be delivered.
    enum Kind : int
    {
        NONE = -1,
        HEADER_EX = 0,
        GPB_HEADER_EX = 1,
        HEADER_EX2 = 2,
    };

    // Limits of one transaction's collected data (bytes) and permitted tags.
    static constexpr size_t MAX_DATA = 16u * 1024 * 1024;
    static constexpr size_t MAX_TAGS = 65535;

    enum class Added
    {
        OK,
        OVER_LIMIT, // this piece or list passed a limit: the transaction was dropped
        DROPPED,    // the transaction had already been dropped; nothing kept
    };

    // Keeps a header, replacing the previous one and its kind.
    void SetHeader(const ZELF_TRANS_HEADER_EX& header);
    void SetHeader(const ZELF_GPB_TRANS_HEADER_EX& header);
    void SetHeader(const ZELF_TRANS_HEADER_EX2& header);

    Added AddData(const ZELF_VBUFFER& piece);
    Added AddTags(const ZELF_PERMS_TAG_LIST& list);

    Kind HeaderKind() const { return kind_; }
    bool Dropped() const { return dropped_; }
    size_t DataSize() const { return data_.size(); }
    size_t TagCount() const { return tags_.size(); }

    // The transaction record from the kind-2 header and what was collected; its pointers point into this
    // object and stay valid until Finish.
    void Build(sUnifiedTransStruct& record) const;
    void Build(sUnifiedTransStructEx& record);

    // Discards the completed transaction: data, tags and the dropped mark; the header stays.
    void Finish();

private:
    void Drop();

    Kind kind_ = NONE;
    ZELF_TRANS_HEADER_EX header_ex_{};
    ZELF_GPB_TRANS_HEADER_EX gpb_header_{};
    ZELF_TRANS_HEADER_EX2 header_ex2_{};
    std::vector<uint8_t> data_;
    std::vector<sPermsTag> tags_;
    sPermsTagList tag_list_{};
    bool dropped_ = false;
};

#pragma GCC visibility pop
