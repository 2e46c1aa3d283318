/*
 * Runs varnishd in front of a local backend by handing ServerProcess a program, a timeout and
 * callbacks. start() leads to prepare(), which writes a VCL naming the backend, makes the working
 * directory and fills in the arguments for the port it is given. The second callback recognises a
 * port that was already taken from varnishd's output. The URLs are built from the port
 * ServerProcess holds, so they are of use only after start() has succeeded.
 */
#include "VarnishServer.h"

#include <QDir>
#include <QFile>

namespace {

const char* const kVarnishd = "/usr/sbin/varnishd";
// varnishd compiles its VCL with the C compiler before it listens: slow on
// a busy machine.
const int kListenTimeoutMs = 30000;

} // namespace

// The first callback captures this, which stays right because the class cannot be copied. It reads
// m_backendPort, initialised after m_server, so it must not run before the constructor is done.
VarnishServer::VarnishServer(quint16 backendPort)
    : m_server({QStringLiteral("varnishd"), QString::fromLatin1(kVarnishd), kListenTimeoutMs,
                [this](quint16 port, const QString& dir, QStringList* arguments, QString* error) {
                    return prepare(port, dir, arguments, error);
                },
                [](const QProcess&, const QString& output) {
                    return output.contains(QStringLiteral("Address already in use"));
                },
                QString()}),
      m_backendPort(backendPort)
{
}

bool VarnishServer::prepare(quint16 port, const QString& dir, QStringList* arguments, QString* error) const
{
    // The backend alone: the rest is varnish's built-in behaviour.
    const QString vcl = QStringLiteral("vcl 4.1;\n"
                                       "backend default { .host = \"127.0.0.1\"; .port = \"%1\"; }\n")
                            .arg(m_backendPort);
    // Truncating lets a further attempt write the file again. It is flushed and closed when
    // prepare() returns, before varnishd reads it.
    QFile file(dir + QStringLiteral("/default.vcl"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(vcl.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    const QString work = dir + QStringLiteral("/work");
    if (!QDir().mkpath(work)) {
        *error = QStringLiteral("cannot make %1").arg(work);
        return false;
    }
    *arguments = QStringList{QStringLiteral("-F"),
                             QStringLiteral("-j"), QStringLiteral("none"),
                             QStringLiteral("-n"), work,
                             QStringLiteral("-a"), QStringLiteral("127.0.0.1:%1").arg(port),
                             QStringLiteral("-f"), file.fileName(),
                             // No management port: the test never drives it.
                             QStringLiteral("-T"), QStringLiteral("none"),
                             QStringLiteral("-s"), QStringLiteral("malloc,64m"),
                             QStringLiteral("-t"), QStringLiteral("0"),
                             QStringLiteral("-p"), QStringLiteral("default_grace=0"),
                             QStringLiteral("-p"), QStringLiteral("default_keep=0"),
                             // A test asks little: a few threads, not hundreds.
                             QStringLiteral("-p"), QStringLiteral("thread_pools=1"),
                             QStringLiteral("-p"), QStringLiteral("thread_pool_min=10")};
    // A default TTL of 0 would still let varnish serve an expired object during its grace period,
    // hence default_grace and default_keep of 0 as well.
    return true;
}

bool VarnishServer::start()
{
    return m_server.start();
}

QUrl VarnishServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.port()));
}

QUrl VarnishServer::url(const QString& path) const
{
    // baseUrl() ends with a slash, so "/a/b" and "a/b" must both become "a/b" before they are
    // appended.
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return QUrl(baseUrl().toString() + relative);
}
