#pragma once

#include <QDir>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace bvo {
namespace osmero {

// The --output directory of osmero-publish. It may be missing or empty, or
// hold an update center that osmero-publish wrote: "repositories.json",
// and for each project P "projects/P" (its documents, with a state file
// that bears StateFileMark) and "P" (its data files). Anything else there
// is not ours, and nothing of it is replaced or removed. Publishing a
// project replaces that project's two folders and the repository list and
// leaves the other projects in place.
class UpdateCenterDirectory
{
public:
    // The first line of every state file osmero-publish writes.
    static const QByteArray StateFileMark;

    explicit UpdateCenterDirectory(const QString& path);

    // Whether `project` may be published here at `url`; false with reason()
    // when the directory holds anything but an update center osmero-publish
    // wrote, or serves other projects at another URL.
    bool inspect(const QString& project, const QUrl& url);
    // Whether the center and every one of `versionFolders` lie apart, links
    // resolved; false with reason() when one lies in the other: a center in
    // a version folder would be published as that version's files, a
    // version folder in the center replaced by the publication.
    bool isApartFrom(const QStringList& versionFolders);
    QString reason() const { return m_reason; }
    // The directory (links resolved once it exists).
    QString path() const { return m_path; }
    // Projects of the center that a publication leaves as they are.
    QStringList otherProjects() const { return m_otherProjects; }

    // Moves the project's folders and the repository list of a staged
    // center (laid out like this one, on the same file system) into place.
    // On failure the project's previous folders are back in place.
    bool install(const QString& project, const QDir& staged, const QDir& aside);

private:
    bool refuse(const QString& reason);
    // refuse() for a directory that is not ours, with what to give instead.
    bool refuseOutput(const QString& reason);
    // Publishers' project folders under "projects", or false with reason().
    bool readProjects(const QDir& center, QStringList& projects);

    QString m_path;
    QString m_reason;
    QStringList m_otherProjects;
};

} // namespace osmero
} // namespace bvo
