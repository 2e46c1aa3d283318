/*
 * Records each entry of a tree as one line of text and compares two such records by path. The
 * constructor does all the file access; changesSince() works on the stored lines alone, so the
 * earlier state must be taken before the action under test and the later one after it.
 */
#include "TreeState.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QFile>

#include <sys/stat.h>

namespace {

QByteArray md5Of(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    // A file that cannot be read still gets a fixed word, so its state stays comparable.
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return QByteArrayLiteral("unreadable");
    return hash.result().toHex();
}

} // namespace

TreeState::TreeState(const QString& root)
{
    // The iterator lists only what is below the root, so the root is put in by hand.
    QStringList entries{root};
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        entries << it.next();
    for (const QString& entry : qAsConst(entries)) {
        struct stat status;
        if (::lstat(QFile::encodeName(entry).constData(), &status) != 0)
            continue; // gone since it was listed
        // The access time is left out, so the reading done for the MD5 does not itself show as a
        // change. Nanoseconds are padded to nine digits: 5000 reads ".000005000".
        QString what = QStringLiteral("inode %1, %2 links, %3:%4, mode %5, %6 bytes, modified %7.%8")
                           .arg(status.st_ino)
                           .arg(status.st_nlink)
                           .arg(status.st_uid)
                           .arg(status.st_gid)
                           .arg(status.st_mode, 0, 8)
                           .arg(status.st_size)
                           .arg(status.st_mtim.tv_sec)
                           .arg(status.st_mtim.tv_nsec, 9, 10, QLatin1Char('0'));
        if (S_ISREG(status.st_mode))
            what += QStringLiteral(", md5 ") + QString::fromLatin1(md5Of(entry));
        else if (S_ISLNK(status.st_mode))
            what += QStringLiteral(" -> ") + QFile::symLinkTarget(entry);
        m_entries.insert(entry, what);
    }
}

QStringList TreeState::changesSince(const TreeState& before) const
{
    QStringList changed;
    // Earlier entries come first, then the new ones, each group sorted by path. A renamed file
    // therefore shows twice, as removed and as made.
    for (auto it = before.m_entries.cbegin(); it != before.m_entries.cend(); ++it) {
        if (!m_entries.contains(it.key()))
            changed << it.key() + QStringLiteral(" removed");
        else if (m_entries.value(it.key()) != it.value())
            changed << QStringLiteral("%1 was %2, is %3").arg(it.key(), it.value(), m_entries.value(it.key()));
    }
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        if (!before.m_entries.contains(it.key()))
            changed << QStringLiteral("%1 made (%2)").arg(it.key(), it.value());
    }
    return changed;
}
