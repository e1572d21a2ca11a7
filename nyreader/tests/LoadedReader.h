#pragma once
// A fresh instance of libnyreader.so for one test: the library is copied into a folder of its own
// beside the test program and loaded from there, so its process-wide state starts empty whatever
// tests ran before in the same process. Fixture files go into the same folder, which relative names
// in settings reach as "<Sub()>/<name>" (they resolve against the program's folder).

#include "platform/ModuleLoader.h"
#include "platform/Program.h"
#include "testsupport/IniText.h"
#include "testsupport/TempDir.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nytest
{
class LoadedReader
{
public:
    LoadedReader() : m_dir("nyapi", Platform::ProgramDirectory())
    {
        const std::string copy = m_dir / "libnyreader.so";
        std::filesystem::copy_file(NYREADER_LIBRARY_PATH, copy);
        const Platform::LoadResult loaded = Platform::ModuleLoader(m_dir.Path()).Load(copy);
        if (loaded.status != Platform::LoadStatus::Loaded)
            throw std::runtime_error("cannot load " + copy + ": " + loaded.errorText);
        m_handle = loaded.handle;
    }
    ~LoadedReader() { Platform::UnloadModule(m_handle); }
    LoadedReader(const LoadedReader&) = delete;
    LoadedReader& operator=(const LoadedReader&) = delete;

    // The export of the name, as a function of the given type; throws when the library lacks it.
    template <typename Function> Function* Fn(const char* name) const
    {
        void* address = Platform::FindSymbol(m_handle, name);
        if (address == nullptr)
            throw std::runtime_error(std::string("libnyreader.so does not export ") + name);
        return reinterpret_cast<Function*>(address);
    }
    // The library's last-error text.
    std::string Error() const { return Fn<const char*()>("get_nyreader_error")(); }

    // Writes the settings file "gate.ini" of the section "Export" with the keys into the folder.
    std::string Settings(const std::vector<std::pair<std::string, std::string>>& keys) const
    {
        testsupport::IniText text;
        text.Section("Export");
        for (const auto& [key, value] : keys)
            text.Key(key, value);
        return m_dir.Write("gate.ini", text.Text());
    }

    void* Handle() const { return m_handle; }
    const testsupport::TempDir& Dir() const { return m_dir; }
    // The folder's name relative to the program's folder.
    std::string Sub() const { return std::filesystem::path(m_dir.Path()).filename().string(); }

private:
    testsupport::TempDir m_dir;
    void* m_handle = nullptr;
};
} // namespace nytest

// The export of the loaded library by the name of its declaration in the reader's headers.
#define NY_FN(reader, name) (reader).Fn<decltype(name)>(#name)
