#include "StreamedVariantCheck.h"

#include <QLocale>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>
#include <QMetaType>
#include <QtEndian>

namespace bvo {

namespace {

constexpr quint32 NullLength = 0xffffffff;
// A value's type, then a null flag (Qt_4_2 on) or at least one byte of
// data (before): no value takes fewer.
constexpr int LeastVariantBytes = 5;
constexpr int LeastTextBytes = 4;

// The type a stream of `version` means by `written`: before Qt 5 the ids
// were Qt 4's, which Qt 5 reads as these.
quint32 currentType(quint32 written, QDataStream::Version version)
{
    if (version >= QDataStream::Qt_5_0)
        return written;
    if (written == 127)
        return QMetaType::User;
    if (written >= 128 && written != QMetaType::User)
        return written - 97;
    if (written == 75)
        return QMetaType::QSizePolicy;
    if (written > 75 && written <= 86)
        return written - 1;
    return written;
}

// The bytes a value of a fixed shape takes; 0 for a type without one.
int fixedSize(quint32 type, QDataStream::Version version)
{
    switch (type) {
    case QMetaType::Bool:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return 1;
    case QMetaType::QChar:
    case QMetaType::Short:
    case QMetaType::UShort:
        return 2;
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::QTime:
        return 4;
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Double:
    case QMetaType::QSize:
    case QMetaType::QPoint:
        return 8;
    case QMetaType::Float:
        // Written as a double from Qt_4_6 on, at the default precision.
        return version >= QDataStream::Qt_4_6 ? 8 : 4;
    case QMetaType::QDate:
        return version >= QDataStream::Qt_5_0 ? 8 : 4;
    case QMetaType::QRect:
    case QMetaType::QLine:
    case QMetaType::QSizeF:
    case QMetaType::QPointF:
    case QMetaType::QUuid:
        return 16;
    case QMetaType::QRectF:
    case QMetaType::QLineF:
        return 32;
    default:
        return 0;
    }
}

// Qt opens a time zone's file by its name, joined to the system's zone
// folder: a name is taken only where the system lists it (a list read from
// that folder's own index, never by the name), or as an offset from UTC
// ("UTC+05:30"), whose file Qt looks for in that folder alone.
bool isZoneName(const QString& name)
{
    static const QSet<QByteArray> listed = [] {
        const QList<QByteArray> ids = QTimeZone::availableTimeZoneIds();
        return QSet<QByteArray>(ids.cbegin(), ids.cend());
    }();
    static const QRegularExpression offset(QStringLiteral("^UTC[+-][0-9]{2}:[0-9]{2}(:[0-9]{2})?$"));
    return name.size() <= 64 && (listed.contains(name.toUtf8()) || offset.match(name).hasMatch());
}

} // namespace

StreamedVariantCheck::StreamedVariantCheck(const QByteArray& bytes, QDataStream::Version version)
    : m_bytes(bytes)
    , m_version(version)
{
    if (version != QDataStream::Qt_4_0 && version != QDataStream::Qt_5_6) {
        fail(QStringLiteral("stream version %1 is not one this check knows").arg(version));
        return;
    }
    variant(1);
}

bool StreamedVariantCheck::variant(int depth)
{
    if (depth > MaxDepth)
        return fail(QStringLiteral("values nest deeper than %1 levels").arg(MaxDepth));
    quint32 written = 0;
    if (!readUInt32(written, "a value's type"))
        return false;
    quint32 type = currentType(written, m_version);
    qint8 null = 0;
    if (m_version >= QDataStream::Qt_4_2 && !readInt8(null, "a value's null flag"))
        return false;
    if (type == QMetaType::User) {
        const qint64 at = m_pos;
        if (!bytes())
            return false;
        // Qt takes the name up to its first NUL.
        const QByteArray name(m_bytes.mid(int(at) + 4, int(m_pos - at - 4)).constData());
        type = QMetaType::type(name.constData());
        if (type == QMetaType::UnknownType) {
            return fail(QStringLiteral("the type named \"%1\" is not one Qt knows")
                            .arg(QString::fromLatin1(name.left(64))));
        }
    }
    return value(type, depth);
}

bool StreamedVariantCheck::value(quint32 type, int depth)
{
    if (const int size = fixedSize(type, m_version))
        return skip(size, QMetaType::typeName(int(type)));
    quint32 n = 0;
    switch (type) {
    case QMetaType::UnknownType:
        // Before Qt 5 an invalid value was written with an empty text.
        return m_version >= QDataStream::Qt_5_0 || text();
    case QMetaType::QString:
    case QMetaType::QLocale:
        return text();
    case QMetaType::QByteArray:
    case QMetaType::QUrl:
        return bytes();
    case QMetaType::QStringList:
        if (!count(n, LeastTextBytes, "a list of texts"))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!text())
                return false;
        }
        return true;
    case QMetaType::QVariantList:
        if (!count(n, LeastVariantBytes, "a list"))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!variant(depth + 1))
                return false;
        }
        return true;
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash:
        if (!count(n, LeastTextBytes + LeastVariantBytes, "a map"))
            return false;
        for (quint32 i = 0; i < n; ++i) {
            if (!text() || !variant(depth + 1))
                return false;
        }
        return true;
    case QMetaType::QBitArray:
        if (!readUInt32(n, "a QBitArray's length"))
            return false;
        return skip((qint64(n) + 7) / 8, "QBitArray");
    case QMetaType::QDateTime:
        return dateTime();
    case QMetaType::QColor: {
        // Qt loads a colour only where Qt GUI is loaded.
        if (!QMetaType(QMetaType::QColor).isValid())
            return fail(QStringLiteral("a QColor is not a value this program holds"));
        qint8 model = 0;
        if (!readInt8(model, "a QColor's colour model"))
            return false;
        if (model < 0 || model > 5)
            return fail(QStringLiteral("a QColor's colour model %1 is not one of Qt's").arg(model));
        // Alpha, red, green, blue and a pad, 16 bits each.
        return skip(10, "QColor");
    }
    default:
        return fail(QStringLiteral("type %1 is not one a setting holds").arg(type));
    }
}

// A QString: its length in bytes (all ones for a null text), then as many
// bytes of UTF-16, big-endian.
bool StreamedVariantCheck::text(QString* decoded)
{
    quint32 size = 0;
    if (!readUInt32(size, "a text's length"))
        return false;
    if (size == NullLength)
        return true;
    if (size % 2)
        return fail(QStringLiteral("a text is %1 bytes long, an odd length for UTF-16").arg(size));
    if (size > remaining())
        return fail(QStringLiteral("a text claims %1 bytes where %2 remain").arg(size).arg(remaining()));
    if (decoded) {
        decoded->resize(int(size / 2));
        for (int i = 0; i < decoded->size(); ++i)
            (*decoded)[i] = QChar(qFromBigEndian<quint16>(m_bytes.constData() + m_pos + 2 * i));
    }
    m_pos += size;
    return true;
}

// A QByteArray: its length (all ones for a null array), then its bytes.
bool StreamedVariantCheck::bytes()
{
    quint32 size = 0;
    if (!readUInt32(size, "a byte array's length"))
        return false;
    if (size == NullLength)
        return true;
    if (size > remaining())
        return fail(QStringLiteral("a byte array claims %1 bytes where %2 remain").arg(size).arg(remaining()));
    m_pos += size;
    return true;
}

// A container's count, when `leastEach` bytes for each item fit in what
// remains: Qt reserves that many before reading one.
bool StreamedVariantCheck::count(quint32& n, int leastEach, const char* what)
{
    if (!readUInt32(n, "a count"))
        return false;
    if (qint64(n) * leastEach > remaining()) {
        return fail(QStringLiteral("%1 claims %2 items where %3 bytes remain")
                        .arg(QLatin1String(what))
                        .arg(n)
                        .arg(remaining()));
    }
    return true;
}

// A QDate, a QTime and the kind of its zone (Qt::TimeSpec); from Qt 5.2
// on, an offset or a zone's name where that kind has one.
bool StreamedVariantCheck::dateTime()
{
    if (!skip(fixedSize(QMetaType::QDate, m_version) + 4, "QDateTime"))
        return false;
    qint8 zoneKind = 0;
    if (!readInt8(zoneKind, "a QDateTime's time spec"))
        return false;
    if (m_version < QDataStream::Qt_5_0) {
        // Qt 4's own kinds: local unknown, standard and summer time, UTC,
        // an offset, a zone.
        if (zoneKind < -1 || zoneKind > 4)
            return fail(QStringLiteral("a QDateTime's time spec %1 is not one of Qt 4's").arg(zoneKind));
        return true;
    }
    switch (zoneKind) {
    case Qt::LocalTime:
    case Qt::UTC:
        return true;
    case Qt::OffsetFromUTC:
        return skip(4, "a QDateTime's offset");
    case Qt::TimeZone:
        return timeZone();
    default:
        return fail(QStringLiteral("a QDateTime's time spec %1 is not one of Qt's").arg(zoneKind));
    }
}

// A QTimeZone: its name, or "OffsetFromUtc" and a zone of its own (a name,
// an offset, a long and a short name, a territory and a comment). Both
// names must be zones the system lists, or offsets.
bool StreamedVariantCheck::timeZone()
{
    QString name;
    if (!text(&name))
        return false;
    if (name != QLatin1String("OffsetFromUtc"))
        return zoneName(name);
    // Qt first opens the zone of this second name, then makes one of its
    // own from the rest where the system has none.
    quint32 territory = 0;
    if (!text(&name) || !zoneName(name) || !skip(4, "a time zone's offset") || !text() || !text())
        return false;
    if (!readUInt32(territory, "a time zone's territory"))
        return false;
    if (territory > QLocale::LastCountry)
        return fail(QStringLiteral("a time zone's territory %1 is not one of Qt's").arg(territory));
    return text();
}

bool StreamedVariantCheck::zoneName(const QString& name)
{
    if (isZoneName(name))
        return true;
    return fail(QStringLiteral("\"%1\" is not a time zone the system lists").arg(name.left(64)));
}

bool StreamedVariantCheck::skip(qint64 size, const char* what)
{
    if (size > remaining()) {
        return fail(QStringLiteral("%1 needs %2 bytes where %3 remain")
                        .arg(QLatin1String(what))
                        .arg(size)
                        .arg(remaining()));
    }
    m_pos += size;
    return true;
}

bool StreamedVariantCheck::readUInt32(quint32& value, const char* what)
{
    if (remaining() < 4)
        return fail(QStringLiteral("the bytes end before %1").arg(QLatin1String(what)));
    value = qFromBigEndian<quint32>(m_bytes.constData() + m_pos);
    m_pos += 4;
    return true;
}

bool StreamedVariantCheck::readInt8(qint8& value, const char* what)
{
    if (remaining() < 1)
        return fail(QStringLiteral("the bytes end before %1").arg(QLatin1String(what)));
    value = qint8(m_bytes.at(int(m_pos)));
    ++m_pos;
    return true;
}

bool StreamedVariantCheck::fail(const QString& why)
{
    m_failure = why;
    return false;
}

} // namespace bvo
