/*
 * Runs a Python SMTP script in the mode asked for and turns its records into messages a test can
 * examine. messages() converts all records afresh on each call, so the lookups by header or file
 * name work on copies that later mail does not change.
 */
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
        // The record carries raw bytes as base64 text, which is plain ASCII, so toLatin1() loses
        // nothing on the way to the decoder.
        message.data = QByteArray::fromBase64(record.value(QStringLiteral("data")).toString().toLatin1());
        for (const QVariant& header : record.value(QStringLiteral("headers")).toList()) {
            // An entry that is not a name and value pair is left out, so that the indexing below
            // stays in range.
            const QVariantList pair = header.toList();
            if (pair.size() == 2)
                message.headers.append({pair[0].toString(), pair[1].toString()});
        }
        for (const QVariant& entry : record.value(QStringLiteral("parts")).toList()) {
            const QVariantMap map = entry.toMap();
            message.parts.append({map.value(QStringLiteral("filename")).toString(),
                                  map.value(QStringLiteral("content_type")).toString(),
                                  QByteArray::fromBase64(map.value(QStringLiteral("content")).toString().toLatin1())});
        }
        result.append(message);
    }
    return result;
}

QString SmtpSink::Message::header(const QString& name) const
{
    for (const auto& header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return QString();
}

SmtpSink::Part SmtpSink::Message::part(const QString& fileName) const
{
    // An empty `fileName` finds the first part that names no file, since a missing name is stored
    // as an empty string.
    for (const Part& part : parts) {
        if (part.fileName == fileName)
            return part;
    }
    return Part();
}
