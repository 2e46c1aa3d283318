/*
 * Turns a failed run into the parts and the details that a player reads. The constructor tries the
 * kinds of failure in order: refused paths, a damaged download, network trouble, a failed write,
 * then whatever else, in FailureText's words; the first that fits fills m_parts and m_details and
 * returns, so moving a test changes which text wins. The two static functions build texts for
 * situations that need no such sorting, and addStoppedAt() appends a part to a text already built.
 * The strings stay plain until html() escapes and joins them, so a part must not hold markup
 * before that.
 */
#include "PlayerFailureText.h"

#include <bvo/osmero/FailureText.h>
#include <bvo/osmero/NetworkAccessManager.h>
#include <bvo/osmero/OsmeroError.h>

#include <QHash>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QUrl>
#include <QVariantMap>

#include <cerrno>
#include <cstring>

namespace bvo {
namespace updater {

namespace {

using osmero::OsmeroError;

// A list names at most this many paths, then how many more there are.
constexpr int NamedPaths = 20;

// A complete advice by itself, unlike kStartAgain, which only ends a sentence.
const QString kTryLater =
    QStringLiteral("Try again later. If it goes on, the game's publisher must publish the update again.");
// What goes before this must end in a comma and a space, as in "Move that file out of the game
// folder, then start the updater again."
const QString kStartAgain = QStringLiteral("then start the updater again.");

QString readOnlyWord()
{
    // strerror() answers in the language and the 8-bit encoding of the process's locale, hence the
    // decoding.
    return QString::fromLocal8Bit(std::strerror(EROFS));
}

bool isReadOnly(const QString& cause)
{
    // The cause is only text, so the read-only disk is recognised by its wording. The English
    // words also catch a cause that was not worded in this process's language.
    return cause.contains(readOnlyWord()) || cause.contains(QLatin1String("Read-only file system"));
}

// `one` for a single thing, else `many` with the count as its %1.
QString counted(int count, const QString& one, const QString& many)
{
    // A count of 0 would take the plural; the callers rule it out by testing their list for
    // emptiness first.
    return count == 1 ? one : many.arg(count);
}

// The paths, each with what follows it, in lines that name a folder once
// for all the paths it holds: "In a/long/folder/: x, y (to /z)".
QStringList grouped(const QList<QPair<QString, QString>>& entries)
{
    // Keeps the folders in the order in which they first occur, which the hash alone would lose.
    QStringList folders;
    QHash<QString, QStringList> names;
    // The limit counts paths, not the lines that come out: twenty paths of one folder fill it and
    // still give a single line.
    for (const auto& entry : entries.mid(0, NamedPaths)) {
        const int slash = entry.first.lastIndexOf(QLatin1Char('/'));
        // The folder keeps its slash, so that cutting off its length leaves the bare name:
        // "data/maps/a.bin" becomes "data/maps/" and "a.bin". Without a slash, or with only a
        // leading one, the folder is empty and the whole path serves as the name.
        const QString folder = slash <= 0 ? QString() : entry.first.left(slash + 1);
        if (!names.contains(folder))
            folders << folder;
        names[folder] << entry.first.mid(folder.size()) + entry.second;
    }
    QStringList lines;
    for (const QString& folder : qAsConst(folders)) {
        const QStringList inFolder = names.value(folder);
        // Grouping pays only from two names on, so a lone name is shown as its full path. Paths
        // without a folder have nothing to share and get a line each.
        if (folder.isEmpty() || inFolder.size() == 1) {
            for (const QString& name : inFolder)
                lines << folder + name;
        } else {
            // One arg() call with both strings fills the markers in a single pass. With chained
            // calls, a "%2" in the folder's name would be replaced as well.
            lines << QStringLiteral("In %1: %2").arg(folder, inFolder.join(QStringLiteral(", ")));
        }
    }
    // 25 entries name 20 paths and end with "and 5 more".
    if (entries.size() > NamedPaths)
        lines << QStringLiteral("and %1 more").arg(entries.size() - NamedPaths);
    return lines;
}

// What opens folders the update may not write: the engine's own command
// where it found the player's folders closed by their mode alone.
QString folderAdvice(int count, bool allReadOnly, const QString& hint)
{
    // Tested before the hint, because no change of rights opens a folder on a disk mounted
    // read-only.
    if (allReadOnly)
        return (count == 1 ? QStringLiteral("Its") : QStringLiteral("Their"))
               + QStringLiteral(" disk is mounted read-only: mount it read-write, or move the game to a disk that "
                                "is, ")
               + kStartAgain;
    if (!hint.isEmpty())
        return hint;
    return QStringLiteral("Give your user the right to write there, or ask whoever installed the game to, ")
           + kStartAgain;
}

QString withGameFolder(const QString& details, const QString& gameDir)
{
    // "Error 5" and "/games/q" give "Error 5. Game folder: /games/q". An unknown game folder
    // leaves the details as they are.
    return gameDir.isEmpty() ? details : QStringLiteral("%1. Game folder: %2").arg(details, gameDir);
}

} // namespace

// Each way through adds at least one part and sets m_details. That holds for refusals too, since
// refused() puts each of them in one of its lists.
PlayerFailureText::PlayerFailureText(const osmero::OsmeroError& error, bool centerRead, const QString& gameDir)
{
    const osmero::FailureText failure(error, centerRead);
    const osmero::FailureText::Host window{QStringLiteral("the updater"), QString(), true};
    // Opens the details in each branch except the general network one, which takes
    // failure.summary() instead.
    const QString number = QStringLiteral("Error %1").arg(int(error));
    const QVariantList refusals = error.get(OsmeroError::RefusedPathsValue).toList();
    // One run can refuse many paths under different rules, so this is the one branch that may add
    // several parts. They already name the paths, which leaves the number and the game folder for
    // the details.
    if (!refusals.isEmpty()) {
        refused(refusals, gameDir, error.get(OsmeroError::HintValue).toString());
        m_details = withGameFolder(number, gameDir);
        return;
    }

    QString file;
    QString reason;
    if (failure.damagedDownload(&file, &reason)) {
        // A document of the center is named by its address, which the
        // player does not need to read; an entry of a pack by its file. The
        // details keep the address of what arrived, with the check.
        const QString address =
            osmero::NetworkAccessManager::loggableUrl(error.get(OsmeroError::UrlValue).toUrl());
        // The comparison is with the loggable form of the address, so it holds only as long as
        // damagedDownload() names a document in that same form.
        const bool document = file == address;
        m_parts << Part{document ? QStringLiteral("A file of the update arrived damaged.")
                                 : QStringLiteral("A file of the update, %1, arrived damaged.").arg(file),
                        {},
                        failure.hint(window)};
        // Gives "Error 5: address: reason"; an empty address or reason drops out together with its
        // separator.
        QStringList details{number};
        if (!address.isEmpty())
            details << address;
        if (!reason.isEmpty())
            details << reason;
        m_details = details.join(QStringLiteral(": "));
        return;
    }

    const QVariant network = error.get(OsmeroError::NetworkErrorValue);
    // An error without a network code counts as NoError, that is, no reply failed. The tests below
    // then go by the kind of error.
    const int reply = network.isValid() ? network.toInt() : QNetworkReply::NoError;
    const QUrl url = error.get(OsmeroError::UrlValue).toUrl();
    // A web page where a document of the center should be: the engine
    // names its address, and nothing failed on the way.
    const bool webPage = error == OsmeroError::InvalidRemoteData && reply == QNetworkReply::NoError && url.isValid()
                         && error.cause().isEmpty();
    // HTTP 404 and 410 say by themselves that the update is not there. The other cases hold only
    // when no network error came with them: ResourcesNotFound together with a timeout, for
    // example, is reported as a server that could not be reached.
    const bool notFound = reply == QNetworkReply::ContentNotFoundError || reply == QNetworkReply::ContentGoneError
                          || (reply == QNetworkReply::NoError && error == OsmeroError::ResourcesNotFound)
                          // What answers there is no update server.
                          || (reply == QNetworkReply::NoError && !centerRead && error == OsmeroError::InvalidRemoteData)
                          || webPage;
    // A network error leads here whatever the error's own number is; DownloadError and ProxyError
    // do so even without one.
    if (notFound || reply != QNetworkReply::NoError || error == OsmeroError::DownloadError
        || error == OsmeroError::ProxyError) {
        const QString proxy = error.get(OsmeroError::ProxyValue).toString();
        if (reply == QNetworkReply::ProxyAuthenticationRequiredError) {
            // A password refused, or none given (the dialog cancelled): the
            // server was never asked.
            m_parts << Part{QStringLiteral("The proxy refused the updater: it needs a user name and password that "
                                           "it accepts."),
                            {},
                            QStringLiteral("Start the updater again and give the proxy's user name and password when "
                                           "it asks for them; whoever manages your network knows them.")};
        } else {
            // The proxy settings are mentioned only when a proxy had a part in it: the error is
            // ProxyError, or it carries a proxy value.
            const QString connection =
                error == OsmeroError::ProxyError || !proxy.isEmpty()
                    ? QStringLiteral("Check your internet connection and the updater's proxy settings")
                    : QStringLiteral("Check your internet connection");
            m_parts << Part{notFound ? QStringLiteral("The game's update server did not have the update.")
                                     : QStringLiteral("The game's update server could not be reached."),
                            {},
                            connection + QStringLiteral(", then try again later. If it goes on, the game's servers "
                                                        "may be down.")};
        }
        const QString address = osmero::NetworkAccessManager::loggableUrl(url);
        if (webPage) {
            // The error has no cause in this case, so the details have to say themselves what was
            // odd about the reply.
            m_details = QStringLiteral("%1: %2 is a web page, not a file of the game's update server")
                            .arg(number, address);
            return;
        }
        m_details = failure.summary();
        // The summary may name the address already, and then it is not repeated. An invalid URL
        // adds nothing.
        if (url.isValid() && !m_details.contains(address))
            m_details += QStringLiteral(" (%1)").arg(address);
        if (!proxy.isEmpty())
            m_details += QStringLiteral(" (through the proxy %1)").arg(proxy);
        return;
    }

    // The engine's "Can't write <path> to disk", its cause "<path>: <the
    // system's word>".
    const QRegularExpressionMatch write =
        QRegularExpression(QStringLiteral("^Can't write (.+) to disk$")).match(error.message());
    // The path is known only from the message, so this branch depends on the engine's exact
    // wording: a message worded otherwise goes on to the general case below. The anchors keep a
    // path whole even when " to disk" occurs inside it.
    if (write.hasMatch()) {
        const QString path = write.captured(1);
        const QString where = inGame(path, gameDir);
        QString headline = QStringLiteral("The update could not write in the game folder.");
        // inGame() has three outcomes. The game folder itself keeps the general headline. A path
        // that comes back unchanged lies elsewhere, or the game folder is unknown, and is named in
        // full. A shortened one, such as "data/a.bin", is said to be in the game folder.
        if (where != QLatin1String("the game folder"))
            headline = where == path ? QStringLiteral("The update could not write %1.").arg(path)
                                     : QStringLiteral("The update could not write %1 in the game folder.").arg(where);
        m_parts << Part{headline, {}, failure.hint(window)};
        QString word = error.cause();
        // The cause repeats the path before the system's word: "/games/q/a.bin: No space left on
        // device" is cut to "No space left on device". The 2 is the length of the colon and the
        // space.
        if (word.startsWith(path + QStringLiteral(": ")))
            word = word.mid(path.size() + 2);
        m_details = withGameFolder(word.isEmpty() ? number : number + QStringLiteral(": ") + word, gameDir);
        return;
    }

    // Anything else in the engine's own words, the details adding what the
    // headline leaves out.
    const QString headline = failure.headline();
    m_parts << Part{headline, {}, failure.hint(window)};
    QStringList details{number};
    if (!error.message().isEmpty() && !headline.contains(error.message()))
        details << error.message();
    m_details = details.join(QStringLiteral(": "));
}

PlayerFailureText PlayerFailureText::folderBeyondRights(const QString& available, const QString& gameDir,
                                                        const QString& cause, bool readOnly)
{
    // Begins with the private constructor that leaves everything empty, since there is no
    // OsmeroError to sort.
    PlayerFailureText text;
    const QString update = available.isEmpty()
                               ? QStringLiteral("An update of the game is available, but it can not be installed: ")
                               : QStringLiteral("Version %1 of the game is available, but it can not be installed: ")
                                     .arg(available);
    if (readOnly) {
        text.m_parts << Part{update + QStringLiteral("the game folder is on a disk mounted read-only."),
                             {},
                             QStringLiteral("Mount that disk read-write, or move the game to a disk that is, ")
                                 + kStartAgain};
    } else {
        text.m_parts << Part{update + QStringLiteral("not even an administrator may write in the game folder."),
                             {},
                             QStringLiteral("Ask whoever manages this computer to make the game folder writable, ")
                                 + kStartAgain};
    }
    // The number is that of WriteError, the error a run in this folder would be about. The cause
    // is filled in after the number, so a "%1" inside it is not mistaken for the marker.
    text.m_details = withGameFolder(QStringLiteral("Error %1: %2").arg(int(OsmeroError::WriteError)).arg(cause),
                                    gameDir);
    return text;
}

PlayerFailureText PlayerFailureText::newerThanServer(const osmero::OsmeroError& error, const QString& installed,
                                                     const QString& newest, const QUrl& center)
{
    PlayerFailureText text;
    text.m_parts << Part{QStringLiteral("Your game is newer than what its update server offers."),
                         {},
                         QStringLiteral("You can play it as it is. If the server still offers only older versions "
                                        "later, tell the game's publisher.")};
    text.m_details = QStringLiteral("version %1 installed, the server's newest is %2 (%3)")
                         .arg(installed, newest, osmero::NetworkAccessManager::loggableUrl(center));
    // A run that failed has its number; one that left the game as it is
    // has none.
    if (error != OsmeroError::NoError)
        text.m_details = QStringLiteral("Error %1: ").arg(int(error)) + text.m_details;
    return text;
}

void PlayerFailureText::addStoppedAt(const QString& installed, const QString& next)
{
    // Appended to the parts that are there, so it has to be called after them to be read last.
    // With no advice of its own it shows as a single line, and m_details stays unchanged.
    m_parts << Part{QStringLiteral("The game is at version %1: its update to version %2 did not complete.")
                        .arg(installed, next),
                    {},
                    QString()};
}

QString PlayerFailureText::html() const
{
    QStringList blocks;
    for (const Part& part : m_parts) {
        // Each string is escaped before the breaks are put between them. Escaping the joined text
        // would show the breaks as text, and not escaping would let an angle bracket in a file
        // name act as markup.
        QStringList lines{part.headline.toHtmlEscaped()};
        for (const QString& line : part.lines)
            lines << line.toHtmlEscaped();
        if (!part.advice.isEmpty())
            lines << part.advice.toHtmlEscaped();
        // An empty advice was left out above, so a part does not end in a stray break.
        blocks << lines.join(QStringLiteral("<br />"));
    }
    return blocks.join(QStringLiteral("<br /><br />"));
}

// Works in two passes: the refusals are first sorted into a list for each rule, then each list
// that is not empty becomes one part, in a fixed order whatever order the refusals came in. The
// details are left to the caller.
void PlayerFailureText::refused(const QVariantList& refusals, const QString& gameDir, const QString& hint)
{
    QList<QPair<QString, QString>> links;
    QList<QPair<QString, QString>> folders;
    QStringList occupied;
    QList<QPair<QString, QString>> blocking;
    QList<QPair<QString, QString>> names;
    // Cleared by the first access refusal with another cause than a read-only disk. Without any
    // access refusal it stays true, but then the folders' part, its only reader, is skipped.
    bool allReadOnly = true;
    for (const QVariant& value : refusals) {
        const QVariantMap refusal = value.toMap();
        const QString rule = refusal.value(QStringLiteral("rule")).toString();
        const QString path = refusal.value(QStringLiteral("path")).toString();
        if (rule == QLatin1String("link")) {
            const QString target = refusal.value(QStringLiteral("target")).toString();
            // A link whose target is not given is listed by its path alone.
            links << qMakePair(inGame(path, gameDir),
                               target.isEmpty() ? QString() : QStringLiteral(" (to %1)").arg(target));
        } else if (rule == QLatin1String("access")) {
            const QString cause = refusal.value(QStringLiteral("cause")).toString();
            allReadOnly = allReadOnly && isReadOnly(cause);
            folders << qMakePair(inGame(path, gameDir), QStringLiteral(" (%1)").arg(cause));
        } else if (rule == QLatin1String("occupied")) {
            QStringList left;
            // The line opens with the folder, so its entries are shown relative to it: for the
            // game in "/g", the folder "/g/data" with "/g/data/x.txt" left in it reads "data:
            // x.txt".
            for (const QString& entry : refusal.value(QStringLiteral("left")).toStringList())
                left << (entry.startsWith(path + QLatin1Char('/')) ? entry.mid(path.size() + 1) : entry);
            QString line = QStringLiteral("%1: %2").arg(inGame(path, gameDir),
                                                        left.mid(0, NamedPaths).join(QStringLiteral(", ")));
            // These lines are complete and do not go through grouped(), so the limit is applied
            // here to the entries of one folder.
            if (left.size() > NamedPaths)
                line += QStringLiteral(" and %1 more").arg(left.size() - NamedPaths);
            occupied << line;
        } else if (rule == QLatin1String("blocking")) {
            blocking << qMakePair(inGame(path, gameDir), QString());
        } else {
            // Takes every rule not named above, an empty or unknown one too. The path is shown as
            // the refusal gives it, without inGame().
            names << qMakePair(path, QString());
        }
    }
    const QString stopped = QStringLiteral("The update can not go on: ");
    if (!links.isEmpty()) {
        // Counts all the links, also those beyond the ones that grouped() names.
        const int n = links.size();
        m_parts << Part{stopped
                            + counted(n, QStringLiteral("a symbolic link in the game folder leads outside it:"),
                                      QStringLiteral("%1 symbolic links in the game folder lead outside it:")),
                        grouped(links),
                        (n == 1 ? QStringLiteral("Move what it points to back into the game folder, or remove the "
                                                 "link, ")
                                : QStringLiteral("Move what they point to back into the game folder, or remove the "
                                                 "links, "))
                            + kStartAgain};
    }
    // The only part that uses the engine's hint, and only when at least one folder is closed for
    // another reason than a read-only disk. One read-only folder and one closed by its rights
    // therefore get the advice about rights.
    if (!folders.isEmpty()) {
        const int n = folders.size();
        m_parts << Part{stopped
                            + counted(n, QStringLiteral("it may not write in this folder of the game:"),
                                      QStringLiteral("it may not write in these %1 folders of the game:")),
                        grouped(folders),
                        folderAdvice(n, allReadOnly, hint)};
    }
    if (!occupied.isEmpty()) {
        // The headline counts all the folders, while the lines under it show the first 20.
        const int n = occupied.size();
        m_parts << Part{stopped
                            + counted(n,
                                      QStringLiteral("a file of the update takes the place of a folder that holds "
                                                     "files it may not remove:"),
                                      QStringLiteral("files of the update take the place of %1 folders that hold "
                                                     "files it may not remove:")),
                        occupied.mid(0, NamedPaths),
                        (n == 1 ? QStringLiteral("Move those files out of the folder, ")
                                : QStringLiteral("Move those files out of the folders, "))
                            + kStartAgain};
    }
    if (!blocking.isEmpty()) {
        const int n = blocking.size();
        m_parts << Part{stopped
                            + counted(n, QStringLiteral("a file that is not the game's stands where the new version "
                                                        "has a folder:"),
                                      QStringLiteral("%1 files that are not the game's stand where the new version "
                                                     "has folders:")),
                        grouped(blocking),
                        (n == 1 ? QStringLiteral("Move that file out of the game folder, ")
                                : QStringLiteral("Move those files out of the game folder, "))
                            + kStartAgain};
    }
    // The names come with the update and nothing the player moves would change them, so the advice
    // is to wait.
    if (!names.isEmpty()) {
        m_parts << Part{stopped
                            + counted(names.size(), QStringLiteral("it names a file the game folder may not hold:"),
                                      QStringLiteral("it names %1 files the game folder may not hold:")),
                        grouped(names), kTryLater};
    }
}

QString PlayerFailureText::inGame(const QString& path, const QString& gameDir)
{
    if (gameDir.isEmpty())
        return path;
    // The constructor compares the result with these very words to choose its headline, so both
    // places must change together.
    if (path == gameDir)
        return QStringLiteral("the game folder");
    // The closing slash keeps neighbours out: for "/games/q", a file in "/games/q2" does not
    // match, while "/games/q/data/a.bin" becomes "data/a.bin". A folder that ends in a slash
    // already, such as "/", gets no second one.
    const QString inside = gameDir.endsWith(QLatin1Char('/')) ? gameDir : gameDir + QLatin1Char('/');
    return path.startsWith(inside) ? path.mid(inside.size()) : path;
}

} // namespace updater
} // namespace bvo
