#pragma once

#include <vornik/Logger.h>
#include <vornik/VornikExport.h>

#include <QDataStream>
#include <QMetaType>
#include <QString>
#include <QVector>

namespace bvo {

// A version number: dot-separated unsigned decimal components ("1.9",
// "1.10", "2.0.3"). Versions compare by value, component by component, a
// missing component counting as 0: 1.9 < 1.10, 1.0 == 1 == 1.0.0.
//
// Text form: digits and single dots only, surrounding blanks ignored; each
// component at most 18 digits. Anything else ("1.2b", "1..2", ".1") makes an
// invalid version. The empty text makes the null version, which is invalid
// too. Invalid and null versions are equal to each other and below every
// valid version, so the order stays total.
//
// Stream form on DataStream: the version's text (toString()) in the
// short-string form of DataStream (quint16 byte count, then the UTF-8
// bytes); an invalid or null version writes the empty text (00 00).
// Example: 2.0 is written 00 03 32 2E 30.
class VORNIK_EXPORT VersionNumber
{
public:
    VersionNumber() = default;
    explicit VersionNumber(const QString& text);
    explicit VersionNumber(const char* text);
    // The shortest decimal form of value, with at least one fraction digit:
    // 2.3 gives "2.3", 1.0 gives "1.0". Negative or non-finite values give
    // an invalid version.
    explicit VersionNumber(double value);
    // One component: 3 gives "3". Negative values give an invalid version.
    explicit VersionNumber(int value);

    bool isValid() const { return !m_components.isEmpty(); }
    bool isNull() const { return m_components.isEmpty() && !m_invalid; }

    // Components joined by dots without leading zeros; empty when invalid.
    QString toString() const;

    // Shows exactly count components: pads with zeros or drops the last
    // ones (1.2 with 3 gives 1.2.0). Does nothing on an invalid version or
    // for a count below 1.
    void setDigits(int count);
    int digits() const { return m_components.size(); }

    const QVector<quint64>& components() const { return m_components; }

    // -1, 0 or 1 as this version is below, equal to or above other.
    int compare(const VersionNumber& other) const;

    friend bool operator==(const VersionNumber& a, const VersionNumber& b) { return a.compare(b) == 0; }
    friend bool operator!=(const VersionNumber& a, const VersionNumber& b) { return a.compare(b) != 0; }
    friend bool operator<(const VersionNumber& a, const VersionNumber& b) { return a.compare(b) < 0; }
    friend bool operator<=(const VersionNumber& a, const VersionNumber& b) { return a.compare(b) <= 0; }
    friend bool operator>(const VersionNumber& a, const VersionNumber& b) { return a.compare(b) > 0; }
    friend bool operator>=(const VersionNumber& a, const VersionNumber& b) { return a.compare(b) >= 0; }

private:
    void parse(const QString& text);

    QVector<quint64> m_components;
    bool m_invalid = false;
};

// Consistent with ==: trailing zero components do not change the hash.
VORNIK_EXPORT uint qHash(const VersionNumber& version, uint seed = 0);

// On QDataStream so that chains such as stream << flags << version work; use
// them on a DataStream (big-endian, pinned version).
VORNIK_EXPORT QDataStream& operator<<(QDataStream& stream, const VersionNumber& version);
VORNIK_EXPORT QDataStream& operator>>(QDataStream& stream, VersionNumber& version);

// Logs the text form ("invalid" names an invalid, non-null version).
VORNIK_EXPORT Logger::Stream& operator<<(Logger::Stream& stream, const VersionNumber& version);
inline Logger::Stream& operator<<(Logger::Stream&& stream, const VersionNumber& version) { return stream << version; }

} // namespace bvo

Q_DECLARE_METATYPE(bvo::VersionNumber)
