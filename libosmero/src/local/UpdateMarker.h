#pragma once

#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QString>

namespace bvo {
namespace osmero {

class Project;

// The update-in-progress marker: the file in the game's system directory
// that says an update of the game began and has not completed. It holds
// the version the game had when that update began (nothing for an
// install) and, after a zero byte, lines of "key=value": "target=" with
// the version the update was bringing, "earlier=1" when the run took up
// what an earlier build left for the folder in the cache (LegacyRunFiles),
// which stays there until a save of the project holds it. A reader of the
// first version stops at the zero byte. Markers of earlier builds: one
// written before the target was recorded holds the first version alone;
// one of a build that kept a run's journal in its user's cache names that
// journal with "run="; those in the per-user cache, of a build that kept
// them by folder, name that folder with "folder=".
class UpdateMarker
{
public:
    // Far above any marker written.
    static constexpr qint64 MaxSize = 1 << 20;

    UpdateMarker() = default;
    UpdateMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target, bool takesEarlier = false);

    // The marker at `path` (the game's, or an earlier build's in the
    // cache), read as the project's own files are (ProjectFileReader); one
    // that does not exist when there is none or it may not be read.
    static UpdateMarker read(const Project& project, const QString& path);
    // The marker that holds `content`, as read.
    static UpdateMarker fromContent(const QByteArray& content);

    bool exists() const { return m_exists; }
    // An install was cut short: the marker names no version the project had.
    bool isInstall() const { return m_exists && m_baseText.isEmpty(); }
    // The version the project had when the update began; invalid for an
    // install, or when the marker's text is no version.
    bvo::VersionNumber base() const { return bvo::VersionNumber(QString::fromLatin1(m_baseText)); }
    // The version the update was bringing; null when the marker does not say.
    bvo::VersionNumber target() const { return m_target; }
    // The identity of an earlier build's run that kept its journal in its
    // user's cache; empty when the marker does not say, or says something
    // that can not name a directory.
    QByteArray run() const { return m_run; }
    // The game folder an earlier build's marker was for; empty when it does
    // not say.
    QString folder() const { return m_folder; }
    // The run took up an earlier build's record of its folder.
    bool takesEarlier() const { return m_takesEarlier; }

    // What this build writes: the versions, and whether the run took up an
    // earlier build's record.
    QByteArray content() const;

private:
    bool m_exists = false;
    QByteArray m_baseText;
    bvo::VersionNumber m_target;
    QByteArray m_run;
    QString m_folder;
    bool m_takesEarlier = false;
};

} // namespace osmero
} // namespace bvo
