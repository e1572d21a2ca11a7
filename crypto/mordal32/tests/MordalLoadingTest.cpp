#include "mordal32/Mordal32.h"

#include "testsupport/TempDir.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <string>

// Loading the library runs vInit on the loading thread: its context is ready and the settings hold the
// defaults of a folder without "mordal.cfg". The library's functions are found by name.
TEST(MordalLoading, TheLoadPreparesTheLoadingThreadAndFindsFunctionsByName)
{
    // The library stays resident once loaded (its threads' contexts keep it), so a load is seen once.
    if (void* resident = ::dlopen(MORDAL32_LIBRARY, RTLD_NOW | RTLD_NOLOAD))
    {
        ::dlclose(resident);
        GTEST_SKIP() << "loaded by an earlier run in this process";
    }
    testsupport::TempDir folder("mordal-load");
    char previous[4096];
    ASSERT_NE(::getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(::chdir(folder.Path().c_str()), 0);
    void* library = ::dlopen(MORDAL32_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_EQ(::chdir(previous), 0);
    ASSERT_NE(library, nullptr) << ::dlerror();

    auto isReady = reinterpret_cast<vResult (*)()>(::dlsym(library, "vIsContextInitialized"));
    auto settings = static_cast<vSettingsRecord**>(::dlsym(library, "vSettings"));
    auto md5Init = reinterpret_cast<void (*)(MD5_CTX*)>(::dlsym(library, "MD5Init"));
    auto md5Update =
        reinterpret_cast<void (*)(MD5_CTX*, const void*, unsigned)>(::dlsym(library, "MD5Update"));
    auto md5Final = reinterpret_cast<void (*)(unsigned char*, MD5_CTX*)>(::dlsym(library, "MD5Final"));
    ASSERT_TRUE(isReady && settings && md5Init && md5Update && md5Final);
    EXPECT_EQ(isReady(), V_OK);
    EXPECT_STREQ((*settings)->work_dir, folder.Path().c_str());
    EXPECT_EQ(std::string((*settings)->cfg_file), folder / "mordal.cfg");
    EXPECT_STREQ((*settings)->pubring, "a:\\pubring.txk");
    EXPECT_EQ(::dlsym(library, "IdeaInit"), nullptr); // internals stay inside

    MD5_CTX context;
    md5Init(&context);
    md5Update(&context, "abc", 3);
    unsigned char digest[16];
    md5Final(digest, &context);
    EXPECT_EQ(digest[0], 0x90);
    EXPECT_EQ(digest[15], 0x72);
    ::dlclose(library);
}
