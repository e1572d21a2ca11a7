#pragma once
// A shared library loaded by name at run time, with lookup of its exported functions. A Windows-form
// name ("ostrand.dll") stands for lib<name>.so, looked for beside the program first and then through
// the system's search order; any other name is handed to the system loader as it is.

#include "runtime/Errors.h"

#include <cstdint>
#include <memory>
#include <string>

namespace boost::dll
{
class shared_library;
}

namespace libv
{
class Dll
{
public:
    class Error : public vesk::Exception
    {
    public:
        explicit Error(const std::string& description) : vesk::Exception(description.c_str(), true) {}
    };
    // "Failed to load DLL file "<file>" (<code>). <description>"
    class LoadError : public Error
    {
    public:
        LoadError(const std::string& file, uint32_t code, const std::string& description);
    };
    // "Failed to find function "<function>" in DLL "<file>" (<code>). <description>"
    class FuncNotFoundError : public Error
    {
    public:
        FuncNotFoundError(const std::string& file, const std::string& function, uint32_t code,
                          const std::string& description);
    };

    // Loads the library; raises LoadError when it cannot.
    explicit Dll(std::string fileName);
    // Unloads the library.
    ~Dll();
    Dll(const Dll&) = delete;
    Dll& operator=(const Dll&) = delete;

    // The address of the export with exactly this name; null when nothing is loaded; raises
    // FuncNotFoundError when the library has no such export.
    void* GetFunction(const std::string& name);
    // The same, null for any Error.
    void* FindFunction(const std::string& name);

private:
    std::string m_fileName;
    std::unique_ptr<boost::dll::shared_library> m_library;
};
} // namespace libv
