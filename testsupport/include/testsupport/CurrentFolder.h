#pragma once
// Makes a folder the process's current directory for a test's scope and restores the former one, for
// code that reads and writes files relative to the current directory.

#include <filesystem>
#include <string>

namespace testsupport
{
class CurrentFolder
{
public:
    explicit CurrentFolder(const std::string& path) : m_former(std::filesystem::current_path())
    {
        std::filesystem::current_path(path);
    }
    ~CurrentFolder()
    {
        std::error_code ignored;
        std::filesystem::current_path(m_former, ignored);
    }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

private:
    std::filesystem::path m_former;
};
} // namespace testsupport
