#include "local/UpdateMarker.h"

#include <vornik/Filesystem.h>

#include <QFileInfo>

namespace bvo {
namespace osmero {

namespace {

const QByteArray TargetKey = QByteArrayLiteral("target=");

} // namespace

UpdateMarker::UpdateMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target)
    : m_exists(true), m_baseText(base.toString().toLatin1()), m_target(target)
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
    }
    return marker;
}

QByteArray UpdateMarker::content() const
{
    QByteArray content = m_baseText;
    if (m_target.isValid())
        content += '\0' + TargetKey + m_target.toString().toLatin1();
    return content;
}

} // namespace osmero
} // namespace bvo
