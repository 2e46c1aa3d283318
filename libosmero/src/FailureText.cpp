#include <bvo/osmero/FailureText.h>

#include <bvo/osmero/NetworkAccessManager.h>

#include <vornik/DataSize.h>

#include <QNetworkReply>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <utility>

namespace bvo {
namespace osmero {

namespace {

// Whether `text` holds the system's word for one of `errors`: the C
// library's, which may be translated, or the English one Qt reports.
bool mentions(const QString& text, std::initializer_list<std::pair<int, const char*>> errors)
{
    for (const auto& error : errors) {
        if (text.contains(QLatin1String(error.second))
            || text.contains(QString::fromLocal8Bit(std::strerror(error.first))))
            return true;
    }
    return false;
}

// What to do about a download the center sent damaged.
QString damagedHint(const FailureText::Host& host)
{
    if (host.player)
        return QStringLiteral("Try again later. If it goes on, the game's publisher must publish the update again.");
    return QStringLiteral("The center's files are damaged or were changed after publishing: publish again, or look "
                          "at a cache or proxy in between.");
}

// How the update process words a failed step: the step's own description
// follows, in the engine's terms.
const QLatin1String kFailedStep("Operation Failed :");

} // namespace

FailureText::FailureText(const OsmeroError& error, bool centerRead) : m_error(error), m_centerRead(centerRead)
{
}

QString FailureText::summary() const
{
    QStringList parts{QStringLiteral("Error %1").arg(int(m_error))};
    if (!m_error.message().isEmpty())
        parts << m_error.message();
    const QString why = cause();
    if (!why.isEmpty())
        parts << why;
    return parts.join(QStringLiteral(": "));
}

bool FailureText::damagedDownload(QString* file, QString* reason) const
{
    const QString named = m_error.get(OsmeroError::DamagedFileValue).toString();
    if (named.isEmpty())
        return false;
    if (file)
        *file = named;
    if (reason)
        *reason = m_error.cause();
    return true;
}

QString FailureText::headline() const
{
    QString file;
    QString reason;
    if (damagedDownload(&file, &reason))
        return reason.isEmpty() ? QStringLiteral("The downloaded %1 is damaged").arg(file)
                                : QStringLiteral("The downloaded %1 is damaged: %2").arg(file, reason);
    const QString why = cause();
    if (m_error.message().startsWith(kFailedStep))
        return why.isEmpty() ? QStringLiteral("A step of the update failed") : why;
    QStringList parts;
    if (!m_error.message().isEmpty())
        parts << m_error.message();
    if (!why.isEmpty())
        parts << why;
    return parts.isEmpty() ? summary() : parts.join(QStringLiteral(": "));
}

QString FailureText::cause() const
{
    QString cause = m_error.cause();
    const QVariant required = m_error.get(OsmeroError::RequiredSpaceValue);
    if (cause.isEmpty() && required.isValid())
        cause = QStringLiteral("needs %1 free").arg(DataSize::fromBytes(required.toULongLong()).toUserFriendlyString(0));
    // A damaged download that the message does not name is named here,
    // before the check it failed.
    const QString damaged = m_error.get(OsmeroError::DamagedFileValue).toString();
    if (!damaged.isEmpty() && !m_error.message().contains(damaged))
        cause = cause.isEmpty() ? damaged : QStringLiteral("%1: %2").arg(damaged, cause);
    if (m_error.message().contains(cause))
        return QString();
    return cause;
}

QString FailureText::hint(const Host& host) const
{
    const QString known = m_error.get(OsmeroError::HintValue).toString();
    if (!known.isEmpty())
        return known;
    const QVariant network = m_error.get(OsmeroError::NetworkErrorValue);
    const int code = network.isValid() ? network.toInt() : -1;
    if (code == QNetworkReply::SslHandshakeFailedError)
        return QStringLiteral("The center's certificate must be valid, for the host of %1, and signed by an "
                              "authority in the system's certificate store: a private authority belongs there "
                              "(update-ca-certificates).")
            .arg(host.center);
    // Past the state document, what fails so is a pack's range request.
    if (m_centerRead && code == QNetworkReply::OperationNotImplementedError)
        return QStringLiteral("The server does not answer HTTP range requests; %1 needs one that does.")
            .arg(host.program);
    // A center that takes the connection and never answers is as good as
    // down; the cause tells how long it was waited for.
    if (code == QNetworkReply::ConnectionRefusedError || code == QNetworkReply::HostNotFoundError
        || code == QNetworkReply::TimeoutError || (!m_centerRead && code == QNetworkReply::ContentNotFoundError))
        return QStringLiteral("Is the update center running, and is %1 its URL?").arg(host.center);
    // A 5xx answer says that what answered could not serve the request,
    // not that the URL is wrong: a balancer or reverse proxy whose back-end
    // is down, or a proxy on the way that can not reach the server.
    if (code >= QNetworkReply::InternalServerError && code <= QNetworkReply::UnknownServerError)
        return m_error.get(OsmeroError::ProxyValue).isValid()
                   ? QStringLiteral("The proxy or the server behind it may be down or overloaded: try again later.")
                   : QStringLiteral("The server may be down or overloaded: try again later.");
    // A document or pack of the center that arrived damaged came from a
    // center.
    if (m_error.get(OsmeroError::DamagedFileValue).isValid())
        return damagedHint(host);
    if (!m_centerRead && m_error == OsmeroError::InvalidRemoteData)
        return QStringLiteral("%1 is not the URL of an update center.").arg(host.center);
    const QString said = m_error.message() + QLatin1Char('\n') + m_error.cause();
    if (m_error == OsmeroError::NotEnoughDiskSpace
        || mentions(said, {{ENOSPC, "No space left on device"}, {EDQUOT, "Disk quota exceeded"}}))
        return QStringLiteral("Free some disk space and run %1 again.").arg(host.program);
    // No user may write there: another user would not help.
    if (mentions(said, {{EROFS, "Read-only file system"}}))
        return QStringLiteral("That file system is mounted read-only: mount it read-write, or move the game to a "
                              "disk that is, and run %1 again.")
            .arg(host.program);
    if (mentions(said, {{EACCES, "Permission denied"}, {EPERM, "Operation not permitted"}}))
        return QStringLiteral("Run %1 as a user who may write there.").arg(host.program);
    return QString();
}

QString FailureText::line(const Host& host) const
{
    return withHint(summary(), host);
}

QString FailureText::withHint(const QString& text, const Host& host) const
{
    const QString hint = this->hint(host);
    return hint.isEmpty() ? text : text + QStringLiteral(". ") + hint;
}

QString FailureText::unofferedVersion(const QUrl& center, const QString& installed)
{
    return QStringLiteral("The update center %1 offers neither version %2 nor a later one")
        .arg(NetworkAccessManager::loggableUrl(center), installed);
}

QString FailureText::olderCenter(const QUrl& center, const QString& installed, const QString& newest)
{
    return unofferedVersion(center, installed) + QStringLiteral(": its newest final version is %1").arg(newest);
}

} // namespace osmero
} // namespace bvo
