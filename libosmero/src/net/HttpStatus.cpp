/*
 * Maps an HTTP status to a Qt network error, names such an error, and tells from Content-Encoding
 * whether a body was transformed, keeping no state between calls.
 */
#include "net/HttpStatus.h"

#include <QMetaEnum>

namespace bvo {
namespace osmero {

QNetworkReply::NetworkError HttpStatus::errorOf(int status)
{
    switch (status) {
    case 401: return QNetworkReply::AuthenticationRequiredError;
    case 403: return QNetworkReply::ContentAccessDenied;
    case 404: return QNetworkReply::ContentNotFoundError;
    case 405: return QNetworkReply::ContentOperationNotPermittedError;
    case 409: return QNetworkReply::ContentConflictError;
    case 410: return QNetworkReply::ContentGoneError;
    case 500: return QNetworkReply::InternalServerError;
    case 501: return QNetworkReply::OperationNotImplementedError;
    case 503: return QNetworkReply::ServiceUnavailableError;
    default: break;
    }
    // Only codes without a case of their own get here: 416 gives UnknownContentError, 502 the
    // server error below.
    if (status >= 400 && status < 500)
        return QNetworkReply::UnknownContentError;
    if (status >= 500 && status < 600)
        return QNetworkReply::UnknownServerError;
    // Even 204 or 304 ends here, so the result is never NoError.
    return QNetworkReply::ProtocolFailure;
}

QString HttpStatus::errorName(QNetworkReply::NetworkError code)
{
    // A value without an enumerator yields a null key and so a null string.
    return QString::fromLatin1(QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(code));
}

bool HttpStatus::isEncoded(const QNetworkReply* reply)
{
    // A missing header reads as empty, which counts as not encoded.
    const QByteArray encoding = reply->rawHeader("Content-Encoding").trimmed().toLower();
    return !encoding.isEmpty() && encoding != "identity";
}

} // namespace osmero
} // namespace bvo
