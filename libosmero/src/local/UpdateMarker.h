#pragma once

#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QString>

namespace bvo {
namespace osmero {

// The update-in-progress marker: the file that says an update of the
// project began and has not completed. It holds the version the project
// had when that update began (nothing for an install) and, after a zero
// byte, lines of "key=value": "target=" with the version the update was
// bringing, "folder=" with the game folder it was updating. A reader of
// the first version stops at the zero byte; a marker written before the
// target was recorded holds the first version alone, and one written
// before the folder was recorded names none.
class UpdateMarker
{
public:
    UpdateMarker() = default;
    UpdateMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target, const QString& folder);

    // The marker at `path`; one that does not exist when there is no file
    // there or it cannot be read.
    static UpdateMarker read(const QString& path);

    bool exists() const { return m_exists; }
    // An install was cut short: the marker names no version the project had.
    bool isInstall() const { return m_exists && m_baseText.isEmpty(); }
    // The version the project had when the update began; invalid for an
    // install, or when the marker's text is no version.
    bvo::VersionNumber base() const { return bvo::VersionNumber(QString::fromLatin1(m_baseText)); }
    // The version the update was bringing; null when the marker does not say.
    bvo::VersionNumber target() const { return m_target; }
    // The game folder the update was for; empty when the marker does not say.
    QString folder() const { return m_folder; }

    QByteArray content() const;

private:
    bool m_exists = false;
    QByteArray m_baseText;
    bvo::VersionNumber m_target;
    QString m_folder;
};

} // namespace osmero
} // namespace bvo
