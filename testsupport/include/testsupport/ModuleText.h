#pragma once
// A module's message text by id, for tests of a library's message tables.

#include "shlib/Module.h"

#include <cstdint>
#include <string>

namespace testsupport
{
// The module's text for the id in the language (sublanguage and dialect 1), its line end dropped;
// the lookup's result goes to *found when given.
inline std::string ModuleText(const shlib::Module& module, uint32_t id, uint16_t language,
                              int* found = nullptr)
{
    char buffer[1024];
    const int result = module.TextById(id, buffer, sizeof buffer, language, 1, 1);
    if (found != nullptr)
        *found = result;
    return buffer;
}
} // namespace testsupport
