#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

namespace bvo {
namespace osmero {

// One version folder of the game as the publisher reads it: every entry by
// the bytes of its name, links never followed. What a center can not carry
// (a name the tree files can not hold, a link, anything but a regular file
// below 4 GiB, an installed game's own folder ".osmero" at the top, a
// version without a file) is all found in one listing, one line per entry, so that a
// studio learns every such entry from one run.
class VersionFolder
{
public:
    struct File
    {
        QString diskPath;
        QByteArray md5;
        quint32 crc32 = 0;
        quint32 size = 0;
        bool executable = false;
    };

    VersionFolder() = default;
    explicit VersionFolder(const QString& directory);

    // Lists every entry below the folder; false, with errorString(), when a
    // folder can not be read. The entries a center can not carry are left
    // out of files() and directories() and named in refusals().
    bool list();
    // Reads the MD5 and CRC-32 of every listed file; false, with
    // errorString(), naming the first that can not be read.
    bool hash();

    QString directory() const { return m_directory; }
    // Tree path -> file.
    const QMap<QString, File>& files() const { return m_files; }
    // Tree paths of the folders, sorted.
    const QStringList& directories() const { return m_directories; }
    // One line for each entry that can not be published, naming its path
    // on disk (a name's bytes that are not UTF-8 escaped as "\xe9"), sorted.
    const QStringList& refusals() const { return m_refusals; }
    QString errorString() const { return m_error; }

private:
    // Lists the folder open as `fd` (taken over) at tree path `relative`;
    // below a refused name, entries are only checked.
    bool listFolder(int fd, const QByteArray& relative, bool carried);
    void refuse(const QString& reason, const QByteArray& relative);
    bool fail(const QString& message);

    QString m_directory;
    QString m_top; // the folder's absolute path, as the lines name it
    QMap<QString, File> m_files;
    QStringList m_directories;
    QStringList m_refusals;
    QString m_error;
};

} // namespace osmero
} // namespace bvo
