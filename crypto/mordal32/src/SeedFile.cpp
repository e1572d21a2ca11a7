// The random seed file: read into the pool and written from it under the seed lock, which serialises
// the threads of this process and, through a lock file beside the seed, other processes too. The file
// is owner-only: a seed others may read is refused, and a new one is written whole and renamed over.

#include "Internal.h"
#include "RandomPool.h"

#include "platform/Descriptor.h"
#include "platform/FileHandle.h"
#include "platform/FileLock.h"
#include "platform/Files.h"
#include "platform/Folders.h"
#include "platform/ReplaceFile.h"
#include "platform/SystemText.h"

#include <cerrno>
#include <mutex>
#include <set>
#include <string>

namespace
{
// The seed lock of this process's threads; the lock file beside the seed serialises the processes.
std::mutex g_seedMutex;

// The lock file is this library's own: it is made beside the seed only in the work folder, never in a
// folder the library merely reads its files from.
bool LockBeside(const char* path)
{
    if (path == nullptr || mordal::IsEmpty(vSettings->work_dir))
        return false;
    const std::string seed = path;
    const std::size_t slash = seed.find_last_of('/');
    const std::string folder = slash == std::string::npos ? Platform::CurrentFolder()
                               : slash == 0               ? std::string("/")
                                                          : seed.substr(0, slash);
    std::string work = vSettings->work_dir;
    while (work.size() > 1 && work.back() == '/')
        work.pop_back();
    return folder == work;
}

class SeedLock
{
public:
    explicit SeedLock(const char* path) : guard_(g_seedMutex)
    {
        error_ = LockBeside(path) ? file_.Lock(std::string(path) + ".lock") : 0;
    }
    bool Held() const { return error_ == 0; }

private:
    std::lock_guard<std::mutex> guard_;
    Platform::FileLock file_;
    int error_ = 0;
};
// The seed folders whose failed write was reported (each once a process).
std::mutex g_reportedMutex;
std::set<std::string> g_reportedFolders;
} // namespace

namespace mordal
{
vResult WriteSeed(const char* path, int n, int bits, int& error)
{
    error = 0;
    if (n < 0)
        return V_BAD_ARGUMENT;
    auto* bytes = static_cast<unsigned char*>(vMalloc(static_cast<size_t>(n)));
    if (bytes == nullptr)
        return V_NO_MEMORY;
    vResult result = vGetRandomBytes(bytes, n, bits, 1);
    if (result == V_OK)
    {
        SeedLock lock(path);
        if (!lock.Held())
            result = V_SEED_LOCK;
        else if (path == nullptr)
        {
            Platform::DescriptorWrite(1, bytes, static_cast<std::size_t>(n), error);
            result = vIORet(error);
        }
        else
        {
            Platform::TemporaryFile file;
            error = file.Create(path);
            if (error == 0)
                error = Platform::MakeOwnerOnly(file.Path());
            if (error == 0)
                error = file.Write(bytes, static_cast<std::size_t>(n));
            if (error == 0)
                error = file.Commit();
            result = vIORet(error);
        }
    }
    Wipe(bytes, static_cast<size_t>(n));
    vFree(bytes);
    return result;
}

void KeepSeed(int bits)
{
    if (IsEmpty(vSettings->seed_file))
        return;
    int error = 0;
    if (WriteSeed(vSettings->seed_file, 24, bits, error) == V_OK || error == 0)
        return;
    const std::string folder = Platform::FolderOf(vSettings->seed_file);
    {
        const std::lock_guard<std::mutex> guard(g_reportedMutex);
        if (!g_reportedFolders.insert(folder).second)
            return;
    }
    ShowMessage(
        0, "Attention",
        "The random seed is not kept: %s cannot be written in the folder %s (%s). The seed is kept in "
        "the folder that MORDLPATH names when it is set to one the process may write (with a mordal.cfg "
        "in use, when an owner-only randseed.bin is there)",
        vSettings->seed_file, folder.c_str(), Platform::SystemErrorText(error).c_str());
}
} // namespace mordal

extern "C"
{

    vResult vReadRandomSeed(const char* path)
    {
        if (path == nullptr)
            return V_BAD_ARGUMENT;
        mordal::RandomPool* pool = mordal::ThreadPool();
        if (pool == nullptr)
            return V_NO_MEMORY;
        SeedLock lock(path);
        if (!lock.Held())
            return V_SEED_LOCK;
        bool others = false;
        if (const int error = Platform::OthersMayAccess(path, others))
            return vIORet(error);
        if (others)
            return V_IO_ERROR; // a seed that others can read or change is no secret
        Platform::FileHandle file;
        if (const int error = file.Open(path, Platform::FileAccess::Read, Platform::FileCreation::MustExist))
            return vIORet(error);
        unsigned char chunk[256];
        int error = 0;
        for (;;)
        {
            const std::size_t got = file.Read(chunk, sizeof chunk, &error);
            if (got == 0)
                break;
            mordal::MixIn(*pool, chunk, got);
            mordal::Credit(*pool, 8 * got, 1);
        }
        mordal::Wipe(chunk, sizeof chunk);
        return vIORet(error);
    }

    vResult vWriteRandomSeed(const char* path, int n, int bits)
    {
        int error = 0;
        return mordal::WriteSeed(path, n, bits, error);
    }

} // extern "C"
