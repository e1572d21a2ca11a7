/*
 * Holds a kind and a text behind a private implementation and turns host names into IPv4 address
 * texts through the platform resolver. The factories fix the kind, which later decides whether a
 * lookup is needed at all. Conversion in place asks the lookup for one address and swaps it in, so
 * kind and text change together.
 */
#include "System/NetworkName.h"

#include "platform/Socket.h"

#include <utility>

namespace libv
{
inline namespace zel_internal
{

struct NetworkName::Impl
{
    uint32_t kind;
    std::string text;
};

NetworkName::NetworkName(Kind kind, std::string text) : impl(new Impl{kind, std::move(text)}) {}

// A deep copy, so two names never share an Impl. The class declares no move operations, so moving
// also copies and impl is not left null; the other methods dereference it unchecked.
NetworkName::NetworkName(const NetworkName& other) : impl(new Impl(*other.impl)) {}

NetworkName& NetworkName::operator=(const NetworkName& other)
{
    if (this != &other)
        *impl = *other.impl;
    return *this;
}

// Defined here because unique_ptr can delete Impl only where that type is complete.
NetworkName::~NetworkName() = default;

NetworkName NetworkName::CreateIpAddress(const std::string& text)
{
    return NetworkName(IpAddress, text);
}
NetworkName NetworkName::CreateIpAddress(const char* text)
{
    return NetworkName(IpAddress, text ? text : "");
}
NetworkName NetworkName::CreateName(const std::string& text)
{
    return NetworkName(Name, text);
}
NetworkName NetworkName::CreateName(const char* text)
{
    return NetworkName(Name, text ? text : "");
}
NetworkName NetworkName::CreateCanonicalName(const std::string& text)
{
    return NetworkName(CanonicalName, text);
}
NetworkName NetworkName::CreateCanonicalName(const char* text)
{
    return NetworkName(CanonicalName, text ? text : "");
}

bool NetworkName::IsIpAddress() const
{
    return impl->kind == IpAddress;
}
bool NetworkName::IsName() const
{
    return impl->kind == Name || impl->kind == CanonicalName;
}
bool NetworkName::IsCanonicalName() const
{
    return impl->kind == CanonicalName;
}
const std::string& NetworkName::GetAsString() const
{
    return impl->text;
}

void NetworkName::GetAsIpAddresses(std::vector<NetworkName>& out, uint64_t maximum) const
{
    if (IsIpAddress())
    {
        out.assign(1, *this);
        return;
    }
    std::vector<Platform::ResolvedAddress> results;
    if (Platform::ResolveStream(impl->text, std::string(), Platform::Ipv4Family, false, results) != 0)
    {
        out.clear();
        return;
    }
    std::vector<NetworkName> found;
    uint64_t examined = 0;
    // The limit counts results examined, not results kept: with a maximum of 3 and one result
    // skipped, two addresses come out.
    for (auto ai = results.begin(); ai != results.end() && examined < maximum; ++ai, ++examined)
    {
        std::string text;
        int port = 0;
        if (ai->family != Platform::Ipv4Family || ai->address.Family() != Platform::Ipv4Family)
            continue;
        if (Platform::SocketAddressText(ai->address, text, port))
            found.push_back(CreateIpAddress(text.c_str()));
    }
    // The list is built aside and swapped in last, so an exception during the loop leaves out as
    // it was.
    out.swap(found);
}

bool NetworkName::ConvertToIpAddress()
{
    if (IsIpAddress())
        return true;
    std::vector<NetworkName> addresses;
    GetAsIpAddresses(addresses, 1);
    if (addresses.empty())
        return false;
    // The former name moves into the local vector and is destroyed with it.
    Swap(addresses.front());
    return true;
}

void NetworkName::Swap(NetworkName& other) noexcept
{
    impl.swap(other.impl);
}

bool NetworkName::operator==(const NetworkName& other) const
{
    return impl->kind == other.impl->kind && impl->text == other.impl->text;
}

bool NetworkName::operator!=(const NetworkName& other) const
{
    return !(*this == other);
}

} // namespace zel_internal
} // namespace libv
