#pragma once
// One network name of a known kind (IPv4 address text, host name, canonical host name), turned into
// IPv4 address texts through the system resolver. Names are values: equal when kind and text are.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#pragma GCC visibility push(hidden)

namespace libv
{
inline namespace zel_internal
{

class NetworkName
{
public:
    enum Kind : uint32_t
    {
        IpAddress = 0,
        Name = 1,
        CanonicalName = 2,
    };

    // The texts are taken as they are, without validation.
    static NetworkName CreateIpAddress(const std::string& text);
    static NetworkName CreateIpAddress(const char* text);
    static NetworkName CreateName(const std::string& text);
    static NetworkName CreateName(const char* text);
    static NetworkName CreateCanonicalName(const std::string& text);
    static NetworkName CreateCanonicalName(const char* text);

    NetworkName(const NetworkName& other);
    NetworkName& operator=(const NetworkName& other);
    ~NetworkName();

    bool IsIpAddress() const;
    // A canonical name is a name too.
    bool IsName() const;
    bool IsCanonicalName() const;
    const std::string& GetAsString() const;

    // Replaces out's content with at most `maximum` IPv4 addresses of the name (the name itself when it
    // is an address). A name that does not resolve leaves out empty.
    void GetAsIpAddresses(std::vector<NetworkName>& out, uint64_t maximum) const;
    // Turns the name into its first IPv4 address; false (name unchanged) when it does not resolve.
    bool ConvertToIpAddress();

    void Swap(NetworkName& other) noexcept;

    bool operator==(const NetworkName& other) const;
    bool operator!=(const NetworkName& other) const;

private:
    struct Impl;
    NetworkName(Kind kind, std::string text);
    std::unique_ptr<Impl> impl;
};

} // namespace zel_internal
} // namespace libv

#pragma GCC visibility pop
