#include "local/ProjectFileReader.h"

#include <bvo/osmero/Project.h>

#include <vornik/ConfinedFilesystem.h>
#include <vornik/Filesystem.h>

#include <cerrno>

namespace bvo {
namespace osmero {

ProjectFileReader::ProjectFileReader(const Project& project, Kind kind) : m_project(project), m_kind(kind)
{
}

bool ProjectFileReader::read(const QString& path, QByteArray* content)
{
    m_missing = false;
    m_refusal.clear();
    m_error = 0;
    const bvo::ConfinedFilesystem::Owners trusted =
        m_project.rights().trustedOwners(m_kind == Script ? RunRights::Code : RunRights::Records);
    const qint64 bound = m_kind == Script ? MaxScriptSize : m_kind == Settings ? MaxSettingsSize : MaxRecordSize;
    if (m_project.files().read(path, bound, content, trusted))
        return true;
    m_error = bvo::Filesystem::lastErrorNumber();
    // A file on the way where a folder should be, or a folder in the
    // file's place: there is no file to read.
    m_missing = m_error == ENOENT || m_error == ENOTDIR || m_error == EISDIR;
    m_refusal = bvo::Filesystem::lastError();
    return false;
}

} // namespace osmero
} // namespace bvo
