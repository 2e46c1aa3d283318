#pragma once

#include <QByteArray>
#include <QDataStream>
#include <QString>

namespace bvo {

// Walks the bytes of a QVariant as QDataStream writes it, before Qt reads
// them: Qt sizes a list from the count the bytes claim (a count of 4e9
// throws std::bad_alloc), recurses as deep as lists nest, and opens a time
// zone's file by the name the bytes give: only a zone the system lists, or
// an offset from UTC, passes. The check passes only a variant
// of a type a settings file holds (texts, numbers, lists, maps, dates,
// geometry, a URL, a locale, a UUID, and a colour where the program has
// Qt GUI), each count and length within the bytes that remain, nested at
// most MaxDepth deep. Bytes after the variant are left.
// Knows the two versions QSettings writes: Qt_4_0 ("@Variant") and
// Qt_5_6 ("@DateTime").
class StreamedVariantCheck
{
public:
    static constexpr int MaxDepth = 32;

    StreamedVariantCheck(const QByteArray& bytes, QDataStream::Version version);

    bool passed() const { return m_failure.isEmpty(); }
    // Why the bytes are no variant to hand to Qt; empty when they are.
    QString failure() const { return m_failure; }

private:
    bool variant(int depth);
    bool value(quint32 type, int depth);
    bool text(QString* decoded = nullptr);
    bool bytes();
    bool count(quint32& n, int leastEach, const char* what);
    bool dateTime();
    bool timeZone();
    bool zoneName(const QString& name);
    bool skip(qint64 size, const char* what);
    bool readUInt32(quint32& value, const char* what);
    bool readInt8(qint8& value, const char* what);
    bool fail(const QString& why);

    qint64 remaining() const { return m_bytes.size() - m_pos; }

    const QByteArray m_bytes; // shared with the caller's, never copied
    const QDataStream::Version m_version;
    qint64 m_pos = 0;
    QString m_failure;
};

} // namespace bvo
