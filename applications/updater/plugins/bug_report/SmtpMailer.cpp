/*
 * Composes a MIME mail with libcurl and delivers it on a worker thread. send copies the server
 * data and the message into a job for perform, and a future watcher brings the Outcome back to the
 * mailer's thread, where the signals are emitted. Worker and mailer share one Session per send;
 * its mutex guards the socket and the cancelled flag. The destructor uses these to break off
 * running sends before it waits for them.
 */
#include "SmtpMailer.h"

#include <vornik/Logger.h>

#include <QFutureWatcher>
#include <QTemporaryDir>
#include <QUrl>
#include <QtConcurrent>

#include <curl/curl.h>

#include <mutex>

#include <sys/socket.h>
#include <unistd.h>

namespace bvo {
namespace updater {

namespace {

// The result perform returns through the future. code stays 0 when the mail fails before a server
// has answered, and reply is filled for a failed or cancelled send.
struct Outcome
{
    bool sent = false;
    int code = 0;
    QByteArray reply;
};

// One deleter for three libcurl types; unique_ptr calls it only for a non-null pointer, so a
// failed creation needs no special care.
struct CurlDeleter
{
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_mime* mime) const { curl_mime_free(mime); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// libcurl copies the text, so line may be a temporary. The result is the head of the list and must
// replace the caller's pointer.
curl_slist* append(curl_slist* list, const QByteArray& line)
{
    return curl_slist_append(list, line.constData());
}

// Adds one part, taken from filePath if that is set and from data otherwise. Data is copied at
// once, with its size given so that zero bytes survive, while a file is read only during the
// transfer and must exist until then. Base64 keeps binary content and long lines intact. An empty
// fileName leaves the part unnamed, as for the body.
bool addPart(curl_mime* mime, const QByteArray& data, const QByteArray& type, const QString& fileName,
             const QString& filePath)
{
    curl_mimepart* part = curl_mime_addpart(mime);
    if (!part)
        return false;
    const CURLcode content = filePath.isEmpty()
                                 ? curl_mime_data(part, data.constData(), size_t(data.size()))
                                 : curl_mime_filedata(part, QFile::encodeName(filePath).constData());
    if (content != CURLE_OK || curl_mime_type(part, type.constData()) != CURLE_OK ||
        curl_mime_encoder(part, "base64") != CURLE_OK)
        return false;
    // Also replaces the name curl_mime_filedata took from the path.
    return curl_mime_filename(part, fileName.isEmpty() ? nullptr : fileName.toUtf8().constData()) == CURLE_OK;
}

} // namespace

// The socket of a running send, shared with the thread that may cancel it.
// Shutting the socket down is the one way to end the waits libcurl makes
// inside one step of an SMTP session (the answer to the end of the message,
// the answer to QUIT when the session closes).
struct SmtpMailer::Session
{
    std::mutex mutex;
    curl_socket_t socket = CURL_SOCKET_BAD;
    bool cancelled = false;

    // The caller must hold the mutex. The socket is shut down but not closed, because libcurl
    // still owns the descriptor and closes it through closeSocket.
    void cut()
    {
        if (socket != CURL_SOCKET_BAD)
            ::shutdown(socket, SHUT_RDWR);
    }
};

namespace {

int keepSocket(void* data, curl_socket_t fd, curlsocktype)
{
    auto* session = static_cast<SmtpMailer::Session*>(data);
    // The lock covers both orders of events: a cancel that came first is seen in the flag below,
    // and one that comes later finds the socket stored and shuts it down.
    std::lock_guard<std::mutex> lock(session->mutex);
    session->socket = fd;
    // A send cancelled while it connected ends here.
    return session->cancelled ? CURL_SOCKOPT_ERROR : CURL_SOCKOPT_OK;
}

int closeSocket(void* data, curl_socket_t fd)
{
    auto* session = static_cast<SmtpMailer::Session*>(data);
    std::lock_guard<std::mutex> lock(session->mutex);
    // The socket is forgotten under the lock before it is closed. The system may reuse the number
    // at once, and cut would then shut down an unrelated descriptor. The comparison keeps a newer
    // socket on record when an older one closes.
    if (session->socket == fd)
        session->socket = CURL_SOCKET_BAD;
    return ::close(fd);
}

// Runs on the worker and blocks until the send ends. It works on its own copies of the job, apart
// from the session, which it shares. Its reference keeps the session alive while libcurl's
// callbacks can still use it.
Outcome perform(const QString& host, int port, int timeoutMs, const SmtpMailer::Message& message,
                std::shared_ptr<SmtpMailer::Session> session)
{
    Outcome outcome;
    CurlPtr<CURL> curl(curl_easy_init());
    if (!curl) {
        outcome.reply = "cannot start libcurl";
        return outcome;
    }
    CurlPtr<curl_mime> mime(curl_mime_init(curl.get()));
    // The body comes first, then the attachments in order; after one failure the && skips the
    // remaining parts.
    bool built = mime && addPart(mime.get(), message.body.toUtf8(), "text/plain; charset=utf-8", QString(), QString());
    for (const SmtpMailer::Attachment& attachment : message.attachments)
        built = built && addPart(mime.get(), attachment.data, attachment.contentType, attachment.fileName,
                                 attachment.filePath);
    if (!built) {
        outcome.reply = "cannot compose the mail";
        return outcome;
    }

    CurlPtr<curl_slist> recipients(append(nullptr, message.recipient.toUtf8()));
    curl_slist* headers = append(nullptr, "Date: " + message.date.toString(Qt::RFC2822Date).toLatin1());
    headers = append(headers, "To: " + message.recipient.toUtf8());
    headers = append(headers, "Subject: " + message.subject.toUtf8());
    CurlPtr<curl_slist> headerList(headers);
    const QByteArray url = "smtp://" + QUrl::toPercentEncoding(host, ".-:[]") + ':' + QByteArray::number(port);
    char error[CURL_ERROR_SIZE] = {};

    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp");
    curl_easy_setopt(c, CURLOPT_USE_SSL, long(CURLUSESSL_TRY));
    // Signals must not be used for time-outs in a program with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    // The first bounds the whole send but not every wait inside a step;
    // the second bounds each wait for an answer.
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, long(timeoutMs));
    // This option takes whole seconds, so the value is rounded up: 1500 ms gives 2 and 1000 ms
    // gives 1, while rounding down would turn 500 ms into 0.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long((timeoutMs + 999) / 1000));
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
    // Despite the option's name, these lines become the mail's own headers when it is built from
    // MIME parts.
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headerList.get());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, mime.get());
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(c, CURLOPT_SOCKOPTFUNCTION, keepSocket);
    curl_easy_setopt(c, CURLOPT_SOCKOPTDATA, session.get());
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, closeSocket);
    curl_easy_setopt(c, CURLOPT_CLOSESOCKETDATA, session.get());

    const CURLcode result = curl_easy_perform(c);
    long code = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &code);
    outcome.code = int(code);
    outcome.sent = result == CURLE_OK;
    // Declared after curl, so it is released before the handle is cleaned up. That clean-up can
    // call closeSocket, which takes the same non-recursive mutex.
    std::lock_guard<std::mutex> lock(session->mutex);
    // Tested first, because a socket cut by the destructor looks to libcurl like an ordinary
    // connection error.
    if (session->cancelled)
        outcome.reply = "cancelled";
    else if (!outcome.sent)
        outcome.reply = error[0] ? QByteArray(error) : QByteArray(curl_easy_strerror(result));
    // Closing a failed session would wait for the answer to QUIT.
    if (!outcome.sent)
        session->cut();
    return outcome;
}

} // namespace

SmtpMailer::SmtpMailer(QObject* parent) : QObject(parent)
{
    // Once, before any worker uses libcurl.
    static const CURLcode initialised = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (initialised != CURLE_OK)
        BV_LOG(5, QStringLiteral("libcurl cannot start: %1").arg(QString::fromLatin1(curl_easy_strerror(initialised))));
}

SmtpMailer::~SmtpMailer()
{
    // All sessions are cancelled before the first wait, so they wind down side by side. A job that
    // has not connected yet still runs, but keepSocket refuses its socket.
    for (const std::shared_ptr<Session>& session : qAsConst(m_sessions)) {
        std::lock_guard<std::mutex> lock(session->mutex);
        session->cancelled = true;
        session->cut();
    }
    for (QFutureWatcherBase* watcher : findChildren<QFutureWatcherBase*>())
        watcher->waitForFinished();
}

void SmtpMailer::setServer(const QString& host, int port)
{
    m_host = host;
    m_port = port;
}

void SmtpMailer::setTimeout(int milliseconds)
{
    m_timeoutMs = milliseconds;
}

// Returns at once. The server, port and time-out in force now are copied into the job, so later
// setter calls affect later sends only.
int SmtpMailer::send(const Message& message)
{
    const int id = m_nextId++;
    // The attached files go once the send has ended, before anyone hears of it.
    std::shared_ptr<QTemporaryDir> files = message.files;
    Message job = message;
    // Without this the worker's copy could keep the directory alive after the handler below has
    // let go of it.
    job.files.reset();
    auto session = std::make_shared<Session>();
    m_sessions.append(session);
    auto* watcher = new QFutureWatcher<Outcome>(this);
    // With this as context the handler runs on the mailer's thread and is dropped when the mailer
    // goes.
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, id, files, session]() mutable {
        const Outcome outcome = watcher->result();
        // A plain delete would destroy the watcher in the middle of its own signal.
        watcher->deleteLater();
        m_sessions.removeOne(session);
        // Released explicitly before the signals, since a slot may block for long, for example in
        // a message box.
        files.reset();
        if (outcome.sent) {
            BV_LOG(3, QStringLiteral("Mail %1 sent").arg(id));
            emit mailSent(id);
        } else {
            BV_LOG(5, QStringLiteral("Mail %1 not sent (%2): %3").arg(id).arg(outcome.code).arg(QString::fromUtf8(outcome.reply)));
            emit mailFailed(id, outcome.code, outcome.reply);
        }
    });
    // Set after the connection is made, so that even a send that ends at once is reported.
    watcher->setFuture(QtConcurrent::run(perform, m_host, m_port, m_timeoutMs, job, session));
    return id;
}

} // namespace updater
} // namespace bvo
