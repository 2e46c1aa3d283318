#pragma once

#include <vornik/Descriptor.h>

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QVector>

#include <functional>

#include <sys/stat.h>
#include <sys/types.h>

namespace bvo {

// An entry named relative to the descriptor of the folder that holds it,
// and the looks and reads on it, never following a link: what a name leads
// to is the entry itself, whatever happens to the paths above it
// meanwhile. Each failure leaves its reason for Filesystem::lastError(),
// naming `path`, the entry's path for messages. EntryWriter writes such an
// entry, EntryTree acts on it and on what a folder holds.
class EntryActions
{
public:
    struct Entry
    {
        int folder; // not owned
        QByteArray name;
        QString path;
    };
    struct Owner
    {
        // -1: unchanged, as chown(2) takes it.
        uid_t user = uid_t(-1);
        gid_t group = gid_t(-1);
    };

    EntryActions() = delete;

    // The status of the entry itself (a link's, not its target's).
    static bool status(const Entry& entry, struct stat* status);
    // What stands at a name, in words for a refusal: "a FIFO", "a folder".
    static QString kindOf(mode_t mode);
    // Refuses what stands at `path`, of `mode`, for being no regular file,
    // naming what it is; always false.
    static bool notRegular(const QString& path, mode_t mode);
    // The owner and group of the folder.
    static bool ownerOf(int folder, const QString& path, Owner* owner);
    // The regular file the entry names, opened for reading without
    // following a link there and without waiting (a FIFO put there never
    // holds the reader), with its status; a link, folder, FIFO, socket or
    // device there is refused, named with what it is.
    static bool openFile(const Entry& entry, Descriptor* file, struct stat* found);
    // Calls `visit` with each name in the folder; false when it can not be
    // read or `visit` says so.
    static bool forEach(int folder, const QString& path, const std::function<bool(const QByteArray& name)>& visit);

    // The whole content of the regular file the entry names, at most
    // `maxSize` bytes; with `trusted` not empty, only a file of one of them
    // that no one else may write and that has no other name. See
    // ConfinedFilesystem::read().
    static bool readFile(const Entry& entry, qint64 maxSize, QByteArray* content, const QVector<uid_t>& trusted);
};

} // namespace bvo
