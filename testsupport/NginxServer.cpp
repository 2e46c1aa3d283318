/*
 * Runs nginx from a generated configuration and turns its access log back into request records.
 * The constructor settles the served tree, and addServerConfig gathers snippets; both go into the
 * configuration that prepare() writes when ServerProcess gives it a port and a directory. The log
 * format in writeConfig and the parsing in requests() must agree on field order and escaping.
 * Reading requests first sends barrier requests of the fixture's own, so that the lines of answers
 * already received are in the file.
 */
#include "NginxServer.h"

#include <QDir>
#include <QFile>
#include <QTcpSocket>

#include <unistd.h>

namespace {

const char* const kNginx = "/usr/sbin/nginx";
// A longer chain, such as /redirect/21/a, matches no redirect location and is looked up as a plain
// file.
const int kRedirectChainMax = 20;
// Requests of the fixture itself, left out of requests().
const char* const kLogBarrier = "/.access-log-barrier";
// Bounds each single wait on the socket, not the whole barrier.
const int kBarrierTimeoutMs = 30000;

// Sends one request on the kept-alive connection and reads the whole answer
// (a 204: headers only).
bool askBarrier(QTcpSocket& socket)
{
    // HTTP/1.1 keeps the connection open by default, which the second request on the same socket
    // needs.
    const QByteArray request = QByteArray("GET ") + kLogBarrier + " HTTP/1.1\r\nHost: localhost\r\n\r\n";
    if (socket.write(request) != request.size())
        return false;
    QByteArray answer;
    // A 204 has no body, so the blank line after the headers ends the answer. The loop allows for
    // headers that arrive in pieces.
    while (!answer.contains("\r\n\r\n")) {
        if (!socket.waitForReadyRead(kBarrierTimeoutMs))
            return false;
        answer += socket.readAll();
    }
    return true;
}

// Undoes nginx's escape=json of one log field.
QByteArray unescape(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
        if (field[i] != '\\' || i + 1 >= field.size()) {
            out.append(field[i]);
            continue;
        }
        const char c = field[++i];
        switch (c) {
        case 'n': out.append('\n'); break;
        case 'r': out.append('\r'); break;
        case 't': out.append('\t'); break;
        case 'b': out.append('\b'); break;
        case 'f': out.append('\f'); break;
        case 'u':
            if (i + 4 < field.size()) {
                out.append(char(field.mid(i + 1, 4).toInt(nullptr, 16)));
                i += 4;
            }
            break;
        // Covers the escaped quote and backslash, which stand for themselves.
        default: out.append(c); break;
        }
    }
    return out;
}

} // namespace

// The prepare callback captures this, so the object must stay at its address; the class is not
// copyable. m_server is declared before m_root and is therefore ready when the body asks it for a
// path.
NginxServer::NginxServer(const QString& rootDir)
    : m_server({QStringLiteral("nginx"), QString::fromLatin1(kNginx), 10000,
                [this](quint16 port, const QString& dir, QStringList* arguments, QString* error) {
                    return prepare(port, dir, arguments, error);
                },
                [](const QProcess&, const QString& output) {
                    return output.contains(QStringLiteral("Address already in use"));
                },
                QStringLiteral("error.log")})
{
    if (rootDir.isEmpty()) {
        m_root = m_server.filePath(QStringLiteral("www"));
        QDir().mkpath(m_root);
    } else {
        // nginx would resolve a relative root against its -p prefix, not against the test's
        // working directory.
        m_root = QDir(rootDir).absolutePath();
    }
}

void NginxServer::addServerConfig(const QString& snippet)
{
    // Kept as given: the placeholders are filled in by writeConfig, once the port is known. A
    // snippet added after the start is not in the configuration already written.
    m_snippets.append(snippet);
}

QString NginxServer::writeConfig(quint16 port) const
{
    const QString d = m_server.path();
    QString redirects;
    for (int n = 1; n <= kRedirectChainMax; ++n) {
        // Each step leads to the next lower one: /redirect/3/a goes to /redirect/2/a, then
        // /redirect/1/a, then /a. $1 is left for nginx, which puts the captured path there.
        const QString next = n == 1 ? QStringLiteral("/$1") : QStringLiteral("/redirect/%1/$1").arg(n - 1);
        redirects += QStringLiteral("        location ~ ^/redirect/%1/(.*)$ { return 302 %2; }\n").arg(n).arg(next);
    }

    QString conf;
    // nginx refuses to run its workers as root unless told so.
    if (geteuid() == 0)
        conf += QStringLiteral("user root;\n");
    // Every file nginx writes is placed under %1, the server's own directory. The log fields are
    // separated by tabs; a tab inside a value is escaped by escape=json, so it can't split a
    // field. Root and barrier path are filled in by one arg() call, so a percent sign in the root
    // is not taken for a placeholder.
    conf += QStringLiteral(
        "worker_processes 1;\n"
        "pid %1/nginx.pid;\n"
        "error_log %1/error.log info;\n"
        "events { worker_connections 512; }\n"
        "http {\n"
        "    client_body_temp_path %1/tmp/body;\n"
        "    proxy_temp_path %1/tmp/proxy;\n"
        "    fastcgi_temp_path %1/tmp/fastcgi;\n"
        "    uwsgi_temp_path %1/tmp/uwsgi;\n"
        "    scgi_temp_path %1/tmp/scgi;\n"
        "    log_format osmero escape=json\n"
        "        '$request_method\\t$request_uri\\t$status\\t$http_range\\t$body_bytes_sent\\t$http_user_agent\\t$request_body';\n"
        "    access_log %1/access.log osmero;\n"
        "    default_type application/octet-stream;\n"
        "    sendfile on;\n"
        "    gzip off;\n"
        "    keepalive_requests 100000;\n"
        "    server {\n"
        "        listen 127.0.0.1:%2;\n"
        "        server_name localhost;\n"
        "        root %3;\n"
        "        absolute_redirect off;\n"
        "        location / { }\n"
        "        location /single-range/ { alias %3/; max_ranges 1; }\n"
        "        location /stall/ {\n"
        "            alias %3/;\n"
        "            if ($request_method = HEAD) { return 503; }\n"
        "            limit_rate_after 1k;\n"
        "            limit_rate 1;\n"
        "        }\n"
        "        location = /redirect-file { return 302 file:///etc/passwd; }\n"
        "        location = /redirect-ftp { return 302 ftp://127.0.0.1/file; }\n"
        "        location = %4 { return 204; }\n"
        "        location = /status/404 { return 404; }\n"
        "        location = /status/500 { return 500 \"server failure\\n\"; }\n")
                .arg(d)
                .arg(port)
                .arg(m_root, QLatin1String(kLogBarrier));
    conf += redirects;
    // The loop variable is a copy because replace() changes the string in place, and m_snippets
    // must keep its placeholders for a later start on another port.
    for (QString snippet : m_snippets)
        conf += snippet.replace(QLatin1String("@PORT@"), QString::number(port)).replace(QLatin1String("@ROOT@"), m_root) +
                QLatin1Char('\n');
    conf += QStringLiteral("    }\n}\n");
    return conf;
}

bool NginxServer::prepare(quint16 port, const QString& d, QStringList* arguments, QString* error) const
{
    // nginx creates the last directory of each temp path but not its parent.
    QDir().mkpath(d + QStringLiteral("/tmp"));
    // The logs of an earlier run in this directory would otherwise be mixed into requests() and
    // errorLog().
    QFile::remove(d + QStringLiteral("/error.log"));
    QFile::remove(d + QStringLiteral("/access.log"));
    QFile conf(d + QStringLiteral("/nginx.conf"));
    if (!conf.open(QIODevice::WriteOnly | QIODevice::Truncate) || conf.write(writeConfig(port).toUtf8()) < 0) {
        *error = QStringLiteral("cannot write %1").arg(conf.fileName());
        return false;
    }
    *arguments = QStringList{QStringLiteral("-p"), d, QStringLiteral("-c"), conf.fileName(), QStringLiteral("-e"),
                             d + QStringLiteral("/error.log"), QStringLiteral("-g"), QStringLiteral("daemon off;")};
    // "daemon off" keeps nginx in the foreground as the launched process. The configuration is
    // flushed when conf is destroyed on return, before nginx can read it.
    return true;
}

bool NginxServer::start()
{
    return m_server.start();
}

void NginxServer::stop()
{
    m_server.stop();
}

bool NginxServer::isRunning() const
{
    return m_server.isRunning();
}

QString NginxServer::errorString() const
{
    return m_server.errorString();
}

quint16 NginxServer::port() const
{
    return m_server.port();
}

QString NginxServer::rootDir() const
{
    return m_root;
}

QUrl NginxServer::baseUrl() const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.port()));
}

QUrl NginxServer::url(const QString& path) const
{
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    return QUrl(baseUrl().toString() + relative);
}

void NginxServer::settleLog() const
{
    // nginx writes a request's line once the answer's last byte has left, so
    // a client holding its answer may read the log before the line is there.
    // Its one worker logs a request before it reads the next one of the
    // connection, and logs a sent answer before it takes a new connection:
    // once a second request on a new connection is answered, the first one's
    // line is in the log, and with it the line of every answer received before.
    if (!isRunning())
        return;
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), m_server.port());
    // The second request goes out only after the first is answered. A failure is not reported:
    // requests() then returns what the log holds so far.
    if (socket.waitForConnected(kBarrierTimeoutMs) && askBarrier(socket))
        askBarrier(socket);
}

QList<NginxServer::Request> NginxServer::requests() const
{
    // Must come before the file is read, or the line of an answer just received could be absent.
    settleLog();
    QList<Request> result;
    const QList<QByteArray> lines = m_server.readFile(QStringLiteral("access.log")).split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        // Skips the empty piece after the last newline and a line not yet written up to its
        // seventh field.
        if (fields.size() < 7)
            continue;
        Request request;
        request.method = QString::fromLatin1(unescape(fields[0]));
        request.uri = QString::fromLatin1(unescape(fields[1]));
        // Barrier lines pile up with each call and would otherwise spoil the counts.
        if (request.uri == QLatin1String(kLogBarrier))
            continue;
        request.status = fields[2].toInt();
        // With escape=json nginx writes an absent value as an empty field.
        request.range = QString::fromLatin1(unescape(fields[3]));
        request.bytesSent = fields[4].toLongLong();
        request.userAgent = QString::fromLatin1(unescape(fields[5]));
        request.body = unescape(fields[6]);
        result.append(request);
    }
    return result;
}

bool NginxServer::waitForRequests(int count, int timeoutMs) const
{
    // Each poll calls requests(), so it settles the log and parses the whole file again.
    return ServerProcess::waitUntil([this, count] { return requests().size() >= count; }, timeoutMs);
}

QString NginxServer::errorLog() const
{
    return QString::fromLocal8Bit(m_server.readFile(QStringLiteral("error.log")));
}
