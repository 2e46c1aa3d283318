#pragma once

#include <QString>

namespace bvo {
namespace updater {

// Why the updater can not keep its files (settings, crash marker, log) in
// a folder of its own, in words its player can act on: which folder, the
// path that refused and the system's word for it, what to do.
class FolderProblem
{
public:
    // No problem.
    FolderProblem() = default;

    // Makes `folder` with its missing parents, then checks that this
    // process may write in it. A null problem when it may.
    static FolderProblem make(const QString& folder);

    bool isNull() const { return m_error == 0; }
    QString folder() const { return m_folder; }
    // What refused: a file standing where a folder of the path should be,
    // or the folder that may not be written.
    QString path() const { return m_path; }
    // The system's error number.
    int error() const { return m_error; }

    // "The updater can not keep its files in <folder>."
    QString headline() const;
    // "<path>: <the system's word>", with the owner of a folder that is
    // not this user's.
    QString reason() const;
    QString advice() const;
    // The three, one a line: what the console and the box say.
    QString text() const;

private:
    FolderProblem(const QString& folder, const QString& path, int error);

    QString m_folder;
    QString m_path;
    int m_error = 0;
    QString m_owner; // of m_path, when another user's
};

} // namespace updater
} // namespace bvo
