#include "ServiceSecret.h"

#include "messaging/OsmeroMSHandshake.h"

#include <QDeadlineTimer>

#include <poll.h>
#include <unistd.h>

namespace bvo {
namespace osmero {

QByteArray ServiceSecret::readFromStandardInput(int timeoutMs)
{
    const int hexSize = OsmeroMSHandshake::SecretSize * 2;
    QDeadlineTimer deadline(timeoutMs);
    QByteArray text;
    // One byte at a time: nothing after the line is taken from the input.
    while (text.size() <= hexSize) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, int(deadline.remainingTime())) <= 0)
            return QByteArray();
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1 || c == '\n')
            break;
        text += c;
    }
    const QByteArray secret = QByteArray::fromHex(text);
    if (text.size() != hexSize || secret.size() != OsmeroMSHandshake::SecretSize || secret.toHex() != text.toLower())
        return QByteArray();
    return secret;
}

} // namespace osmero
} // namespace bvo
