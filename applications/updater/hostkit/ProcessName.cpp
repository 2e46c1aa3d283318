#include <bvo/updater/Updater.h>

#include <vornik/Logger.h>

#include <sys/prctl.h>

namespace bvo {
namespace updater {

void setProcessTitle(const QString& title)
{
    // The kernel keeps 15 bytes and a terminating zero.
    const QByteArray name = title.toLocal8Bit().left(15);
    if (prctl(PR_SET_NAME, name.constData(), 0, 0, 0) != 0)
        BV_LOG(4, QStringLiteral("Could not set the process name"));
}

} // namespace updater
} // namespace bvo
