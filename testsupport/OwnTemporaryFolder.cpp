/*
 * Points TMPDIR at a fresh folder and restores it in the destructor's body, before the member
 * m_folder is destroyed and removes the folder.
 */
#include "OwnTemporaryFolder.h"

#include <QDir>
#include <QFile>

#include <sys/stat.h>

OwnTemporaryFolder::OwnTemporaryFolder()
    : m_previous(qgetenv("TMPDIR")),
      m_hadPrevious(qEnvironmentVariableIsSet("TMPDIR")),
      m_folder(QDir::tempPath() + QStringLiteral("/osmero-test-XXXXXX"))
{
    // Without one, the test goes on in the given folder.
    if (!m_folder.isValid())
        return;
    ::chmod(QFile::encodeName(m_folder.path()).constData(), 01777);
    qputenv("TMPDIR", QFile::encodeName(m_folder.path()));
}

OwnTemporaryFolder::~OwnTemporaryFolder()
{
    // The flag tells a TMPDIR set to nothing from one not set.
    if (m_hadPrevious)
        qputenv("TMPDIR", m_previous);
    else
        qunsetenv("TMPDIR");
}
