#pragma once

#include <vornik/InMemorySettings.h>

#include <QByteArray>
#include <QString>

namespace bvo {
namespace osmero {

class Project;

// Reads the files the engine keeps for a project (its settings, tree,
// marker, journal, update policy, scripts and sections cache, in the
// game's system directory, and what it keeps in its cache) through the
// project's confined file system: reached from the game folder opened at
// the run's first look, never through a link at the file's name, never
// waiting on a FIFO or a device, a regular file of a bounded size only.
// A run with root's rights, like sshd's StrictModes, takes a file only when
// no user but root and the game's owner (as the run decided, RunRights)
// may write it, and a script it would run only when it is root's alone.
class ProjectFileReader
{
public:
    enum Kind {
        Record,   // the project's own data: root's or the game owner's
        Settings, // the project's settings: a record, of a settings file's size
        Script,   // code the run executes: root's alone
    };
    // Far above any real file of each kind.
    static constexpr qint64 MaxRecordSize = qint64(1) << 30;
    static constexpr qint64 MaxScriptSize = qint64(64) << 20;
    static constexpr qint64 MaxSettingsSize = bvo::InMemorySettings::MaxSize;

    ProjectFileReader(const Project& project, Kind kind);

    // The whole file; false with refusal() when it is refused or can not be
    // read, false with missing() too when no file stands there (nothing, a
    // folder, or a file where a folder on its way should be).
    bool read(const QString& path, QByteArray* content);
    bool missing() const { return m_missing; }
    // The file's path and why it was not read, and the system's error
    // number for it (EISDIR for a folder in its place).
    QString refusal() const { return m_refusal; }
    int error() const { return m_error; }

private:
    const Project& m_project;
    const Kind m_kind;
    bool m_missing = false;
    QString m_refusal;
    int m_error = 0;
};

} // namespace osmero
} // namespace bvo
