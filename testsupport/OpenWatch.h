#pragma once

#include <QString>
#include <QStringList>

// Whether anyone opens a folder, or an entry in it, while it is watched:
// inotify's IN_OPEN on each folder given, read when asked. What a process of
// root's must never do with a folder of root's that a player points a link
// at: list it, or open what it holds. An O_PATH open, which reads nothing,
// is not seen. Needs the right to read the folders (root's, for root's).
class OpenWatch
{
public:
    explicit OpenWatch(const QStringList& folders);
    ~OpenWatch();
    OpenWatch(const OpenWatch&) = delete;
    OpenWatch& operator=(const OpenWatch&) = delete;

    // False with errorString() when a folder can not be watched.
    bool isReady() const { return m_ready; }
    QString errorString() const { return m_error; }

    // What was opened since the last call, once each, in the order seen: a
    // folder watched itself, or "folder/name"; "(opens lost)" when more
    // came than the system kept.
    QStringList takeOpened();

private:
    int m_inotify = -1;
    bool m_ready = false;
    QString m_error;
    QStringList m_folders; // by their watch descriptors, from 1
};
