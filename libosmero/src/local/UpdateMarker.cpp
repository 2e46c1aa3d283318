#include "local/UpdateMarker.h"

#include <vornik/ConfinedFilesystem.h>

#include <QFile>
#include <QUuid>

#include <sys/stat.h>

namespace bvo {
namespace osmero {

namespace {

const QByteArray TargetKey = QByteArrayLiteral("target=");
const QByteArray RunKey = QByteArrayLiteral("run=");
const QByteArray FolderKey = QByteArrayLiteral("folder=");
const QByteArray EarlierField = QByteArrayLiteral("earlier=1");
const QByteArray HomeKey = QByteArrayLiteral("home=");

// A folder's identity: a device and an inode number, in decimal.
bool isHome(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 64 || text.count('-') != 1)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || c == '-'))
            return false;
    }
    return true;
}

// A run's identity names a directory of the cache: hexadecimal digits only.
bool isRun(const QByteArray& text)
{
    if (text.isEmpty() || text.size() > 64)
        return false;
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    return true;
}

} // namespace

UpdateMarker::UpdateMarker(const bvo::VersionNumber& base, const bvo::VersionNumber& target, const QByteArray& run,
                           bool takesEarlier, const QByteArray& home)
    : m_exists(true),
      m_baseText(base.toString().toLatin1()),
      m_target(target),
      m_run(isRun(run) ? run : QByteArray()),
      m_takesEarlier(takesEarlier),
      m_home(isHome(home) ? home : QByteArray())
{
}

UpdateMarker UpdateMarker::read(const QString& path)
{
    QByteArray content;
    // Never what a link at its name leads to: in a game, another user may
    // have put it there; nor a FIFO to wait on.
    if (!bvo::ConfinedFilesystem().read(path, MaxSize, &content))
        return UpdateMarker();
    return fromContent(content);
}

UpdateMarker UpdateMarker::fromContent(const QByteArray& content)
{
    UpdateMarker marker;
    marker.m_exists = true;
    const int end = content.indexOf('\0');
    marker.m_baseText = (end < 0 ? content : content.left(end)).trimmed();
    if (end < 0)
        return marker;
    for (const QByteArray& field : content.mid(end + 1).split('\n')) {
        if (field.startsWith(TargetKey))
            marker.m_target = bvo::VersionNumber(QString::fromLatin1(field.mid(TargetKey.size())));
        else if (field.startsWith(RunKey) && isRun(field.mid(RunKey.size())))
            marker.m_run = field.mid(RunKey.size());
        else if (field.startsWith(FolderKey))
            marker.m_folder = QString::fromUtf8(field.mid(FolderKey.size()));
        else if (field == EarlierField)
            marker.m_takesEarlier = true;
        else if (field.startsWith(HomeKey) && isHome(field.mid(HomeKey.size())))
            marker.m_home = field.mid(HomeKey.size());
    }
    return marker;
}

QByteArray UpdateMarker::newRun()
{
    return QUuid::createUuid().toRfc4122().toHex();
}

QByteArray UpdateMarker::folderIdentity(const QString& path)
{
    struct stat st;
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QByteArray();
    return QByteArray::number(quint64(st.st_dev)) + '-' + QByteArray::number(quint64(st.st_ino));
}

QByteArray UpdateMarker::content() const
{
    QList<QByteArray> fields;
    if (m_target.isValid())
        fields << TargetKey + m_target.toString().toLatin1();
    if (!m_run.isEmpty())
        fields << RunKey + m_run;
    if (m_takesEarlier)
        fields << EarlierField;
    if (!m_home.isEmpty())
        fields << HomeKey + m_home;
    return fields.isEmpty() ? m_baseText : m_baseText + '\0' + fields.join('\n');
}

} // namespace osmero
} // namespace bvo
