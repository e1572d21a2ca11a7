/*
 * Connects the XML reader and writer to files on disk. Input reads straight from an existing file.
 * Output goes to a temporary file that replaces the target on commit, so a failed or abandoned
 * write leaves the target as it was.
 */
#include "foundation/XmlIo/Streams.h"

#include "Xml/ReplacingFile.h"
#include "foundation/Files/BinaryFile.h"
#include "foundation/Files/FileUtils.h"
#include "foundation/Syslog/SyslogData.h"
#include "foundation/Utils/LastError.h"
#include "foundation/XmlIo/Exceptions.h"

#include <exception>

namespace Library::XmlIo
{
using namespace Library::BinaryFile;

CFileInputStream::CFileInputStream(const std::string& path, bool /*flag*/)
    : m_file(std::make_unique<CFile>(Library::FileUtils::GetFullPath(path), AccessMode::Read,
                                     CreationMode::OpenExisting, ShareMode::Read, false, false))
{
    if (!m_file->IsOpen())
        throw CFileException("Unable to open file for read:" + path);
}

CFileInputStream::~CFileInputStream() = default;

std::size_t CFileInputStream::Read(void* destination, std::size_t size)
{
    return m_file->ReadSome(destination, size);
}

CFileOutputStream::CFileOutputStream(const std::string& path, bool /*flag*/)
    : m_target(Library::FileUtils::GetFullPath(path)), m_uncaught(std::uncaught_exceptions())
{
    m_file = Library::Xml::Detail::CreateTemporaryFor(m_target, true, m_temporary);
    if (!m_file)
        throw CFileException("Unable to open file for write:" + path);
}

// Commits on a normal exit if nobody has done so. More uncaught exceptions than at construction
// mean that the scope is being left by a throw, and the temporary file is then discarded;
// comparing counts lets a stream made during another unwinding still commit.
CFileOutputStream::~CFileOutputStream()
{
    if (m_done)
        return;
    if (m_failed || std::uncaught_exceptions() > m_uncaught)
    {
        m_file.reset();
        Library::Xml::Detail::RemoveTemporary(m_temporary);
        return;
    }
    if (!Commit())
    {
        try
        {
            LogErrorFormatted(63 /* ErrorFreeText */, "Unable to write file '%s' %s", m_target.c_str(),
                              Library::Utils::GetLastErrorText().c_str());
        }
        catch (...)
        {
            // A destructor reports what it can and never throws.
        }
    }
}

void CFileOutputStream::Write(const void* data, std::size_t size)
{
    if (m_failed || size == 0)
        return;
    // A short write marks the stream as failed for good: later writes are ignored and Commit
    // removes the temporary file.
    if (m_done || m_file->WriteSome(data, size) != size)
        m_failed = true;
}

bool CFileOutputStream::Commit()
{
    // A repeated call does not replace the target again; it only reports the state.
    if (m_done)
        return !m_failed;
    m_done = true;
    m_file.reset(); // closes the temporary file
    if (m_failed)
    {
        Library::Xml::Detail::RemoveTemporary(m_temporary);
        return false;
    }
    if (!Library::Xml::Detail::ReplaceWithTemporary(m_temporary, m_target))
    {
        m_failed = true;
        return false;
    }
    return true;
}
} // namespace Library::XmlIo
