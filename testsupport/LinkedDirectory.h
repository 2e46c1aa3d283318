#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QVector>

// A game directory holding symbolic links, some of which lead to a
// directory outside it, and the shared table of paths through them: every
// caller that writes, moves, removes or changes a project path runs the
// table through its own entry point, and checks that nothing outside
// changed.
//
// Inside the project: "inside/kept.txt"; the links "in" and "in_abs"
// (relative and absolute) to "inside", "file_in" to "inside/kept.txt";
// "out" and "out_abs" to the outside directory, "inside/back" to it too
// (reached through "in"), "up" to the project's parent, "file_out" to
// "secret.txt" outside, "dangling_out" to a missing file outside, "loop"
// to itself. Outside: "secret.txt" and "sub/deep.txt".
class LinkedDirectory
{
public:
    struct Row
    {
        const char* what;
        QString path;       // relative to the project
        QString link;       // the link that leads out, relative to the project; empty when none does
        bool lastIsLink;    // the last name is that link: removing or moving the entry itself is fine
        bool loop;          // the path runs into a loop of links
    };

    // Makes the project's files and links, and the directory "outside"
    // beside the project.
    explicit LinkedDirectory(const QString& project);

    bool isValid() const { return m_valid; }
    QString project() const { return m_project; }
    QString outside() const { return m_outside; }
    QString projectPath(const QString& relative) const;

    // Paths that stay inside, then paths that lead out.
    static QVector<Row> rows();
    // Whether the row is refused by a caller that follows the last name
    // (writes, creates, changes attributes) or keeps it (removes the entry).
    static bool refused(const Row& row, bool followLast);
    // What the reason of a refusal holds: the link's absolute path as the
    // caller wrote it, or the loop.
    QString expectedReason(const Row& row) const;

    // Every entry outside with the bytes of files ("<dir>" for
    // directories) and the permissions, to compare before and after.
    QMap<QString, QByteArray> outsideContent() const;

private:
    QString m_project;
    QString m_outside;
    bool m_valid = false;
};
