#include "runtime/Dll.h"

#define BOOST_DLL_USE_STD_FS
#include <boost/dll/shared_library.hpp>

#include "platform/Files.h"
#include "platform/ModuleLoader.h"
#include "platform/Program.h"

#include <cerrno>
#include <system_error>

namespace libv
{
namespace
{
std::string Quoted(const std::string& text)
{
    return "\"" + text + "\"";
}

// The file to hand to the loader: a Windows-form name mapped to its Linux file, the copy beside the
// program when there is one.
std::string LoaderName(const std::string& name)
{
    const std::string mapped = Platform::MapModuleName(name);
    if (mapped.empty() || mapped.front() == '/')
        return mapped;
    const std::string beside = Platform::ProgramDirectory() + "/" + mapped;
    return Platform::FileExists(beside) ? beside : mapped;
}
} // namespace

Dll::LoadError::LoadError(const std::string& file, uint32_t code, const std::string& description)
    : Error("Failed to load DLL file " + Quoted(file) + " (" + std::to_string(code) + "). " + description)
{
}

Dll::FuncNotFoundError::FuncNotFoundError(const std::string& file, const std::string& function, uint32_t code,
                                          const std::string& description)
    : Error("Failed to find function " + Quoted(function) + " in DLL " + Quoted(file) + " (" +
            std::to_string(code) + "). " + description)
{
}

Dll::Dll(std::string fileName) : m_fileName(std::move(fileName))
{
    try
    {
        m_library = std::make_unique<boost::dll::shared_library>(
            LoaderName(m_fileName), boost::dll::load_mode::search_system_folders);
    }
    catch (const std::system_error& e) // Boost.DLL over std::filesystem raises the standard error
    {
        throw LoadError(m_fileName, static_cast<uint32_t>(e.code().value()), e.what());
    }
    if (!m_library || !m_library->is_loaded())
        throw LoadError(m_fileName, static_cast<uint32_t>(errno), "");
}

Dll::~Dll() = default;

void* Dll::GetFunction(const std::string& name)
{
    if (!m_library || !m_library->is_loaded())
        return nullptr;
    try
    {
        // The export as an object of one byte: only its address is taken.
        return static_cast<void*>(&m_library->get<unsigned char>(name));
    }
    catch (const std::system_error& e) // Boost.DLL over std::filesystem raises the standard error
    {
        throw FuncNotFoundError(m_fileName, name, static_cast<uint32_t>(e.code().value()), e.what());
    }
}

void* Dll::FindFunction(const std::string& name)
{
    try
    {
        return GetFunction(name);
    }
    catch (const Error& e)
    {
        // A missing export is an answer here, not a fault: the caller takes null.
        static_cast<void>(e);
        return nullptr;
    }
}
} // namespace libv
