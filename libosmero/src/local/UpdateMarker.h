#pragma once

#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QString>

namespace bvo {
namespace osmero {

// The update-in-progress marker: the file in the game's system directory
// that says an update of the game began and has not completed. It holds
// the version the game had when that update began (nothing for an
// install) and, after a zero byte, lines of "key=value": "target=" with
// the version the update was bringing, "run=" with the identity of that
// run (the name of its journal in a user's cache, when the run could not
// keep it in the game), "home=" with the identity of the folder the run
// was updating, so that a copy of the folder knows the run's journal in
// the cache is another's, "earlier=1" when the run took up what an earlier
// build left for the folder in the cache (LegacyRunFiles), which stays
// there until a save of the project holds it. A reader of the first
// version stops at the zero byte. Markers of earlier builds lie in the per-user cache: one written
// before the target was recorded holds the first version alone, and one
// of a build that kept them by folder names that folder with "folder=".
class UpdateMarker
{
public:
    // Far above any marker written.
    static constexpr qint64 MaxSize = 1 << 20;

    UpdateMarker() = default;
    UpdateMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target, const QByteArray& run,
                 bool takesEarlier = false, const QByteArray& home = QByteArray());

    // The marker at `path`; one that does not exist when there is no
    // regular file there (a link at its name is not followed) or it cannot
    // be read.
    static UpdateMarker read(const QString& path);
    // The marker that holds `content`, as read.
    static UpdateMarker fromContent(const QByteArray& content);
    // A new run's identity: 32 hexadecimal digits no other run has.
    static QByteArray newRun();
    // The identity of the game folder at `path` (its device and inode):
    // the folder's own wherever it is renamed, another for a copy of it;
    // empty when it can not be read.
    static QByteArray folderIdentity(const QString& path);

    bool exists() const { return m_exists; }
    // An install was cut short: the marker names no version the project had.
    bool isInstall() const { return m_exists && m_baseText.isEmpty(); }
    // The version the project had when the update began; invalid for an
    // install, or when the marker's text is no version.
    bvo::VersionNumber base() const { return bvo::VersionNumber(QString::fromLatin1(m_baseText)); }
    // The version the update was bringing; null when the marker does not say.
    bvo::VersionNumber target() const { return m_target; }
    // The run's identity; empty when the marker does not say, or says
    // something that can not name a directory.
    QByteArray run() const { return m_run; }
    // The game folder an earlier build's marker was for; empty when it does
    // not say.
    QString folder() const { return m_folder; }
    // The run took up an earlier build's record of its folder.
    bool takesEarlier() const { return m_takesEarlier; }
    // The identity of the folder whose run wrote the marker
    // (folderIdentity()); empty when the marker does not say.
    QByteArray home() const { return m_home; }

    QByteArray content() const;

private:
    bool m_exists = false;
    QByteArray m_baseText;
    bvo::VersionNumber m_target;
    QByteArray m_run;
    QString m_folder;
    bool m_takesEarlier = false;
    QByteArray m_home;
};

} // namespace osmero
} // namespace bvo
