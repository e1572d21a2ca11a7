#pragma once
// A fresh folder under the system's temporary folder for a test's files, removed with everything in it,
// and the reading and writing of whole files that tests do.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace testsupport
{
// Writes the bytes to a file by its full name (folders created), returning the name; throws when it fails.
inline std::string WriteFile(const std::string& path, const std::string& content)
{
    const std::filesystem::path parent = std::filesystem::path(path).parent_path();
    if (!parent.empty())
        std::filesystem::create_directories(parent);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out.flush())
        throw std::runtime_error("cannot write " + path);
    return path;
}

// Writes the bytes over an existing file's own from its start, neither truncating nor replacing it (the
// file grows when they are more); throws when it fails.
inline void OverwriteFile(const std::string& path, const std::string& content)
{
    std::fstream out(path, std::ios::in | std::ios::out | std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out.flush())
        throw std::runtime_error("cannot write over " + path);
}

// The bytes of a file by its full name; empty when it is missing.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The system's temporary folder (TMPDIR, else /tmp).
inline std::string SystemTempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// True when every folder from the root down to `path` (links resolved) lets other accounts pass through
// it, so that a peer run under another account reaches what a test makes there.
inline bool OthersMayReach(const std::string& path)
{
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::canonical(path, ec);
    if (ec)
        return false;
    std::filesystem::path level;
    for (const auto& part : full)
    {
        level /= part;
        struct stat st
        {
        };
        if (::stat(level.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || (st.st_mode & S_IXOTH) == 0)
            return false;
    }
    return true;
}

// A temporary folder that other accounts may reach: the system's own, else /tmp; empty when neither is.
inline std::string TempFolderOthersMayReach()
{
    for (const std::string& base : {SystemTempFolder(), std::string("/tmp")})
        if (OthersMayReach(base))
            return base;
    return {};
}

class TempDir
{
public:
    // Makes "<base>/kestrin-<tag>-XXXXXX" (base: TMPDIR or /tmp unless given); throws when it cannot.
    explicit TempDir(const std::string& tag = "test", std::string base = {})
    {
        if (base.empty())
            base = SystemTempFolder();
        std::string pattern = base + "/kestrin-" + tag + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed for " + pattern);
        m_path = std::filesystem::canonical(pattern).string();
    }
    // Removes the folder, restoring the owner's rights first so that a test's read-only files go too.
    ~TempDir()
    {
        std::error_code ec;
        for (auto it = std::filesystem::recursive_directory_iterator(m_path, ec);
             !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
            std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                         std::filesystem::perm_options::add, ec);
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's full name.
    const std::string& Path() const { return m_path; }
    // The full name of a file in the folder.
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

    // Writes the bytes to the file (folders created), returning its full name.
    std::string Write(const std::string& name, const std::string& content) const
    {
        return WriteFile(*this / name, content);
    }
    // The bytes of a file in the folder; empty when it is missing.
    std::string Read(const std::string& name) const { return ReadFile(*this / name); }
    // True when the file exists in the folder.
    bool Exists(const std::string& name) const { return std::filesystem::exists(*this / name); }

private:
    std::string m_path;
};
} // namespace testsupport
