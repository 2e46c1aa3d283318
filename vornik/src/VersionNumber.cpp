/*
 * Holds dotted version numbers as lists of 64-bit components, with parsing, printing, comparison,
 * hashing and streaming. Text, and doubles once printed as text, go through parse(), which stores
 * either all components or none. Comparison and hashing both ignore trailing zeros, so 1.2 and
 * 1.2.0 are equal and hash alike; a change to one needs the same change in the other. Streams
 * carry the text form.
 */
#include <vornik/VersionNumber.h>

#include <vornik/DataStream.h>

#include <QHash>
#include <QStringList>

#include <cmath>

namespace bvo {

namespace {

constexpr int MaxComponentDigits = 18; // stays below 2^64

const int versionNumberMetaType = qRegisterMetaType<VersionNumber>("bvo::VersionNumber");

} // namespace

VersionNumber::VersionNumber(const QString& text)
{
    parse(text);
}

VersionNumber::VersionNumber(const char* text)
{
    parse(QString::fromUtf8(text));
}

VersionNumber::VersionNumber(double value)
{
    if (!std::isfinite(value) || value < 0) {
        m_invalid = true;
        return;
    }
    // Fifteen significant digits hide binary rounding: 1.1 prints as "1.1", where seventeen would
    // give "1.1000000000000001".
    QString text = QString::number(value, 'g', 15);
    // An exponent would not parse: 1e15 first prints as "1e+15", then in fixed form as 1 and
    // fifteen zeros before the point.
    if (text.contains(QLatin1Char('e'))) // huge or tiny values
        text = QString::number(value, 'f', 15);
    // A whole double keeps two components, 2.0 becoming "2.0", while the int 2 gives just "2".
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    parse(text);
}

VersionNumber::VersionNumber(int value)
{
    if (value < 0)
        m_invalid = true;
    else
        m_components.append(quint64(value));
}

void VersionNumber::parse(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return;
    QVector<quint64> components;
    for (const QString& part : trimmed.split(QLatin1Char('.'))) {
        // The split keeps empty parts, so "1..2" and "1." are invalid.
        if (part.isEmpty() || part.size() > MaxComponentDigits) {
            m_invalid = true;
            return;
        }
        quint64 value = 0;
        for (const QChar c : part) {
            // Compared with ASCII digits only, as the subtraction below would give wrong values
            // for digits of other scripts.
            if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
                m_invalid = true;
                return;
            }
            value = value * 10 + quint64(c.unicode() - '0');
        }
        components.append(value);
    }
    // Reached only when every part parsed, so a bad part leaves no half-read number behind.
    m_components = components;
}

QString VersionNumber::toString() const
{
    QStringList parts;
    parts.reserve(m_components.size());
    for (const quint64 component : m_components)
        parts.append(QString::number(component));
    return parts.join(QLatin1Char('.'));
}

void VersionNumber::setDigits(int count)
{
    if (!isValid() || count < 1)
        return;
    // Cuts or pads with zeros: with a count of 2, 1.2.3 becomes 1.2 and 1 becomes 1.0.
    m_components.resize(count);
}

int VersionNumber::compare(const VersionNumber& other) const
{
    // An invalid number sorts below a valid one, and two invalid ones compare equal.
    if (!isValid() || !other.isValid())
        return int(isValid()) - int(other.isValid());
    const int count = qMax(m_components.size(), other.m_components.size());
    for (int i = 0; i < count; ++i) {
        // value() gives 0 past the end, which lets lists of different lengths compare; components
        // compare as numbers, so 1.10 is above 1.9.
        const quint64 a = m_components.value(i);
        const quint64 b = other.m_components.value(i);
        if (a != b)
            return a < b ? -1 : 1;
    }
    return 0;
}

uint qHash(const VersionNumber& version, uint seed)
{
    QVector<quint64> significant = version.components();
    while (!significant.isEmpty() && significant.last() == 0)
        significant.removeLast();
    return qHashRange(significant.cbegin(), significant.cend(), seed ^ uint(version.isValid()));
}

QDataStream& operator<<(QDataStream& stream, const VersionNumber& version)
{
    DataStream::write16BytesSizedUTF8String(stream, version.toString());
    return stream;
}

QDataStream& operator>>(QDataStream& stream, VersionNumber& version)
{
    const QString text = DataStream::read16BytesSizedUTF8String(stream);
    // A failed read resets the target instead of leaving its old value.
    version = stream.status() == QDataStream::Ok ? VersionNumber(text) : VersionNumber();
    return stream;
}

Logger::Stream& operator<<(Logger::Stream& stream, const VersionNumber& version)
{
    if (!version.isValid() && !version.isNull())
        return stream << "invalid";
    return stream << version.toString();
}

} // namespace bvo
