/*
 * Builds a project folder full of symbolic links beside a folder named "outside", and tells what a
 * path check should say about each way through them. The constructor makes the tree, rows() lists
 * paths to try in it, and refused() and expectedReason() give the verdict and its text.
 * outsideContent() takes a picture of the outside folder, so that a test can compare it before and
 * after an attempt.
 */
#include "LinkedDirectory.h"

#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

LinkedDirectory::LinkedDirectory(const QString& project)
    : m_project(QDir::cleanPath(QFileInfo(project).absoluteFilePath()))
    , m_outside(QFileInfo(m_project).absolutePath() + QStringLiteral("/outside"))
{
    const QDir game(m_project);
    const QString toOutside = game.relativeFilePath(m_outside);
    // A relative link is resolved from the folder that holds it. With the project at /t/game,
    // links at its top need "../outside", but the one in "inside" needs "../../outside".
    const QString fromInside = QDir(projectPath(QStringLiteral("inside"))).relativeFilePath(m_outside);
    // The chain stops at the first step that fails and leaves the fixture invalid. The plain files
    // come first because "inside/back" needs its folder to exist. QFile::link does not replace an
    // existing name, so the project must not hold these links already.
    m_valid = writeFile(projectPath(QStringLiteral("inside/kept.txt")), "kept")
              && writeFile(m_outside + QStringLiteral("/secret.txt"), "secret")
              && writeFile(m_outside + QStringLiteral("/sub/deep.txt"), "deep")
              && QFile::link(QStringLiteral("inside"), projectPath(QStringLiteral("in")))
              && QFile::link(projectPath(QStringLiteral("inside")), projectPath(QStringLiteral("in_abs")))
              && QFile::link(QStringLiteral("inside/kept.txt"), projectPath(QStringLiteral("file_in")))
              && QFile::link(toOutside, projectPath(QStringLiteral("out")))
              && QFile::link(m_outside, projectPath(QStringLiteral("out_abs")))
              && QFile::link(fromInside, projectPath(QStringLiteral("inside/back")))
              && QFile::link(QStringLiteral(".."), projectPath(QStringLiteral("up")))
              && QFile::link(toOutside + QStringLiteral("/secret.txt"), projectPath(QStringLiteral("file_out")))
              && QFile::link(toOutside + QStringLiteral("/missing.txt"), projectPath(QStringLiteral("dangling_out")))
              && QFile::link(QStringLiteral("loop"), projectPath(QStringLiteral("loop")));
}

QString LinkedDirectory::projectPath(const QString& relative) const
{
    return m_project + QLatin1Char('/') + relative;
}

QVector<LinkedDirectory::Row> LinkedDirectory::rows()
{
    // The third value is the outward link as spelled along the path, hence "in/back" and not
    // "inside/back"; it is empty when the path stays inside or loops. The fourth says that this
    // link is the path's last component, the fifth that the links never resolve. "up" points to
    // "..", so "up/outside/new.txt" lands in the outside folder.
    return {
        {"plain", QStringLiteral("new/dir/new.txt"), QString(), false, false},
        {"through an inward link", QStringLiteral("in/new.txt"), QString(), false, false},
        {"through an absolute inward link", QStringLiteral("in_abs/sub/new.txt"), QString(), false, false},
        {"onto an inward file link", QStringLiteral("file_in"), QString(), false, false},
        {"through an outward link", QStringLiteral("out/new.txt"), QStringLiteral("out"), false, false},
        {"onto a file below an outward link", QStringLiteral("out/secret.txt"), QStringLiteral("out"), false, false},
        {"deep below an outward link", QStringLiteral("out/a/b/new.txt"), QStringLiteral("out"), false, false},
        {"through an absolute outward link", QStringLiteral("out_abs/sub/deep.txt"), QStringLiteral("out_abs"), false,
         false},
        {"through an inward link, then an outward one", QStringLiteral("in/back/secret.txt"),
         QStringLiteral("in/back"), false, false},
        {"through a link to the parent", QStringLiteral("up/outside/new.txt"), QStringLiteral("up"), false, false},
        {"onto a link to an outside file", QStringLiteral("file_out"), QStringLiteral("file_out"), true, false},
        {"onto a dangling outward link", QStringLiteral("dangling_out"), QStringLiteral("dangling_out"), true, false},
        {"through a loop of links", QStringLiteral("loop/new.txt"), QString(), false, true},
    };
}

bool LinkedDirectory::refused(const Row& row, bool followLast)
{
    // An outward link in the middle of a path is refused in both modes, but one at the end only
    // when the operation follows it: "file_out" is refused with followLast and allowed without,
    // "out/new.txt" is refused either way.
    return row.loop || (!row.link.isEmpty() && (followLast || !row.lastIsLink));
}

QString LinkedDirectory::expectedReason(const Row& row) const
{
    if (row.loop)
        return QStringLiteral("too many symbolic links");
    // Meant for refused rows only, since an accepted inward row has no link to name. The link
    // appears with its full path below the project.
    return QStringLiteral("the symbolic link \"%1\" leads outside").arg(projectPath(row.link));
}

QMap<QString, QByteArray> LinkedDirectory::outsideContent() const
{
    QMap<QString, QByteArray> content;
    // Hidden takes in dot files and System takes in broken links, so stray entries of these kinds
    // show up too. Links to folders are listed but not entered.
    QDirIterator it(m_outside, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QFileInfo info = it.fileInfo();
        const QByteArray bytes = info.isDir() ? QByteArray("<dir>") : readFile(path);
        // The permissions follow the bytes, so a change of mode alone also makes two pictures
        // differ. Folders carry a fixed marker, which lets even a new empty one show.
        content.insert(QDir(m_outside).relativeFilePath(path), bytes + ' ' + QByteArray::number(int(info.permissions())));
    }
    return content;
}
