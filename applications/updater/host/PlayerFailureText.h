#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantList>

namespace bvo {
namespace osmero {
class OsmeroError;
}

namespace updater {

// A failed run in the words of the game's player, who can check the
// connection, wait, free space or move files, but neither runs the game's
// update server nor chooses its address: what happened, the paths it
// concerns (each once, relative to the game folder where they lie in it),
// what to do, and as details only what that leaves out: the error's number
// and the technical cause. osmero-update keeps the studio's words
// (FailureText).
class PlayerFailureText
{
public:
    // One thing that went wrong: a headline, the paths it concerns, one a
    // line, and what to do.
    struct Part
    {
        QString headline;
        QStringList lines;
        QString advice;
    };

    // The failed run of the game in `gameDir`; `centerRead`: the run read
    // the update server's state document, so that server answers.
    PlayerFailureText(const osmero::OsmeroError& error, bool centerRead, const QString& gameDir);

    // Said before an update is offered: version `available` can not be
    // installed because nobody may write in the game folder, whatever
    // rights the updater gains; `cause` is the system's word, `readOnly`
    // whether the folder's disk is mounted read-only.
    static PlayerFailureText folderBeyondRights(const QString& available, const QString& gameDir,
                                                const QString& cause, bool readOnly);

    // The run of a game whose installed version, `installed`, is newer than
    // every version the update server at `center` offers, the newest being
    // `newest`: the game plays as it is. `error` is the run's, none when it
    // found the game up to date.
    static PlayerFailureText newerThanServer(const osmero::OsmeroError& error, const QString& installed,
                                             const QString& newest, const QUrl& center);

    // Said last when the updates of one start stopped on the way: the game is
    // at version `installed`, its update to version `next` not complete.
    void addStoppedAt(const QString& installed, const QString& next);

    QList<Part> parts() const { return m_parts; }
    QString details() const { return m_details; }
    // The parts as the error box shows them: each line escaped on a line of
    // its own, a blank line between two parts.
    QString html() const;

private:
    PlayerFailureText() = default;

    // Each rule of the plan's refusals (links out of the game, folders it
    // may not write, folders in the way, names it may not write) as a part.
    // `hint`: what the engine found to do about them all, such as the
    // command that opens the player's own folders closed by their mode.
    void refused(const QVariantList& refusals, const QString& gameDir, const QString& hint);
    // `path` relative to the game folder when it lies in it.
    static QString inGame(const QString& path, const QString& gameDir);

    QList<Part> m_parts;
    QString m_details;
};

} // namespace updater
} // namespace bvo
