// osmero-service: carries out the engine's elevated operations. Started by
// the engine with "--port=" and the port of its local server, the folders
// and entries it may act in (ServiceCommandLine: each taken as it stands, a
// link at its place not followed, a folder the run opened only while it is
// that one), and the secret of this start on standard input.

#include "ServiceSecret.h"
#include "UpdateServiceProcess.h"
#include "service/ServiceCommandLine.h"

#include <vornik/CoreApplication.h>
#include <vornik/Logger.h>
#include <vornik/SimpleCommandLineParser.h>

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace {
// The engine writes the secret right after starting the service.
const int SecretTimeout = 5000; // ms
} // namespace

int main(int argc, char** argv)
{
    bvo::CoreApplication application(argc, argv);
    const bvo::SimpleCommandLineParser parser(application.arguments());
    const quint16 port = quint16(parser.value(QStringLiteral("port"), QLatin1Char('p'), 0).toUInt());
    if (port == 0)
        return 1;

    const QByteArray secret = bvo::osmero::ServiceSecret::readFromStandardInput(SecretTimeout);
    if (secret.isEmpty()) {
        BV_LOG(5, QStringLiteral("No valid secret on standard input"));
        return 1;
    }
    // Files the service creates are never writable by group or others.
    umask(022);

    bvo::osmero::UpdateServiceProcess process(secret, bvo::osmero::ServiceCommandLine::folders(parser));
    QMetaObject::invokeMethod(&process, "connectToServer", Qt::QueuedConnection, Q_ARG(quint16, port));
    const int code = application.exec();
    BV_LOG(0, QStringLiteral("Exiting service"));
    // Operations still running are abandoned, not waited for: their workers
    // would report to a process object that no longer exists. Files are
    // replaced through temporary files, so none is left half-written.
    std::fflush(nullptr);
    std::_Exit(code);
}
