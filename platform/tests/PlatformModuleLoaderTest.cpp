// The module-name rule: Windows-form names map to lib<name>.so, looked for beside the program first
// and then on the normal search path; absolute names are loaded from exactly their place.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/ModuleLoader.h"
#include "testsupport/TempDir.h"

namespace
{

namespace fs = std::filesystem;

// Only a name whose last part has something before a .dll ending, in any letter case, is mapped:
// that part is lowercased and gets lib and .so, while folder names keep their case. So
// Crypto\Sub\Inerto_PR.dll becomes Crypto/Sub/libinerto_pr.so. Backslashes turn into slashes even
// where the rest stays as it was, as a\.DLL giving a/.DLL shows.
TEST(PlatformModuleName, MapsWindowsFormsAndKeepsOthers)
{
    struct Case
    {
        const char* name;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"inerto_pr.dll", "libinerto_pr.so"},
        {"mordal32_pr.DLL", "libmordal32_pr.so"},
        {"Mordal32_PR.Dll", "libmordal32_pr.so"},
        {"Crypto\\Sub\\Inerto_PR.dll", "Crypto/Sub/libinerto_pr.so"},
        {"/opt/Kestrin/Inerto_pr.DLL", "/opt/Kestrin/libinerto_pr.so"},
        {"libinerto_pr.so", "libinerto_pr.so"},
        {"/usr/lib/libFoo.so.1", "/usr/lib/libFoo.so.1"},
        {"inerto_pr.dllx", "inerto_pr.dllx"},
        {"inerto_pr.dl", "inerto_pr.dl"},
        {"dir.dll/file", "dir.dll/file"},
        {".dll", ".dll"},
        {"a\\.DLL", "a/.DLL"},
        {"", ""},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(Platform::MapModuleName(c.name), c.expected) << c.name;
    }
}

// Each test gets a temporary folder that stands in for the program's own. Modules are copied into
// it with Install and loaded through Load, which notes the handles that TearDown gives back.
class PlatformLoader : public ::testing::Test
{
protected:
    void TearDown() override
    {
        for (void* h : handles_)
        {
            Platform::UnloadModule(h);
        }
    }
    // The same built module is copied under whatever name a test needs, so Probe gives the same
    // answer for each copy.
    void Install(const std::string& relative)
    {
        const fs::path target = fs::path(dir_) / relative;
        fs::create_directories(target.parent_path());
        fs::copy_file(PLATFORM_TEST_MODULE, target, fs::copy_options::overwrite_existing);
    }
    // A handle is noted once per successful load, so a file loaded three times is also unloaded
    // three times.
    Platform::LoadResult Load(const Platform::ModuleLoader& loader, const std::string& name)
    {
        Platform::LoadResult r = loader.Load(name);
        if (r.handle != nullptr)
        {
            handles_.push_back(r.handle);
        }
        return r;
    }
    // A missing symbol gives -1 instead of a call through null, so the comparison with 42 fails
    // cleanly.
    static int Probe(void* handle)
    {
        auto* fn = reinterpret_cast<int (*)()>(Platform::FindSymbol(handle, "PlatformProbeValue"));
        return fn != nullptr ? fn() : -1;
    }

    // Must stay declared before dir_, which is initialised from it.
    const testsupport::TempDir folder_{"platform-loader"};
    const std::string dir_ = folder_.Path();
    std::vector<void*> handles_;
};

TEST_F(PlatformLoader, WindowsFormNameLoadsTheMappedFileBesideTheProgram)
{
    Install("libplatform_probe.so");
    const Platform::ModuleLoader loader(dir_);
    // The first two spellings are mapped to libplatform_probe.so; the third already has that form
    // and passes unchanged.
    for (const char* name : {"Platform_Probe.DLL", "platform_probe.dll", "libplatform_probe.so"})
    {
        const Platform::LoadResult r = Load(loader, name);
        ASSERT_EQ(r.status, Platform::LoadStatus::Loaded) << name << ": " << r.errorText;
        EXPECT_EQ(r.path, dir_ + "/libplatform_probe.so");
        EXPECT_EQ(Probe(r.handle), 42);
    }
    const Platform::LoadResult r = Load(loader, "platform_probe.dll");
    // The folder is found from an address inside the loaded module, here that of its probe
    // function.
    EXPECT_EQ(Platform::ModuleDirectoryOf(Platform::FindSymbol(r.handle, "PlatformProbeValue")), dir_);
}

TEST_F(PlatformLoader, FolderPartsAndAbsoluteNames)
{
    Install("Sub/libprobe.so");
    const Platform::ModuleLoader loader(dir_);

    Platform::LoadResult r = Load(loader, "Sub\\Probe.dll");
    ASSERT_EQ(r.status, Platform::LoadStatus::Loaded) << r.errorText;
    EXPECT_EQ(r.path, dir_ + "/Sub/libprobe.so");

    // Absolute names go through the mapping too: PROBE.dll is looked for as libprobe.so in the
    // folder given.
    r = Load(loader, dir_ + "/Sub/PROBE.dll");
    ASSERT_EQ(r.status, Platform::LoadStatus::Loaded) << r.errorText;
    EXPECT_EQ(Probe(r.handle), 42);

    // A relative name with a folder part is only looked for beside the program.
    r = Load(loader, "Other\\probe.dll");
    EXPECT_EQ(r.status, Platform::LoadStatus::NotFound);
    EXPECT_EQ(r.path, dir_ + "/Other/libprobe.so");

    r = Load(loader, dir_ + "/absent.dll");
    EXPECT_EQ(r.status, Platform::LoadStatus::NotFound);
    EXPECT_EQ(r.path, dir_ + "/libabsent.so");
}

TEST_F(PlatformLoader, BareNamesFallBackToTheSearchPath)
{
    // Nothing is installed here, so a bare name can only be found on the search path.
    const Platform::ModuleLoader loader(dir_);
    Platform::LoadResult r = Load(loader, "libc.so.6");
    ASSERT_EQ(r.status, Platform::LoadStatus::Loaded) << r.errorText;
    EXPECT_NE(r.path.find("libc.so.6"), std::string::npos);
    EXPECT_NE(r.path, dir_ + "/libc.so.6");

    // When both places fail, the path reported is the one beside the program.
    r = Load(loader, "kestrin_absent_module_zz.dll");
    EXPECT_EQ(r.status, Platform::LoadStatus::NotFound);
    EXPECT_EQ(r.path, dir_ + "/libkestrin_absent_module_zz.so");
}

TEST_F(PlatformLoader, AFileThatIsNoModuleFailsWithAnErrorText)
{
    // The temporary stream closes at the end of this statement, so the text is in the file before
    // the loader opens it.
    std::ofstream(dir_ + "/libbroken.so") << "not a module";
    const Platform::ModuleLoader loader(dir_);
    for (const std::string& name : {std::string("broken.dll"), dir_ + "/libbroken.so"})
    {
        const Platform::LoadResult r = Load(loader, name);
        // A file that is present but cannot be loaded is told apart from an absent one, which
        // gives NotFound.
        EXPECT_EQ(r.status, Platform::LoadStatus::Failed) << name;
        EXPECT_EQ(r.handle, nullptr);
        EXPECT_FALSE(r.errorText.empty());
        EXPECT_EQ(r.path, dir_ + "/libbroken.so");
    }
}

// Modules already in the process are found by file name without regard to case, and a lookup never
// loads one; names of the global scope are found, a module loaded locally adds none to it.
TEST_F(PlatformLoader, LoadedModulesAndGlobalNamesAreFoundWithoutLoading)
{
    // No other test here installs this name, so an earlier load cannot make the first lookup
    // succeed.
    Install("libplatform_lookup.so");
    EXPECT_EQ(Platform::FindLoadedModule("libplatform_lookup.so"), nullptr);
    EXPECT_EQ(Platform::FindLoadedModule("libplatform_lookup.so"), nullptr) << "the first lookup loaded it";
    EXPECT_EQ(Platform::FindLoadedModule(""), nullptr);

    const Platform::LoadResult loaded = Load(Platform::ModuleLoader(dir_), "platform_lookup.dll");
    ASSERT_EQ(loaded.status, Platform::LoadStatus::Loaded) << loaded.errorText;
    void* found = Platform::FindLoadedModule("LIBPlatform_Lookup.SO");
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Probe(found), 42);
    // The lookup's handle is released here by hand because it did not come through Load and
    // TearDown does not know it.
    Platform::UnloadModule(found);
    EXPECT_EQ(Probe(loaded.handle), 42) << "releasing the found handle unloaded the module";
    EXPECT_EQ(Platform::FindLoadedModule("platform_lookup.so"), nullptr) << "a part of the name matched";

    EXPECT_NE(Platform::FindGlobalSymbol("malloc"), nullptr);
    // The module is still loaded at this point, so the null shows that its names stay out of the
    // global scope.
    EXPECT_EQ(Platform::FindGlobalSymbol("PlatformProbeValue"), nullptr);
    EXPECT_EQ(Platform::FindGlobalSymbol("kestrin_absent_symbol_zz"), nullptr);
    EXPECT_EQ(Platform::FindGlobalSymbol(nullptr), nullptr);

    EXPECT_NE(Platform::ProgramModule(), nullptr);
    EXPECT_EQ(Platform::ProgramModule(), Platform::ProgramModule());
}

TEST(PlatformProgram, DirectoryIsTheFolderOfTheRunningProgram)
{
    const std::string dir = Platform::ProgramDirectory();
    ASSERT_FALSE(dir.empty());
    // On Linux this link leads to the running executable, and canonical resolves it to the real
    // path.
    EXPECT_EQ(fs::path(dir), fs::canonical("/proc/self/exe").parent_path());
    EXPECT_EQ(Platform::ModuleDirectoryOf(reinterpret_cast<const void*>(&Platform::ProgramDirectory)), dir);
    EXPECT_EQ(Platform::ModuleLoader().Directory(), dir);
    // A folder does not count as a file, although the path exists.
    EXPECT_FALSE(Platform::FileExists(dir));
    EXPECT_FALSE(Platform::FileExists(""));
}

} // namespace
