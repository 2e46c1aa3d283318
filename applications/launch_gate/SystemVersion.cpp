/*
 * Turns version text into three integers and orders the results. fromRelease is lenient and takes
 * what numbers it finds at the start, whereas parse accepts the whole text or nothing; both
 * convert digits through number.
 */
#include "SystemVersion.h"

#include <QRegularExpression>
#include <QStringList>

#include <tuple>

namespace {

// A number too large for an int counts as no number at all.
std::optional<int> number(const QString& digits)
{
    bool ok = false;
    const int value = digits.toInt(&ok);
    return ok ? std::optional<int>(value) : std::nullopt;
}

} // namespace

SystemVersion SystemVersion::fromRelease(const QString& release)
{
    static const QRegularExpression leading(QStringLiteral("^(\\d+)(?:\\.(\\d+))?(?:\\.(\\d+))?"));
    // Without a match, or for a group that took no part in it, captured() is empty; number rejects
    // that and the field becomes 0.
    const QRegularExpressionMatch match = leading.match(release);
    SystemVersion version;
    int* const fields[] = {&version.major, &version.minor, &version.bugFix};
    for (int i = 0; i < 3; ++i)
        *fields[i] = number(match.captured(i + 1)).value_or(0);
    return version;
}

std::optional<SystemVersion> SystemVersion::parse(const QString& text)
{
    static const QRegularExpression whole(QStringLiteral("^\\d+(\\.\\d+){0,2}$"));
    // The pattern also bounds the loop below: at most three parts pass, so the index stays inside
    // `fields`.
    if (!whole.match(text).hasMatch())
        return std::nullopt;
    const QStringList parts = text.split(QLatin1Char('.'));
    SystemVersion version;
    int* const fields[] = {&version.major, &version.minor, &version.bugFix};
    for (int i = 0; i < parts.size(); ++i) {
        const std::optional<int> value = number(parts.at(i));
        // A part too large for an int, such as 99999999999, fits the pattern and is refused here,
        // where fromRelease would store 0.
        if (!value)
            return std::nullopt;
        *fields[i] = *value;
    }
    return version;
}

QString SystemVersion::toString() const
{
    return QStringLiteral("%1.%2.%3").arg(major).arg(minor).arg(bugFix);
}

bool operator<(const SystemVersion& a, const SystemVersion& b)
{
    // Compares major first, then minor, then bug-fix, as numbers: 5.10.0 is above 5.9.9, which a
    // text comparison would reverse.
    return std::tie(a.major, a.minor, a.bugFix) < std::tie(b.major, b.minor, b.bugFix);
}

bool operator==(const SystemVersion& a, const SystemVersion& b)
{
    return std::tie(a.major, a.minor, a.bugFix) == std::tie(b.major, b.minor, b.bugFix);
}
