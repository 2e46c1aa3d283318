#include "local/UpdateMarker.h"

#include <vornik/Filesystem.h>

#include <QFileInfo>

namespace bvo {
namespace osmero {

namespace {

const QByteArray TargetKey = QByteArrayLiteral("target=");
const QByteArray FolderKey = QByteArrayLiteral("folder=");

} // namespace

UpdateMarker::UpdateMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target, const QString& folder)
    : m_exists(true), m_baseText(base.toString().toLatin1()), m_target(target), m_folder(folder)
{
}

UpdateMarker UpdateMarker::read(const QString& path)
{
    UpdateMarker marker;
    QByteArray content;
    if (!QFileInfo(path).isFile() || !bvo::Filesystem::readContent(path, content))
        return marker;
    marker.m_exists = true;
    const int end = content.indexOf('\0');
    marker.m_baseText = (end < 0 ? content : content.left(end)).trimmed();
    if (end < 0)
        return marker;
    for (const QByteArray& field : content.mid(end + 1).split('\n')) {
        if (field.startsWith(TargetKey))
            marker.m_target = bvo::VersionNumber(QString::fromLatin1(field.mid(TargetKey.size())));
        else if (field.startsWith(FolderKey))
            marker.m_folder = QString::fromUtf8(field.mid(FolderKey.size()));
    }
    return marker;
}

QByteArray UpdateMarker::content() const
{
    QList<QByteArray> fields;
    if (m_target.isValid())
        fields << TargetKey + m_target.toString().toLatin1();
    // A folder's path may hold a line feed; its marker then names none.
    if (!m_folder.isEmpty() && !m_folder.contains(QLatin1Char('\n')))
        fields << FolderKey + m_folder.toUtf8();
    return fields.isEmpty() ? m_baseText : m_baseText + '\0' + fields.join('\n');
}

} // namespace osmero
} // namespace bvo
