#pragma once
// Base that takes copying and assignment away from the classes derived from it.

namespace Library
{
class CNocopy
{
public:
    CNocopy() = default;
    virtual ~CNocopy() = default;

    CNocopy(const CNocopy&) = delete;
    CNocopy& operator=(const CNocopy&) = delete;
};
} // namespace Library
