#pragma once

#include "LoopbackSink.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>

// An SMTP server (python3-aiosmtpd) on 127.0.0.1 that stores each message
// it accepts, for tests of mail senders.
//
//   SmtpSink smtp;                       // or SmtpSink smtp(SmtpSink::Reject)
//   QVERIFY2(smtp.start(), qPrintable(smtp.errorString()));
//   ... send to 127.0.0.1:smtp.port() ...
//   QVERIFY(smtp.waitForMessages(1));
class SmtpSink : public LoopbackSink
{
public:
    enum Mode {
        Accept, // every message is taken and stored
        Reject, // every message is refused with 550 at its end
        Stall,  // the end of a message is never answered
    };

    // One leaf of the MIME tree, its content decoded.
    struct Part
    {
        QString fileName;
        QString contentType;
        QByteArray content;
    };

    struct Message
    {
        QString sender;         // the envelope's MAIL FROM, "<>" when empty
        QStringList recipients; // the envelope's RCPT TO
        QByteArray data;        // the message as sent, headers and body
        QList<QPair<QString, QString>> headers; // top-level, in order
        QList<Part> parts;

        // The first top-level header of that name (case ignored).
        QString header(const QString& name) const;
        // The first part with that file name; an empty part when none.
        Part part(const QString& fileName) const;
    };

    explicit SmtpSink(Mode mode = Accept);

    QList<Message> messages() const;
    bool waitForMessages(int count, int timeoutMs = 10000) const { return waitForRecords(count, timeoutMs); }
};
