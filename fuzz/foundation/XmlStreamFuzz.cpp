// Feeds arbitrary bytes to the streaming XML reader through a stream that delivers them in pieces of
// varying size: the reader must answer or throw CParseException, never crash or read outside its
// buffer, whatever the visitor reads and skips.
#include "foundation/XmlIo/Input.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace
{
class PieceStream : public Library::XmlIo::CInputStream
{
public:
    PieceStream(const uint8_t* data, std::size_t size, std::size_t piece)
        : m_data(data), m_size(size), m_piece(piece)
    {
    }
    std::size_t Read(void* destination, std::size_t size) override
    {
        const std::size_t n = std::min({size, m_piece, m_size - m_offset});
        std::memcpy(destination, m_data + m_offset, n);
        m_offset += n;
        return n;
    }

private:
    const uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_piece;
    std::size_t m_offset = 0;
};

struct Visitor : Library::XmlIo::CVisitor
{
    void VisitElement(Library::XmlIo::CElement& element) override
    {
        const auto& attributes = element.Attributes();
        try
        {
            (void)attributes.GetInt("a", 0);
            (void)attributes.GetUInt16("a", 0);
            (void)attributes.GetInt64("a", 0);
            (void)attributes.GetUInt64("a", 0);
            (void)attributes.GetDouble("a", 0);
            (void)attributes.GetFloat("a", 0);
        }
        catch (const std::out_of_range&)
        {
        }
        (void)attributes.Count();
        // Descend into some elements and skip the others, depending on the name.
        if (element.Name().size() % 2 == 0)
            element.VisitChildren(*this);
    }
    void VisitText(const std::string& text) override { length += text.size(); }
    std::size_t length = 0;
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const std::size_t piece = 1 + data[0] % 64 * 37; // 1 .. 2332 bytes per read
    PieceStream stream(data + 1, size - 1, piece);
    Library::XmlIo::CInput input(stream);
    Visitor visitor;
    try
    {
        input.Parse(visitor);
    }
    catch (const Library::XmlIo::CParseException& e)
    {
        (void)e.what();
    }
    return 0;
}
