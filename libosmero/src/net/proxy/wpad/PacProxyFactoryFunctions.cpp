#include "net/proxy/wpad/PacProxyFactoryFunctions.h"

#include "net/proxy/HostResolver.h"

#include <QHostAddress>
#include <QRegExp>
#include <QScriptContext>
#include <QScriptEngine>
#include <QStringList>
#include <QVector>

#include <atomic>
#include <climits>

namespace bvo {
namespace osmero {
namespace net {

namespace {

std::atomic<PacProxyFactoryFunctions::Clock> rangeClock{nullptr};

const char* const dayNames[] = {"sun", "mon", "tue", "wed", "thu", "fri", "sat"};
const char* const monthNames[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                  "jul", "aug", "sep", "oct", "nov", "dec"};

template <int N>
int nameIndex(const char* const (&names)[N], const QScriptValue& value)
{
    const QString name = value.toString().toLower();
    for (int i = 0; i < N; ++i) {
        if (name == QLatin1String(names[i]))
            return i;
    }
    return -1;
}

// A script may pass any number, NaN and infinities included: clamp to the
// int range so that the scaled comparisons stay within 64 bits.
qint64 integerArgument(const QScriptValue& value)
{
    const qsreal number = value.toInteger();
    return qint64(qBound(qsreal(INT_MIN), number, qsreal(INT_MAX)));
}

bool isGmt(const QScriptValue& value)
{
    return value.toString().toLower() == QLatin1String("gmt");
}

// Four decimal octets, as a PAC script writes an address.
bool isDottedIpv4(const QString& host)
{
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (const QString& part : parts) {
        if (part.isEmpty() || part.size() > 3)
            return false;
        for (const QChar c : part) {
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
        }
        if (part.toUInt() > 255)
            return false;
    }
    return true;
}

// Text of the first address of a blocking lookup; null when there is none.
QString firstAddress(const QString& host)
{
    const QHostInfo info = HostResolver::current()->fromName(host);
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return QString();
    return info.addresses().constFirst().toString();
}

} // namespace

QScriptValue PacProxyFactoryFunctions::isPlainHostName(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 1)
        return context->throwError(QStringLiteral("isPlainHostName() take 1 argument"));
    return QScriptValue(!context->argument(0).toString().contains(QLatin1Char('.')));
}

QScriptValue PacProxyFactoryFunctions::dnsDomainIs(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 2)
        return context->throwError(QStringLiteral("dnsDomainIs() take 2 arguments"));
    const QString host = context->argument(0).toString().toLower();
    const QString domain = context->argument(1).toString().toLower();
    return QScriptValue(host.endsWith(domain));
}

QScriptValue PacProxyFactoryFunctions::localHostOrDomainIs(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 2)
        return context->throwError(QStringLiteral("localHostOrDomainIs() take 2 arguments"));
    const QString host = context->argument(0).toString().toLower();
    const QString hostDomain = context->argument(1).toString().toLower();
    if (!host.contains(QLatin1Char('.'))) {
        const int dot = hostDomain.indexOf(QLatin1Char('.'));
        const QString hostPart = dot < 0 ? hostDomain : hostDomain.left(dot);
        return QScriptValue(host == hostPart || host == hostDomain);
    }
    return QScriptValue(host == hostDomain);
}

QScriptValue PacProxyFactoryFunctions::isResolvable(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 1)
        return context->throwError(QStringLiteral("isResolvable() take 1 argument"));
    const QHostInfo info = HostResolver::current()->fromName(context->argument(0).toString());
    return QScriptValue(info.error() == QHostInfo::NoError);
}

QScriptValue PacProxyFactoryFunctions::isInNet(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 3)
        return context->throwError(QStringLiteral("isInNet() take 3 arguments"));
    QString host = context->argument(0).toString();
    if (!isDottedIpv4(host)) {
        host = firstAddress(host);
        if (host.isNull())
            return QScriptValue(false);
    }
    const QStringList hostParts = host.split(QLatin1Char('.'));
    const QStringList patternParts = context->argument(1).toString().split(QLatin1Char('.'));
    const QStringList maskParts = context->argument(2).toString().split(QLatin1Char('.'));
    for (int i = 0; i < maskParts.size(); ++i) {
        bool ok = false;
        if (maskParts.at(i).toUInt(&ok, 10) == 0 || !ok)
            continue;
        if (i >= patternParts.size() || i >= hostParts.size())
            return QScriptValue(false);
        const QString& pattern = patternParts.at(i);
        if (pattern != QLatin1String("*") && pattern != hostParts.at(i))
            return QScriptValue(false);
    }
    return QScriptValue(true);
}

QScriptValue PacProxyFactoryFunctions::dnsResolve(QScriptContext* context, QScriptEngine* engine)
{
    if (context->argumentCount() != 1)
        return context->throwError(QStringLiteral("dnsResolve() take 1 argument"));
    const QString address = firstAddress(context->argument(0).toString());
    return address.isNull() ? engine->undefinedValue() : QScriptValue(address);
}

QScriptValue PacProxyFactoryFunctions::myIpAddress(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 0)
        return context->throwError(QStringLiteral("myIpAddress() take no argument"));
    HostResolver* resolver = HostResolver::current();
    const QString name = resolver->localHostName() + QLatin1Char('.') + resolver->localDomainName();
    const QString address = firstAddress(name);
    return QScriptValue(address.isNull() ? QString(QLatin1String("")) : address);
}

QScriptValue PacProxyFactoryFunctions::dnsDomainLevels(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 1)
        return context->throwError(QStringLiteral("dnsDomainLevels() take 1 argument"));
    return QScriptValue(int(context->argument(0).toString().count(QLatin1Char('.'))));
}

QScriptValue PacProxyFactoryFunctions::shExpMatch(QScriptContext* context, QScriptEngine*)
{
    if (context->argumentCount() != 2)
        return context->throwError(QStringLiteral("shExpMatch() take 2 arguments"));
    const QRegExp expression(context->argument(1).toString(), Qt::CaseInsensitive, QRegExp::WildcardUnix);
    return QScriptValue(expression.exactMatch(context->argument(0).toString()));
}

QScriptValue PacProxyFactoryFunctions::weekdayRange(QScriptContext* context, QScriptEngine* engine)
{
    const int count = context->argumentCount();
    if (count < 1 || count > 3)
        return context->throwError(QStringLiteral("weekdayRange() take between 1 and 3 arguments"));
    const int first = nameIndex(dayNames, context->argument(0));
    if (first < 0)
        return engine->undefinedValue();
    int last = first;
    if (count >= 2) {
        const int second = nameIndex(dayNames, context->argument(1));
        if (second >= 0)
            last = second;
    }
    const bool gmt = count == 3 && isGmt(context->argument(2));
    return QScriptValue(checkRange(now(gmt).tm_wday, first, last));
}

QScriptValue PacProxyFactoryFunctions::dateRange(QScriptContext* context, QScriptEngine* engine)
{
    const int count = context->argumentCount();
    if (count < 1 || count > 7)
        return context->throwError(QStringLiteral("dateRange() take between 1 and 7 arguments"));
    const std::tm clock = now(isGmt(context->argument(count - 1)));

    QVector<qint64> v;
    for (int i = 0; i < count; ++i) {
        const QScriptValue argument = context->argument(i);
        if (argument.isNumber()) {
            const qint64 number = integerArgument(argument);
            if (number < 0)
                break;
            v.append(number);
        } else {
            const int month = nameIndex(monthNames, argument);
            if (month < 0)
                break;
            v.append(month);
        }
    }

    const qint64 year = clock.tm_year + 1900;
    const qint64 month = clock.tm_mon;
    const qint64 day = clock.tm_mday;
    switch (v.size()) {
    case 1:
        if (v[0] >= 1000)
            return QScriptValue(checkRange(year, v[0], v[0]));
        if (context->argument(0).isNumber())
            return QScriptValue(checkRange(day, v[0], v[0]));
        return QScriptValue(checkRange(month, v[0], v[0]));
    case 2:
        if (v[0] >= 1000 && v[1] >= 1000)
            return QScriptValue(checkRange(year, v[0], v[1]));
        if (context->argument(0).isNumber() && context->argument(1).isNumber())
            return QScriptValue(checkRange(day, v[0], v[1]));
        return QScriptValue(checkRange(month, v[0], v[1]));
    case 4:
        if (v[1] < 12 && v[3] < 12) // day1 month1 day2 month2
            return QScriptValue(checkRange(month * 31 + day, v[1] * 31 + v[0], v[3] * 31 + v[2]));
        // month1 year1 month2 year2
        return QScriptValue(checkRange(year * 12 + month, v[1] * 12 + v[0], v[3] * 12 + v[2]));
    case 6:
        return QScriptValue(checkRange(year * 372 + month * 31 + day, v[2] * 372 + v[1] * 31 + v[0],
                                       v[5] * 372 + v[4] * 31 + v[3]));
    default:
        return engine->undefinedValue();
    }
}

QScriptValue PacProxyFactoryFunctions::timeRange(QScriptContext* context, QScriptEngine* engine)
{
    const int count = context->argumentCount();
    if (count < 1 || count > 7)
        return context->throwError(QStringLiteral("timeRange() take between 1 and 7 arguments"));
    const std::tm clock = now(isGmt(context->argument(count - 1)));

    QVector<qint64> v;
    for (int i = 0; i < count && context->argument(i).isNumber(); ++i)
        v.append(integerArgument(context->argument(i)));

    const qint64 hour = clock.tm_hour;
    const qint64 minute = clock.tm_min;
    const qint64 second = clock.tm_sec;
    switch (v.size()) {
    case 1:
        return QScriptValue(checkRange(hour, v[0], v[0]));
    case 2:
        return QScriptValue(checkRange(hour, v[0], v[1]));
    case 4:
        return QScriptValue(checkRange(hour * 60 + minute, v[0] * 60 + v[1], v[2] * 60 + v[3]));
    case 6:
        return QScriptValue(checkRange(hour * 3600 + minute * 60 + second, v[0] * 3600 + v[1] * 60 + v[2],
                                       v[3] * 3600 + v[4] * 60 + v[5]));
    default:
        return engine->undefinedValue();
    }
}

bool PacProxyFactoryFunctions::checkRange(qint64 value, qint64 min, qint64 max)
{
    if (min <= max)
        return min <= value && value <= max;
    return value >= min || value <= max;
}

void PacProxyFactoryFunctions::setClock(Clock clock)
{
    rangeClock.store(clock);
}

std::tm PacProxyFactoryFunctions::now(bool gmt)
{
    const Clock clock = rangeClock.load();
    const std::time_t time = clock ? clock() : std::time(nullptr);
    std::tm result{};
    if (gmt)
        gmtime_r(&time, &result);
    else
        localtime_r(&time, &result);
    return result;
}

} // namespace net
} // namespace osmero
} // namespace bvo
