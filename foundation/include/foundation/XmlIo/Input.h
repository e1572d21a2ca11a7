#pragma once
// Streaming XML reader: bytes are pulled from a stream in chunks of 2048 and cut into tokens; each
// element is handed to a visitor as soon as its start tag has been read. The visitor reads the
// attributes it needs and may descend into the children; an element it does not read is skipped with
// everything inside it. Attribute values and texts have the entities &amp; &lt; &gt; &quot; &apos;
// decoded.

#include "foundation/Thread/Nocopy.h"
#include "foundation/XmlIo/Exceptions.h"
#include "foundation/XmlIo/Streams.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Library::XmlIo
{
class CInput;
class CInputImpl;
class CVisitor;

// Deepest element at which the children may be visited; deeper VisitChildren calls fail with code 1,
// so a visitor that descends into everything cannot exhaust the stack.
inline constexpr uint32_t MaxVisitDepth = 256;

// One attribute of a start tag, valid only during the VisitElement call that received it.
class CAttribute : private Library::CNocopy
{
public:
    ~CAttribute() override;

    const std::string& Name() const noexcept { return m_name; }
    // The value with its entities decoded.
    const std::string& Value() const noexcept { return m_value; }
    // The next attribute of the same tag in source order, or null.
    const CAttribute* Next() const noexcept { return m_next; }

private:
    friend class CInputImpl;
    CAttribute() = default;

    CAttribute* m_next = nullptr;
    std::string m_name;
    std::string m_value;
};

// The attributes of one start tag in source order. Names are found without regard to ASCII letter
// case, and the first of two attributes with the same name is the one found. Every read answers the
// default when the attribute is missing.
class CAttributes : private Library::CNocopy
{
public:
    explicit CAttributes(const CAttribute* first) noexcept : m_first(first) {}
    ~CAttributes() override;

    const CAttribute* Find(const std::string& name) const;
    bool Has(const std::string& name) const { return Find(name) != nullptr; }
    uint64_t Count() const noexcept;

    std::string GetString(const std::string& name, const std::string& defaultValue) const;
    // The first byte of the value, 0 for an empty value.
    char GetChar(const std::string& name, char defaultValue) const;
    // Numbers are read as the C library reads them in the C locale: leading white space, an optional
    // sign, the digits, and whatever follows ignored; no digits give 0.
    // Saturates at the limits of the type.
    int32_t GetInt(const std::string& name, int32_t defaultValue) const;
    // As a 32-bit strtoul (a negative value wraps, an overflow gives all ones), then the low 16 bits.
    uint16_t GetUInt16(const std::string& name, uint16_t defaultValue) const;
    // As a 32-bit strtoul: a negative value wraps, an overflow gives all ones.
    uint32_t GetUInt32(const std::string& name, uint32_t defaultValue) const;
    // An overflow throws std::out_of_range whose text is the value.
    int64_t GetInt64(const std::string& name, int64_t defaultValue) const;
    // A negative value wraps; an overflow throws std::out_of_range whose text is the value.
    uint64_t GetUInt64(const std::string& name, uint64_t defaultValue) const;
    // Decimal or "0x" hexadecimal floating point, "inf" and "nan"; an overflow or an underflow to zero
    // throws std::out_of_range whose text is the value.
    double GetDouble(const std::string& name, double defaultValue) const;
    float GetFloat(const std::string& name, float defaultValue) const;

    // Calls the callable with each attribute in source order; an empty callable throws
    // std::bad_function_call.
    void ForEach(const std::function<void(const CAttribute&)>& callable) const;

private:
    const CAttribute* m_first;
};

// An element whose start tag has just been read; valid only during the VisitElement call.
class CElement : private Library::CNocopy
{
public:
    CElement(CInput& input, std::string name, const CAttribute* first, uint32_t depth, bool empty);
    ~CElement() override;

    const std::string& Name() const noexcept { return m_name; }
    const CAttributes& Attributes() const noexcept { return m_attributes; }
    // True for an element written as a single tag ending in "/>".
    bool IsEmpty() const noexcept { return m_empty; }
    // The reader's depth with this element open (1 for the root).
    uint32_t Depth() const noexcept { return m_depth; }

    // Reads the element's content up to and including its end tag, handing the children to the
    // visitor. Nothing for an empty element, or once the element has been read to its end.
    void VisitChildren(CVisitor& visitor);
    void ForEachAttribute(const std::function<void(const CAttribute&)>& callable) const;

private:
    CInput* m_input;
    std::string m_name;
    CAttributes m_attributes;
    uint32_t m_depth;
    bool m_empty;
};

// Receiver of what the reader finds. Both defaults do nothing.
class CVisitor
{
public:
    virtual ~CVisitor() = default;
    virtual void VisitElement(CElement& element);
    // White space and line breaks as they are; text runs with their entities decoded; the content of
    // a comment or a CDATA section followed by an empty text.
    virtual void VisitText(const std::string& text);
};

// The reader over a stream that must outlive it.
class CInput
{
public:
    explicit CInput(CInputStream& stream);
    virtual ~CInput();
    CInput(const CInput&) = delete;
    CInput& operator=(const CInput&) = delete;

    // Reads from the current position until the element that was open at the call ends, or to the end
    // of the data when none was open (an unfinished document is not an error). Throws CParseException
    // on malformed input.
    void Parse(CVisitor& visitor);
    // Reads the text up to the next "<" (not consumed), CR LF becoming LF and entities decoded. The end
    // of the data throws CParseException with code 3.
    void ReadText(std::string& text);

    uint32_t Error() const noexcept;
    // 1-based.
    uint64_t Line() const noexcept;
    uint64_t Column() const noexcept;
    // Bytes consumed.
    uint64_t Position() const noexcept;

private:
    friend class CElement;
    std::unique_ptr<CInputImpl> m_impl;
};
} // namespace Library::XmlIo
