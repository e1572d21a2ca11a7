/*
 * Creates a uniquely named folder on construction, builds paths and files inside it, and deletes
 * the whole tree on destruction.
 */
#pragma once
// A temporary folder for a test's files, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace crypto_ui_test
{
class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "crypto_ui.XXXXXX").string();
        // mkdtemp replaces the X characters in the string itself, so pattern then holds the real
        // name.
        if (::mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ignored;
        // Gives the owner rights back on the top folder, since a test that removed them would
        // block the deletion. The error code keeps the destructor from throwing.
        std::filesystem::permissions(m_path, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ignored);
        std::filesystem::remove_all(m_path, ignored);
    }
    // A copy would delete the folder while the other object still uses it.
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    const std::filesystem::path& Path() const { return m_path; }

    std::string Write(const std::string& name, const std::string& content) const
    {
        const std::string path = *this / name;
        // The temporary stream closes at the end of this statement, so the content is flushed
        // before the path is returned.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    static std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    std::filesystem::path m_path;
};
} // namespace crypto_ui_test
