/*
 * Keeps the classes in the base container's element list and a set of their codes beside it.
 * Look-ups walk the list and compare codes, so their cost grows with the number of classes.
 * AddClass runs the same walk to turn away a duplicate before it appends.
 */
#include "Containers/Class.h"
#include "Containers/KeyedContainers.h"

namespace TS
{

CClassContainer::CClassContainer() : CContainer(false, 0, 0) {}

CClassContainer::~CClassContainer() = default;

void CClassContainer::Clear()
{
    m_codes.clear();
    CContainer::Clear();
}

CClassContainer::Element* CClassContainer::FindData(std::string_view classCode) const
{
    // An empty code matches no element, even one whose class has an empty code.
    if (classCode.empty())
        return nullptr;
    for (Element* element = GetHead(); element != nullptr; element = element->GetNext())
    {
        const CClass* cls = RecordOf(element);
        if (cls != nullptr && classCode == cls->GetClassCodeCStr())
            return element;
    }
    return nullptr;
}

CClassContainer::Element* CClassContainer::FindData(const char* classCode) const
{
    return classCode == nullptr ? nullptr : FindData(std::string_view(classCode));
}

CClass* CClassContainer::FindClass(std::string_view classCode) const
{
    return RecordOf(FindData(classCode));
}

CClassContainer::Element* CClassContainer::AddClass(std::unique_ptr<CClass>& cls)
{
    if (!cls)
        return nullptr;
    // The code is copied out before the move below empties cls; on either refusal cls still owns
    // its class.
    std::string code = cls->GetKey();
    // A class whose code is held already stays with the caller.
    if (FindData(code) != nullptr)
        return nullptr;
    Element* element = CContainer::AddElement(std::move(cls));
    m_codes.insert(std::move(code));
    return element;
}

CClass* CClassContainer::RecordOf(const Element* element)
{
    return element == nullptr ? nullptr : dynamic_cast<CClass*>(element->GetData());
}

} // namespace TS
