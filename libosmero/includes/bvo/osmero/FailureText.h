#pragma once

#include <bvo/osmero/OsmeroError.h>
#include <bvo/osmero/OsmeroExport.h>

#include <QString>
#include <QUrl>

namespace bvo {
namespace osmero {

// What a failed run tells the person who started it: the error's code and
// message, the cause of its first failure and, where it is plain, what to
// do. osmero-update and the updater's window say it in the same words; only
// how each names its program and its update center differs.
class OSMERO_EXPORT FailureText
{
public:
    struct Host
    {
        QString program; // who to run again: "osmero-update"
        QString center;  // the center as the user gave it: "--center"
        // A game's player reads it, who can wait and tell but not publish
        // the center again, as whoever runs osmero-update can.
        bool player = false;
    };

    // `centerRead`: the run read the center's state document, so the center
    // answers and is one.
    FailureText(const OsmeroError& error, bool centerRead);

    // "Error 36", the message, the cause: each part when known.
    QString summary() const;
    // What failed and why, in words, for the first line a window shows: the
    // message and the cause without the error's number; for a failed update
    // step, whose message names the engine's own work (pack ids, groups),
    // the cause alone; a damaged download names its file.
    QString headline() const;
    // The cause of the first failure, after the damaged file when the
    // message does not name it; empty when none is known or the message
    // already says it.
    QString cause() const;
    // A downloaded file whose bytes did not decode to the file the center
    // promised: true with the file (as the update names it) and why, in the
    // codec's or the check's words (possibly empty).
    bool damagedDownload(QString* file, QString* reason) const;
    // What to do; empty when nothing is plain.
    QString hint(const Host& host) const;
    // The summary's parts joined by ": ", then ". " and the hint.
    QString line(const Host& host) const;
    // `text`, then ". " and the hint when there is one.
    QString withHint(const QString& text, const Host& host) const;

    // What a run says of a center (`center`) that offers neither the
    // installed version nor a later one.
    static QString unofferedVersion(const QUrl& center, const QString& installed);
    // The same, its newest final version being `newest`, where the run
    // leaves the game as it is: a center rolled back at its address.
    static QString olderCenter(const QUrl& center, const QString& installed, const QString& newest);

private:
    OsmeroError m_error;
    bool m_centerRead;
};

} // namespace osmero
} // namespace bvo
