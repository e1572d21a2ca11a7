#pragma once
// Byte streams under the XML reader and writer, and their file forms.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace Library::BinaryFile
{
class CFile;
}

namespace Library::XmlIo
{
// Source of bytes.
class CInputStream
{
public:
    virtual ~CInputStream() = default;
    // Delivers at most `size` bytes into `destination`; 0 at the end of the data.
    virtual std::size_t Read(void* destination, std::size_t size) = 0;
};

// Sink of bytes.
class COutputStream
{
public:
    virtual ~COutputStream() = default;
    virtual void Write(const void* data, std::size_t size) = 0;
};

// Reads an existing file. A relative path is resolved against the program's folder. Throws
// CFileException "Unable to open file for read:<path>" (the path as given) when it cannot be opened.
// The flag is kept for callers; the file layer does not use it.
class CFileInputStream : public CInputStream
{
public:
    explicit CFileInputStream(const std::string& path, bool flag = false);
    ~CFileInputStream() override;
    std::size_t Read(void* destination, std::size_t size) override;

private:
    std::unique_ptr<Library::BinaryFile::CFile> m_file;
};

// Writes a file anew. A relative path is resolved against the program's folder and missing folders
// are created. The bytes go to a temporary file in the same folder, which replaces the file only when
// everything was written: a failed save leaves the old file as it was. Throws CFileException
// "Unable to open file for write:<path>" when the temporary file cannot be created.
class CFileOutputStream : public COutputStream
{
public:
    explicit CFileOutputStream(const std::string& path, bool flag = false);
    // Commits unless a write failed or the stream is destroyed by an exception; otherwise (and when the
    // commit fails, which is logged) the old file stays and the temporary file is removed.
    ~CFileOutputStream() override;
    void Write(const void* data, std::size_t size) override;

    // Ends the writing: replaces the file with what was written. False, with the old file kept, when a
    // write failed or the replacement failed. Writes after the commit are dropped and count as failed.
    bool Commit();
    // False once a write did not deliver all of its bytes.
    bool IsGood() const noexcept { return !m_failed; }

private:
    std::unique_ptr<Library::BinaryFile::CFile> m_file;
    std::string m_target;    // full path of the file being replaced
    std::string m_temporary; // full path of the file written
    bool m_failed = false;
    bool m_done = false;
    int m_uncaught = 0; // exceptions in flight at construction
};
} // namespace Library::XmlIo
