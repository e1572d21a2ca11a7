#pragma once
// A fresh folder under the system's temporary folder for a test's files, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace testsupport
{
class TempDir
{
public:
    // Makes "<TMPDIR or /tmp>/kestrin-<tag>-XXXXXX"; throws when the folder cannot be made.
    explicit TempDir(const std::string& tag = "test")
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/kestrin-" + tag + "-XXXXXX";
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
        const std::string full = *this / name;
        std::filesystem::create_directories(std::filesystem::path(full).parent_path());
        std::ofstream out(full, std::ios::binary | std::ios::trunc);
        out << content;
        if (!out.flush())
            throw std::runtime_error("cannot write " + full);
        return full;
    }
    // The bytes of a file in the folder; empty when it is missing.
    std::string Read(const std::string& name) const { return ReadFile(*this / name); }
    // True when the file exists in the folder.
    bool Exists(const std::string& name) const { return std::filesystem::exists(*this / name); }

    // The bytes of any file by its full name; empty when it is missing.
    static std::string ReadFile(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

private:
    std::string m_path;
};
} // namespace testsupport
