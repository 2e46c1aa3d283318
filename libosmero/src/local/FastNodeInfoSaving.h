#pragma once

#include <bvo/osmero/ProjectNodeInfo.h>
#include <vornik/Filesystem.h>

#include <QFile>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

namespace bvo {
class ConfinedFilesystem;

namespace osmero {

class FileActions;

// The node journal: one text line appended per change of the project tree
// during an update, so that an update cut short loses nothing it did. Read
// back whole, it gives the last record of every path not removed since, in
// the order those records were written: replayed in that order, a path that
// changed kind (a file where a folder was) ends as the run left it.
class FastNodeInfoSaving : public QObject
{
    Q_OBJECT

public:
    // `game`, for a journal in the game (not owned, outlives this): it is
    // read only where its name is, never through a link, and each record
    // goes through `game`, which neither follows a link nor leaves the
    // game, with the owner the game's files take (`ownership`, the run's
    // RunRights::ownership()).
    FastNodeInfoSaving(const QString& path, bool startEmpty, const bvo::ConfinedFilesystem* game = nullptr,
                       bvo::FilesystemOptionsFlags ownership = bvo::Filesystem::NoOptions);
    ~FastNodeInfoSaving() override;

    // Each record of a journal in the game goes through the game's file
    // actions (not owned, outlive this): by the service where this process
    // may not write the game.
    void appendThrough(FileActions* files) { m_actions = files; }

    // Appends a node record; false when the journal can not be opened or
    // the path could not be read back as written.
    bool update(const ProjectNodeInfo& info);
    // Appends a removal record.
    bool remove(const QString& path);
    // Appends the records of another journal as they stand (a last one cut
    // short left out), after this one's: those of the run it resumes. They
    // are not read into this object.
    bool appendRecords(const QByteArray& records);
    // The last record of every path, in the order they were written (a
    // record read from the journal before those this object appended); none
    // when there is no journal.
    QList<ProjectNodeInfo> nodes();

private:
    bool load(bool create);
    // Reads the journal in the game; false when something else than a file
    // is at its name.
    bool readInGame();
    void readRecords();
    bool append(const QByteArray& line);
    // `info` becomes its path's last record, written after every other.
    void keep(const ProjectNodeInfo& info);

    QFile* m_file; // child
    const bvo::ConfinedFilesystem* m_game;
    const bvo::FilesystemOptionsFlags m_ownership;
    FileActions* m_actions = nullptr;
    bool m_loaded = false;
    bool m_startEmpty;
    // The journal ends inside a record that was cut short: the next record
    // must start on a line of its own, and the cut one stay unreadable.
    bool m_needsLineFeed = false;
    // A path's last record and when it was written among the others.
    struct Kept
    {
        quint64 written;
        ProjectNodeInfo info;
    };
    QHash<QString, Kept> m_nodes;
    quint64 m_written = 0;
};

} // namespace osmero
} // namespace bvo
