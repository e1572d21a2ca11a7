#pragma once
// The kernel's keyed containers: firms ("Firms"), trade accounts ("TrdAccs"), money positions
// ("Positions"), classes ("Classes") and futures client positions ("FutPos"). Each appends to the base's
// element list and keeps a lookup beside it; see MapContainer.h for the index rules.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "Containers/Container.h"
#include "Containers/ContainerKeys.h"
#include "Containers/Firm.h"
#include "Containers/MapContainer.h"
#include "Containers/Position.h"
#include "Containers/TrdAcc.h"

namespace TS
{

class CClass;
class CFutClientPos;

// Firms by firm code.
class CFirmContainer : public CMapContainer<CFirm, std::string>
{
public:
    // The element of the firm code (cut to 12 characters), or null.
    Element* FindData(std::string_view firmId) const;
    // The firm of the firm code, or null.
    CFirm* FindFirm(std::string_view firmId) const { return RecordOf(FindData(firmId)); }
    bool HasFirm(std::string_view firmId) const { return FindData(firmId) != nullptr; }
    // Appends the firm and indexes it under its code (a later firm of the same code wins the index).
    // Null adds nothing and gives null.
    Element* AddFirm(std::unique_ptr<CFirm> firm);
};

// Trade accounts by (trade account code, firm code).
class CTrdAccContainer : public CMapContainer<CTrdAcc, CTrdAccKey>
{
public:
    using CMapContainer::FindData;
    // The element of the codes (each cut to 12 characters), or null.
    Element* FindData(std::string_view trdAccId, std::string_view firmId) const
    {
        return FindData(CTrdAccKey(trdAccId, firmId));
    }
    CTrdAcc* FindTrdAcc(std::string_view trdAccId, std::string_view firmId) const
    {
        return RecordOf(FindData(trdAccId, firmId));
    }
    bool HasTrdAcc(std::string_view trdAccId, std::string_view firmId) const
    {
        return FindData(trdAccId, firmId) != nullptr;
    }
    // Appends the account and indexes it under its codes (the newest account of a key wins the index;
    // the earlier one stays published). Null gives null.
    Element* AddTrdAcc(std::unique_ptr<CTrdAcc> trdAcc);
};

// Money positions by (firm, currency, tag, bank account).
class CPositionContainer : public CMapContainer<CPosition, CPositionKey>
{
public:
    using CMapContainer::FindData;
    // The key of the four codes, cut to 12, 12, 4 and 12 characters.
    static CPositionKey MakeKey(std::string_view firmId, std::string_view currCode, std::string_view tag,
                                std::string_view bankAccId)
    {
        return CPositionKey(firmId, currCode, tag, bankAccId);
    }
    Element* FindData(std::string_view firmId, std::string_view currCode, std::string_view tag,
                      std::string_view bankAccId) const
    {
        return FindData(MakeKey(firmId, currCode, tag, bankAccId));
    }
    CPosition* FindPosition(const CPositionKey& key) const { return RecordOf(FindData(key)); }
    CPosition* FindPosition(std::string_view firmId, std::string_view currCode, std::string_view tag,
                            std::string_view bankAccId) const
    {
        return RecordOf(FindData(firmId, currCode, tag, bankAccId));
    }
    // The element and its position in one lookup; both null when absent.
    std::pair<Element*, CPosition*> FindPositionEntry(std::string_view firmId, std::string_view currCode,
                                                      std::string_view tag, std::string_view bankAccId) const;
    // Appends the position and indexes it under its four codes (the newest wins the index). Null gives
    // null.
    virtual Element* AddPosition(std::unique_ptr<CPosition> position);
};

// Classes, found by scanning the element list; keeps the set of the codes it holds.
class CClassContainer : public CContainer
{
public:
    using Element = CContainer::CElement;

    // An unpublished container without a send interval.
    CClassContainer();
    ~CClassContainer() override;

    // Empties the set of codes, then destroys every element (the base's Clear).
    void Clear() override;

    // The first element whose class has exactly this code; null for the empty code or none.
    Element* FindData(std::string_view classCode) const;
    Element* FindData(const char* classCode) const;
    CClass* FindClass(std::string_view classCode) const;
    bool HasClass(std::string_view classCode) const { return FindData(classCode) != nullptr; }
    const std::set<std::string>& GetClassCodes() const { return m_codes; }

    // Appends the class unless its code is held already. On success the container owns the class and
    // the pointer is emptied; otherwise the class stays with the caller and the answer is null.
    Element* AddClass(std::unique_ptr<CClass>& cls);

    // The element's record as a class; null for a null element or another record.
    static CClass* RecordOf(const Element* element);

private:
    std::set<std::string> m_codes;
};

// Futures client positions by (trade account, firm, security code).
class CFutClientPosContainer : public CContainer
{
public:
    using Element = CContainer::CElement;

    // A published container without a send interval.
    CFutClientPosContainer();
    ~CFutClientPosContainer() override;

    // Empties the index, then destroys every element (the base's Clear).
    void Clear() override;

    Element* FindData(const CFutClientPosKey& key) const;
    Element* FindData(const std::string& firmId, const std::string& trdAccId,
                      const std::string& secCode) const
    {
        return FindData(CFutClientPosKey(firmId, trdAccId, secCode));
    }
    CFutClientPos* FindFutClientPos(const std::string& firmId, const std::string& trdAccId,
                                    const std::string& secCode) const
    {
        return RecordOf(FindData(firmId, trdAccId, secCode));
    }
    // Appends the position and indexes it under its key (the newest wins the index). Null gives null.
    virtual Element* AddFutClientPos(std::unique_ptr<CFutClientPos> position);

    static CFutClientPos* RecordOf(const Element* element);

private:
    std::map<CFutClientPosKey, Element*> m_index;
};

} // namespace TS
