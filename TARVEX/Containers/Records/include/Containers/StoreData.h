#pragma once
// TS::CStoreData: a record kept in a store, with its store identifier (-1 until the store gives one).
// The text form, fill and send stay for the concrete record to give.

#include "Containers/Data.h"

#include <cstdint>

namespace TS
{
class CStoreData : public CData
{
public:
    CStoreData() = default;
    CStoreData(const CStoreData&) = default;
    CStoreData& operator=(const CStoreData&) = default;
    ~CStoreData() override = default;

    int64_t GetStoreId() const { return m_storeId; }
    void SetStoreId(int64_t id) { m_storeId = id; }

private:
    int64_t m_storeId = -1;
};
} // namespace TS
