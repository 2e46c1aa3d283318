#include "SmtpSink.h"

namespace {

QStringList modeArguments(SmtpSink::Mode mode)
{
    switch (mode) {
    case SmtpSink::Reject: return {QStringLiteral("--mode"), QStringLiteral("reject")};
    case SmtpSink::Stall: return {QStringLiteral("--mode"), QStringLiteral("stall")};
    case SmtpSink::Accept: break;
    }
    return {QStringLiteral("--mode"), QStringLiteral("accept")};
}

} // namespace

SmtpSink::SmtpSink(Mode mode) : LoopbackSink(QStringLiteral("smtp_sink.py"), modeArguments(mode)) {}

QList<SmtpSink::Message> SmtpSink::messages() const
{
    QList<Message> result;
    for (const QVariantMap& record : records()) {
        Message message;
        message.sender = record.value(QStringLiteral("mail_from")).toString();
        message.recipients = record.value(QStringLiteral("rcpt_tos")).toStringList();
        message.data = QByteArray::fromBase64(record.value(QStringLiteral("data")).toString().toLatin1());
        result.append(message);
    }
    return result;
}
