#pragma once
// Ready-made visitors that read one named attribute of an element, as text or as a number.
// Accept the element (not its parent) with the visitor; child elements are not looked at.

#include "foundation/Xml/Node.h"

#include <string>

namespace TS
{
// Text of the first attribute whose name equals `name` without regard to case and whose value is not
// empty; `found` tells whether one was met.
class CXMLValue : public Library::Xml::XmlVisitor
{
public:
    CXMLValue() = default;

    bool VisitAttribute(Library::Xml::AttributeNode& node) override;
    // Visits the element's attributes only.
    bool VisitElement(Library::Xml::ElementNode& node) override;
    virtual void SetName(const std::string& attributeName);

    std::string value;
    std::string name;
    bool found = false;
};

// Number of the last attribute whose name equals `name` without regard to case, read as the C library
// reads a decimal number: text that is not a number gives 0, trailing text is ignored.
class CXMLDoubleValue : public Library::Xml::XmlVisitor
{
public:
    CXMLDoubleValue() = default;

    bool VisitAttribute(Library::Xml::AttributeNode& node) override;
    // Visits the element's attributes only.
    bool VisitElement(Library::Xml::ElementNode& node) override;

    double value = 0;
    std::string name;
};
} // namespace TS
