#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class QTemporaryDir;

namespace bvo {
namespace updater {

// Sends mails over SMTP (libcurl) without authentication, each on a worker
// thread, and reports each outcome on the mailer's own thread. The envelope
// sender is empty ("MAIL FROM:<>"); STARTTLS is used when the server offers
// it. A send that has not ended within the time-out fails.
class SmtpMailer : public QObject
{
    Q_OBJECT

public:
    struct Attachment
    {
        QString fileName;
        QByteArray contentType;
        QByteArray data;  // the content, unless filePath names a file
        QString filePath; // read when the mail goes out
    };

    struct Message
    {
        QString subject;
        QString recipient;
        QDateTime date;
        QString body; // plain text
        QList<Attachment> attachments;
        // Holds the attached files; released once the send has ended.
        std::shared_ptr<QTemporaryDir> files;
    };

    explicit SmtpMailer(QObject* parent = nullptr);
    // Ends the sends still running (each reports nothing then) and waits for them.
    ~SmtpMailer() override;

    void setServer(const QString& host, int port);
    void setTimeout(int milliseconds);

    // Starts sending; the returned id comes back with mailSent or mailFailed.
    int send(const Message& message);

signals:
    void mailSent(int id);
    // code: the server's last reply code (0 when it gave none); reply: why.
    void mailFailed(int id, int code, const QByteArray& reply);

private:
    QString m_host;
    int m_port = 25;
    int m_timeoutMs = 60000;
    int m_nextId = 1;
public:
    struct Session; // a running send, which the destructor cuts short

private:
    QList<std::shared_ptr<Session>> m_sessions;
};

} // namespace updater
} // namespace bvo
