/*
 * Adds firms, trdAccs and positions under keys read from the records themselves. Each add takes
 * its key into a local first, because the record is moved away in the call that appends and
 * indexes it.
 */
#include "Containers/KeyedContainers.h"

namespace TS
{

CFirmContainer::Element* CFirmContainer::FindData(std::string_view firmId) const
{
    // The code passes through FirmKey here as in AddFirm, so both sides compare keys of the same
    // form.
    return CMapContainer::FindData(FirmKey(firmId));
}

CFirmContainer::Element* CFirmContainer::AddFirm(std::unique_ptr<CFirm> firm)
{
    if (!firm)
        return nullptr;
    const std::string key = FirmKey(firm->GetFirmId());
    return AppendAndIndex(std::move(firm), key);
}

CTrdAccContainer::Element* CTrdAccContainer::AddTrdAcc(std::unique_ptr<CTrdAcc> trdAcc)
{
    if (!trdAcc)
        return nullptr;
    const CTrdAccKey key = trdAcc->GetTrdAccKey();
    return AppendAndIndex(std::move(trdAcc), key);
}

std::pair<CPositionContainer::Element*, CPosition*>
CPositionContainer::FindPositionEntry(std::string_view firmId, std::string_view currCode,
                                      std::string_view tag, std::string_view bankAccId) const
{
    Element* element = FindData(firmId, currCode, tag, bankAccId);
    CPosition* position = RecordOf(element);
    // Callers get both pointers or neither, so testing one of them is enough.
    if (position == nullptr)
        return {nullptr, nullptr};
    return {element, position};
}

CPositionContainer::Element* CPositionContainer::AddPosition(std::unique_ptr<CPosition> position)
{
    if (!position)
        return nullptr;
    const CPositionKey key = position->GetPositionKey();
    return AppendAndIndex(std::move(position), key);
}

} // namespace TS
