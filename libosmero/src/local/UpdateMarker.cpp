/*
 * Turns an update marker into bytes and back: fromContent() cuts the content at the first zero
 * byte into the base version's text and lines of fields, and content() joins them again. The run
 * and folder fields are parsed but not written back, so a marker that is read and written again
 * loses them.
 */
#include "local/UpdateMarker.h"

#include "local/ProjectFileReader.h"

namespace bvo {
namespace osmero {

namespace {

const QByteArray TargetKey = QByteArrayLiteral("target=");
const QByteArray RunKey = QByteArrayLiteral("run=");
const QByteArray FolderKey = QByteArrayLiteral("folder=");
const QByteArray EarlierField = QByteArrayLiteral("earlier=1");

// A run's identity names a directory of the cache: hexadecimal digits only.
bool isRun(const QByteArray& text)
{
    // Capital digits fail below too: "a1f0" passes, "A1F0" does not.
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

UpdateMarker::UpdateMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target, bool takesEarlier)
    : m_exists(true),
      m_baseText(base.toString().toLatin1()),
      m_target(target),
      m_takesEarlier(takesEarlier)
{
}

UpdateMarker UpdateMarker::read(const Project& project, const QString& path)
{
    QByteArray content;
    ProjectFileReader reader(project, ProjectFileReader::Record);
    // A file that may not be read gives the same marker as a missing one; the reader's refusal is
    // dropped here.
    if (path.isEmpty() || !reader.read(path, &content))
        return UpdateMarker();
    return fromContent(content);
}

UpdateMarker UpdateMarker::fromContent(const QByteArray& content)
{
    UpdateMarker marker;
    marker.m_exists = true;
    // Content "1.2", a zero byte, then "target=1.3" gives base 1.2 and target 1.3. Without a zero
    // byte the whole content is the base text.
    const int end = content.indexOf('\0');
    marker.m_baseText = (end < 0 ? content : content.left(end)).trimmed();
    if (end < 0)
        return marker;
    // Lines with an unknown key are skipped, and of a repeated key the last accepted one counts.
    for (const QByteArray& field : content.mid(end + 1).split('\n')) {
        if (field.startsWith(TargetKey))
            marker.m_target = bvo::VersionNumber(QString::fromLatin1(field.mid(TargetKey.size())));
        else if (field.startsWith(RunKey) && isRun(field.mid(RunKey.size())))
            marker.m_run = field.mid(RunKey.size());
        else if (field.startsWith(FolderKey))
            marker.m_folder = QString::fromUtf8(field.mid(FolderKey.size()));
        else if (field == EarlierField)
            marker.m_takesEarlier = true;
    }
    return marker;
}

QByteArray UpdateMarker::content() const
{
    QList<QByteArray> fields;
    if (m_target.isValid())
        fields << TargetKey + m_target.toString().toLatin1();
    if (m_takesEarlier)
        fields << EarlierField;
    return fields.isEmpty() ? m_baseText : m_baseText + '\0' + fields.join('\n');
}

} // namespace osmero
} // namespace bvo
