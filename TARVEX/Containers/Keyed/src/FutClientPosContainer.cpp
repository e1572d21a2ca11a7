/*
 * Stores positions in the base container's list and finds them through an ordered index from key
 * to element. The index points at elements the list holds, so the two are filled and emptied
 * together.
 */
#include "Containers/FutClientPos.h"
#include "Containers/KeyedContainers.h"

namespace TS
{

CFutClientPosContainer::CFutClientPosContainer() : CContainer(true, 0, 0) {}

CFutClientPosContainer::~CFutClientPosContainer() = default;

void CFutClientPosContainer::Clear()
{
    m_index.clear();
    CContainer::Clear();
}

CFutClientPosContainer::Element* CFutClientPosContainer::FindData(const CFutClientPosKey& key) const
{
    // lower_bound answers the first key not less than the wanted one; it is the same key unless
    // the wanted one is less.
    const auto it = m_index.lower_bound(key);
    if (it == m_index.end() || key < it->first)
        return nullptr;
    return it->second;
}

CFutClientPosContainer::Element*
CFutClientPosContainer::AddFutClientPos(std::unique_ptr<CFutClientPos> position)
{
    if (!position)
        return nullptr;
    // The key is taken while position still holds its record; the add below empties it.
    auto [firm, trdAcc, security] = position->MakeKey();
    CFutClientPosKey key(std::move(firm), std::move(trdAcc), std::move(security));
    Element* element = CContainer::AddElement(std::move(position));
    if (element == nullptr)
        return nullptr;
    // For a key already indexed, look-ups now answer the newer element.
    m_index.insert_or_assign(std::move(key), element);
    return element;
}

CFutClientPos* CFutClientPosContainer::RecordOf(const Element* element)
{
    return element == nullptr ? nullptr : dynamic_cast<CFutClientPos*>(element->GetData());
}

} // namespace TS
