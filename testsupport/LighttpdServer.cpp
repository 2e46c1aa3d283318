/*
 * Writes a minimal lighttpd config and leaves running the server to ServerProcess, which gets
 * three things from here: a callback that prepares config and arguments for a port, a test that
 * recognizes a port already taken in the output, and the log's name. After start(), baseUrl() and
 * url() build addresses from the port ServerProcess reports.
 */
#include "LighttpdServer.h"

#include <QDir>
#include <QFile>

namespace {

const char* const kLighttpd = "/usr/sbin/lighttpd";

// A config string: lighttpd reads "\" and '"' escaped.
QString quoted(const QString& text)
{
    QString escaped = text;
    // Backslashes go first, or those added before the quotes would be doubled too: a"b becomes
    // "a\"b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

} // namespace

// The callback holds this object's address, so the object must stay where it is while the server
// is in use. It reads m_root, which is set after m_server, so it must not run before construction
// ends.
LighttpdServer::LighttpdServer(const QString& rootDir)
    : m_server({QStringLiteral("lighttpd"), QString::fromLatin1(kLighttpd), 10000,
                [this](quint16 port, const QString& dir, QStringList* arguments, QString* error) {
                    return prepare(port, dir, arguments, error);
                },
                [](const QProcess&, const QString& output) {
                    return output.contains(QStringLiteral("Address already in use"));
                },
                QStringLiteral("error.log")}),
      m_root(QDir(rootDir).absolutePath())
{
}

bool LighttpdServer::prepare(quint16 port, const QString& dir, QStringList* arguments, QString* error) const
{
    // A repeated call with the same folder starts without the lines an earlier lighttpd logged
    // there.
    QFile::remove(dir + QStringLiteral("/error.log"));
    // Static files only, as a plain install serves them; every file as bytes.
    const QString conf = QStringLiteral("server.document-root = %1\n"
                                        "server.bind = \"127.0.0.1\"\n"
                                        "server.port = %2\n"
                                        "server.errorlog = %3\n"
                                        "mimetype.assign = ( \"\" => \"application/octet-stream\" )\n")
                             .arg(quoted(m_root))
                             .arg(port)
                             .arg(quoted(dir + QStringLiteral("/error.log")));
    QFile file(dir + QStringLiteral("/lighttpd.conf"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(conf.toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(file.fileName());
        return false;
    }
    *arguments = QStringList{QStringLiteral("-D"), QStringLiteral("-f"), file.fileName()};
    return true;
}

bool LighttpdServer::start()
{
    return m_server.start();
}

QUrl LighttpdServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.port()));
}

QUrl LighttpdServer::url(const QString& path) const
{
    QString relative = path;
    // The base already ends in a slash, so "/a.bin" and "a.bin" give the same address.
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    // Parsed as a URL: a "?" or "#" in the path starts a query or fragment unless the caller
    // percent-encodes it.
    return QUrl(baseUrl().toString() + relative);
}
