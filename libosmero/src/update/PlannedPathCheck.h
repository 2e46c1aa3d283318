#pragma once

#include <bvo/osmero/OsmeroError.h>

#include <QDir>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace bvo {
namespace osmero {

// The paths an update's plan will write, move or remove, checked on disk
// before the run fetches or changes anything, by the rules the operations
// apply again when they run: a well-formed path, no symbolic link on the way
// out of the project, and a directory this process (or osmero-service,
// which writes for an installation of root) may write in. Each reason is kept once, with the first path
// that met it, so a link with a thousand files behind it is named once.
class PlannedPathCheck
{
public:
    enum Use {
        Write,         // a file put in place, over what lies there
        SetAttributes, // the attributes of an installed file
        Remove,        // the entry itself, never a link's target
    };

    // `serviceWrites`: the service takes the file actions, and may write
    // where this process may not. `removedFirst`: the paths on disk of the
    // files the plan removes before it writes any, which no longer stand in
    // the way of a write.
    PlannedPathCheck(const QDir& projectDirectory, bool serviceWrites,
                     const QSet<QString>& removedFirst = QSet<QString>());

    // `pathOnDisk` as the project tree holds it: relative to the project
    // directory, "../" first for an entry beside it.
    void check(const QString& pathOnDisk, Use use);

    bool refused() const { return !m_refusals.isEmpty(); }
    // One line per reason: "Refusing the file path \"data/a.bin\": ...".
    QStringList refusals() const { return m_refusals; }
    // The same refusals as values, one map each, in the form the error's
    // RefusedPathsValue holds: what to act on, not the path that met it.
    QVariantList refusedPaths() const { return m_refusedPaths; }
    // What to do about the refusals where one thing does for all of them:
    // folders of the user's own that only their mode closes, opened as the
    // game folder itself would be (WriteAccess::closedByTheirMode). Empty
    // otherwise: a folder of another user's, a link, a file in the way.
    QString hint() const;
    // The error of the first refusal: 37 for a path the center should never
    // have sent, 146 for one the disk leads astray.
    OsmeroError::UpdateErrorType errorType() const { return m_errorType; }

private:
    // `what`: the refusal's value (see refusedPaths()).
    void refuse(const QString& pathOnDisk, const QString& reason, OsmeroError::UpdateErrorType type,
                const QVariantMap& what);
    // The symbolic-link rule for a directory of the project, once per
    // directory; empty when it stays in `root`.
    QString directoryLeadsOut(const QString& directory, const QString& root);
    // A file (or anything but a folder) at `directory` or at the nearest
    // of its parents that exists, which the update may not remove and which
    // keeps the folder from being made; empty when there is none. Once per
    // directory.
    QString fileInTheWay(const QString& directory);
    // The write-access check, once per directory; for the service, only
    // that no file stands where the directory must be and that its file
    // system is not mounted read-only.
    QString notWritable(const QString& directory);
    // What the write-access check refused: the folder its reason names and
    // the system's words after it.
    QVariantMap notWritableValue(const QString& directory, const QString& reason) const;
    // The folder that must let a file at `pathOnDisk` (absolute: `path`) be
    // written: its own, or above a file removed first where a folder comes.
    QString writtenFrom(const QString& pathOnDisk, const QString& path) const;
    // Where a file replaces the folder at `path`: the files (and links) the
    // plan leaves in it at any depth; empty when only folders would be
    // left, which go with the write.
    QStringList leftInFolder(const QString& pathOnDisk, const QString& path) const;
    void collectLeft(const QString& pathOnDisk, const QString& path, QStringList& left) const;

    QDir m_projectDirectory;
    bool m_serviceWrites;
    QSet<QString> m_removedFirst;
    QHash<QString, QString> m_directoryLinks; // by root and directory
    QHash<QString, QString> m_directoryAccess;
    QHash<QString, QString> m_filesInTheWay; // by directory
    QSet<QString> m_reasons;
    QStringList m_refusals;
    QVariantList m_refusedPaths;
    OsmeroError::UpdateErrorType m_errorType = OsmeroError::NoError;
};

} // namespace osmero
} // namespace bvo
