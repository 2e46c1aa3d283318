#pragma once

#include <QNetworkReply>

namespace bvo {
namespace osmero {

// What an HTTP status that is not the expected answer means to a caller
// of QNetworkReply.
class HttpStatus
{
public:
    // The error Qt gives an HTTP error status; anything else that is not
    // the expected answer is a protocol failure.
    static QNetworkReply::NetworkError errorOf(int status);
    // The enumerator's name, for log lines.
    static QString errorName(QNetworkReply::NetworkError code);
    // The answer's body is not the resource's bytes as they are.
    static bool isEncoded(const QNetworkReply* reply);
};

} // namespace osmero
} // namespace bvo
