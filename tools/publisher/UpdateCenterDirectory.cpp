/*
 * Decides whether a directory may receive a publication and moves one project's staged folders
 * into it. The checks change nothing on disk: they return false and leave the cause in m_reason.
 * inspect() has to run before install(), because it replaces m_path by the target of a link and
 * install() does not look at the directory's content again. install() works by renames that it can
 * take back, and writes the repository list last.
 */
#include "UpdateCenterDirectory.h"

#include <vornik/Filesystem.h>
#include <vornik/Json.h>
#include <vornik/FolderBounds.h>

#include <QFile>
#include <QFileInfo>
#include <QVariantList>
#include <QVariantMap>

namespace bvo {
namespace osmero {

namespace {

// These two names belong to the center itself: inspect() refuses them as project names and skips
// them when it looks for foreign entries.
const QString Repositories = QStringLiteral("repositories.json");
const QString Projects = QStringLiteral("projects");

// Hidden and system entries count too, so a directory holding just a dot file is not taken for
// empty.
const QDir::Filters Everything = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

// The root URLs of a repository list, or nothing when it does not read as one.
QStringList rootUrls(const QString& path)
{
    QByteArray json;
    if (!bvo::Filesystem::readContent(path, json))
        return {};
    bool ok = false;
    const QVariantList repositories = bvo::bv_json_to_variant(json, &ok).toList();
    QStringList urls;
    for (const QVariant& repository : repositories) {
        const QString url = repository.toMap().value(QStringLiteral("rootUrl")).toString();
        if (!url.isEmpty())
            urls << url;
    }
    return ok ? urls : QStringList();
}

// A missing or unreadable file, or one shorter than the mark, counts as unmarked.
bool hasMark(const QString& stateFile)
{
    QFile file(stateFile);
    return file.open(QIODevice::ReadOnly)
           && file.read(UpdateCenterDirectory::StateFileMark.size()) == UpdateCenterDirectory::StateFileMark;
}

} // namespace

// The publisher starts state.ici with this text. If it changes, inspect() refuses the centers
// written with the old one.
const QByteArray UpdateCenterDirectory::StateFileMark = QByteArrayLiteral("# Written by osmero-publish");

UpdateCenterDirectory::UpdateCenterDirectory(const QString& path) : m_path(QFileInfo(path).absoluteFilePath())
{
}

bool UpdateCenterDirectory::refuse(const QString& reason)
{
    m_reason = reason;
    return false;
}

bool UpdateCenterDirectory::refuseOutput(const QString& reason)
{
    return refuse(reason
                  + QStringLiteral(". Nothing was changed: give a missing or empty directory, or an update center "
                                   "that osmero-publish wrote."));
}

// Example: center /srv/v1/out with folder /srv/v1 fails the first test below, and center /srv with
// folder /srv/v1 fails the second.
bool UpdateCenterDirectory::isApartFrom(const QStringList& versionFolders)
{
    // What is written: the path as given, each link on the way (the
    // center's own included) replaced by its target.
    const QString center = bvo::FolderBounds::resolved(m_path);
    if (center.isEmpty())
        return true; // a loop of links, which inspect() refuses
    for (const QString& folder : versionFolders) {
        const QString version = bvo::FolderBounds::resolved(QDir(folder).absolutePath());
        if (version.isEmpty())
            continue;
        if (bvo::PathWalk::isAtOrBelow(center, version))
            return refuse(QStringLiteral("--output %1 lies in the version folder %2, whose files would include "
                                         "the center. Nothing was changed: give an --output outside every version "
                                         "folder.")
                              .arg(center, version));
        if (bvo::PathWalk::isAtOrBelow(version, center))
            return refuse(QStringLiteral("The version folder %1 lies in --output %2, which the publication "
                                         "replaces. Nothing was changed: give version folders outside --output.")
                              .arg(version, center));
    }
    return true;
}

bool UpdateCenterDirectory::inspect(const QString& project, const QUrl& url)
{
    // Cleared first, so that a second call does not keep the projects found by an earlier one.
    m_otherProjects.clear();
    // A project's data folder lies beside the center's own entries.
    if (project == Projects || project == Repositories)
        return refuse(QStringLiteral("A project can not be named \"%1\" in an update center").arg(project));
    const QFileInfo info(m_path);
    // exists() follows links and is false for a broken one, so without this test the next one
    // would take the link for a missing directory.
    if (info.isSymLink() && !info.exists())
        return refuseOutput(QStringLiteral("%1 is a link to nothing").arg(m_path));
    if (!info.exists())
        return true;
    if (!info.isDir())
        return refuseOutput(QStringLiteral("%1 is a file, not a directory").arg(m_path));
    // Written inside the link's target, built beside it.
    m_path = info.canonicalFilePath();
    const QDir center(m_path);
    const QStringList entries = center.entryList(Everything, QDir::Name);
    if (entries.isEmpty())
        return true;

    // A missing or malformed list gives no URL and is refused here as well.
    const QStringList urls = rootUrls(center.filePath(Repositories));
    if (urls.size() != 1)
        return refuseOutput(
            QStringLiteral("%1 is not empty and holds no repositories.json of osmero-publish").arg(m_path));
    QStringList projects;
    if (!readProjects(center, projects))
        return false;
    // Each other entry must be a folder with a marked namesake under "projects". With projects/A
    // present, a folder A passes, while a folder C or a plain file A is refused.
    for (const QString& entry : entries) {
        if (entry == Repositories || entry == Projects)
            continue;
        if (!projects.contains(entry) || !QFileInfo(center.filePath(entry)).isDir())
            return refuseOutput(
                QStringLiteral("%1 holds \"%2\", which is not part of an update center of osmero-publish")
                    .arg(m_path, entry));
    }

    // Removed after the loop, which needs the name to accept the project's own data folder. With
    // no other project left, the URL may change.
    projects.removeAll(project);
    m_otherProjects = projects;
    // The engine finds every project's data files under the one root URL.
    if (!m_otherProjects.isEmpty() && QUrl(urls.first()) != url)
        return refuse(QStringLiteral("%1 serves %2 at %3: publish %4 at that URL too, or into another directory")
                          .arg(m_path, m_otherProjects.join(QStringLiteral(", ")), urls.first(), project));
    return true;
}

bool UpdateCenterDirectory::readProjects(const QDir& center, QStringList& projects)
{
    const QDir folder(center.filePath(Projects));
    if (!QFileInfo(folder.path()).isDir())
        return refuseOutput(QStringLiteral("%1 holds no \"projects\" folder of osmero-publish").arg(m_path));
    // One unmarked entry refuses the whole center. A plain file fails too, as no state file can
    // lie below it.
    for (const QString& name : folder.entryList(Everything, QDir::Name)) {
        if (!hasMark(folder.filePath(name + QStringLiteral("/updates/state.ici"))))
            return refuseOutput(QStringLiteral("%1 holds \"projects/%2\", which osmero-publish did not write")
                                    .arg(m_path, name));
        projects << name;
    }
    return true;
}

bool UpdateCenterDirectory::install(const QString& project, const QDir& staged, const QDir& aside)
{
    const QDir center(m_path);
    if (!QDir().mkpath(center.filePath(Projects)))
        return refuse(QStringLiteral("Can not create %1").arg(center.filePath(Projects)));

    // Data first: the new documents name only packs that are in place.
    const QStringList parts{project, Projects + QLatin1Char('/') + project};
    // Counts the parts whose old folder is out of the way; undo() walks back over these, last one
    // first.
    int done = 0;
    auto undo = [&] {
        for (int i = done - 1; i >= 0; --i) {
            const QString target = center.filePath(parts.at(i));
            const QString old = aside.filePath(QString::number(i));
            // The new folder has to leave before the old one can take its name again.
            if (QFileInfo(target).exists())
                QDir().rename(target, staged.filePath(parts.at(i)));
            if (QFileInfo(old).exists() || QFileInfo(old).isSymLink())
                QDir().rename(old, target);
        }
    };
    for (const QString& part : parts) {
        const QString target = center.filePath(part);
        const QString old = aside.filePath(QString::number(done));
        const QString fresh = staged.filePath(part);
        // isSymLink() catches a broken link, which exists() reports as absent although its name is
        // taken. On failure done is not yet raised, so undo() leaves this part alone.
        if ((QFileInfo(target).exists() || QFileInfo(target).isSymLink()) && !QDir().rename(target, old)) {
            undo();
            return refuse(QStringLiteral("Can not move %1 aside").arg(target));
        }
        // Raised between the two renames, so that undo() covers a failure of the second. If the
        // second part fails there, done is 2: old folder 1 returns, new folder 0 goes back to
        // staging, and old folder 0 returns.
        ++done;
        // The staged data folder is missing when no pack was made; the old one then stays aside
        // with nothing in its place.
        if (QFileInfo(fresh).exists() && !QDir().rename(fresh, target)) {
            undo();
            return refuse(QStringLiteral("Can not move the new %1 into place").arg(target));
        }
    }
    // Last step: a failure here takes both folders back.
    QByteArray repositories;
    if (!bvo::Filesystem::readContent(staged.filePath(Repositories), repositories)
        || !bvo::Filesystem::saveContent(repositories, center.filePath(Repositories), bvo::Filesystem::Overwrite)) {
        undo();
        return refuse(QStringLiteral("Can not write %1").arg(center.filePath(Repositories)));
    }
    return true;
}

} // namespace osmero
} // namespace bvo
