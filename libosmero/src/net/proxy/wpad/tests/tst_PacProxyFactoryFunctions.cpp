/*
 * Evaluates PAC helper expressions in a script engine and compares the result, as text, with an
 * expected string. functions_data() pairs a GMT time with an expression; functions() puts that
 * time into the shared fixedTime, registers the helpers through
 * PacProxyFactory::initScriptContext() and evaluates. Time zone, name lookup and clock are set for
 * the whole process, so initTestCase() has to replace them before the first row runs, and
 * cleanupTestCase() takes the clock and the resolver out again. checkRange() is tested on its own,
 * without a script engine.
 */
#include "net/proxy/HostResolver.h"
#include "net/proxy/wpad/PacProxyFactoryFunctions.h"

#include <bvo/osmero/PacProxyFactory.h>

#include <QDateTime>
#include <QHash>
#include <QHostAddress>
#include <QScriptEngine>
#include <QtTest>

#include <ctime>

using bvo::osmero::net::HostResolver;
using bvo::osmero::net::PacProxyFactory;
using bvo::osmero::net::PacProxyFactoryFunctions;

namespace {

// The clock is installed as a bare function address with no state of its own, so the time it
// answers is kept here; functions() sets it before evaluating.
std::time_t fixedTime = 0;
std::time_t fixedClock()
{
    return fixedTime;
}

// Answers from a table; every other name is not found.
class FakeResolver : public HostResolver
{
public:
    QHostInfo fromName(const QString& name) override
    {
        // A miss is reported inside the QHostInfo, through its error and an empty address list,
        // not by an exception. The rows for nowhere.test depend on this.
        QHostInfo info;
        info.setHostName(name);
        if (addresses.contains(name)) {
            info.setAddresses({QHostAddress(addresses.value(name))});
        } else {
            info.setError(QHostInfo::HostNotFound);
            info.setErrorString(QStringLiteral("not found"));
        }
        return info;
    }
    QString localHostName() override { return QStringLiteral("box"); }
    QString localDomainName() override { return QStringLiteral("lan.test"); }

    QHash<QString, QString> addresses{{QStringLiteral("proxy.test"), QStringLiteral("192.168.1.7")},
                                      {QStringLiteral("box.lan.test"), QStringLiteral("10.0.0.5")}};
};

} // namespace

class tst_PacProxyFactoryFunctions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void functions_data();
    void functions();
    void checkRange_data();
    void checkRange();

private:
    // install() is given a pointer to this member, which therefore has to live until
    // cleanupTestCase() has run.
    FakeResolver m_resolver;
};

void tst_PacProxyFactoryFunctions::initTestCase()
{
    // Local time five hours behind GMT, so that GMT and local answers differ.
    qputenv("TZ", "EST5");
    // tzset() makes the C library read the changed TZ. "EST5" names no daylight saving time, so
    // the offset is the same five hours for the March, December and January rows.
    tzset();
    HostResolver::install(&m_resolver);
    PacProxyFactoryFunctions::setClock(&fixedClock);
}

void tst_PacProxyFactoryFunctions::cleanupTestCase()
{
    PacProxyFactoryFunctions::setClock(nullptr);
    HostResolver::install(nullptr);
}

void tst_PacProxyFactoryFunctions::functions_data()
{
    QTest::addColumn<QString>("clock"); // GMT
    QTest::addColumn<QString>("expression");
    // Results are compared as text: "true", "undefined", an address, or "throws " followed by the
    // text of the exception.
    QTest::addColumn<QString>("expected");

    // Monday 2 March 2026, 03:30:15 GMT; Sunday 1 March, 22:30:15 local.
    const QString monday = QStringLiteral("2026-03-02T03:30:15");

    QTest::newRow("plain host") << monday << "isPlainHostName('www')" << "true";
    QTest::newRow("dotted host") << monday << "isPlainHostName('www.a.com')" << "false";
    QTest::newRow("isPlainHostName count")
        << monday << "isPlainHostName()" << "throws Error: isPlainHostName() take 1 argument";
    QTest::newRow("domain in any case") << monday << "dnsDomainIs('www.Example.COM', '.example.com')" << "true";
    QTest::newRow("other domain") << monday << "dnsDomainIs('www.a.org', '.example.com')" << "false";
    QTest::newRow("dnsDomainIs count")
        << monday << "dnsDomainIs('a')" << "throws Error: dnsDomainIs() take 2 arguments";
    QTest::newRow("local host part") << monday << "localHostOrDomainIs('www', 'www.example.com')" << "true";
    QTest::newRow("full name") << monday << "localHostOrDomainIs('WWW.example.com', 'www.example.com')" << "true";
    QTest::newRow("other full name") << monday << "localHostOrDomainIs('www.other.com', 'www.example.com')"
                                     << "false";
    QTest::newRow("other host part") << monday << "localHostOrDomainIs('home', 'www.example.com')" << "false";
    QTest::newRow("resolvable") << monday << "isResolvable('proxy.test')" << "true";
    QTest::newRow("not resolvable") << monday << "isResolvable('nowhere.test')" << "false";
    QTest::newRow("in net") << monday << "isInNet('10.1.2.3', '10.1.0.0', '255.255.0.0')" << "true";
    QTest::newRow("not in net") << monday << "isInNet('10.2.2.3', '10.1.0.0', '255.255.0.0')" << "false";
    QTest::newRow("star octet") << monday << "isInNet('10.1.2.3', '10.*.2.3', '255.255.255.255')" << "true";
    QTest::newRow("short pattern") << monday << "isInNet('10.1.2.3', '10.1.2', '255.255.255.255')" << "false";
    QTest::newRow("host name in net") << monday << "isInNet('proxy.test', '192.168.1.0', '255.255.255.0')"
                                      << "true";
    // A mask of zeros would accept any address, so the false expected here can only come from the
    // failed lookup.
    QTest::newRow("unknown host not in net") << monday << "isInNet('nowhere.test', '0.0.0.0', '0.0.0.0')"
                                             << "false";
    QTest::newRow("isInNet count") << monday << "isInNet('a', 'b')" << "throws Error: isInNet() take 3 arguments";
    QTest::newRow("resolve") << monday << "dnsResolve('proxy.test')" << "192.168.1.7";
    QTest::newRow("resolve unknown") << monday << "dnsResolve('nowhere.test')" << "undefined";
    QTest::newRow("my address") << monday << "myIpAddress()" << "10.0.0.5";
    QTest::newRow("myIpAddress count")
        << monday << "myIpAddress(1)" << "throws Error: myIpAddress() take no argument";
    QTest::newRow("levels") << monday << "dnsDomainLevels('www.example.com')" << "2";
    QTest::newRow("wildcard any case") << monday << "shExpMatch('Printer.LAN', '*.lan')" << "true";
    QTest::newRow("wildcard whole") << monday << "shExpMatch('a.lan.b', '*.lan')" << "false";
    QTest::newRow("wildcard set") << monday << "shExpMatch('host7', 'host[0-9]')" << "true";

    QTest::newRow("weekdays GMT") << monday << "weekdayRange('MON', 'FRI', 'GMT')" << "true";
    QTest::newRow("weekdays lower case") << monday << "weekdayRange('mon', 'fri', 'gmt')" << "true";
    QTest::newRow("weekdays local") << monday << "weekdayRange('MON', 'FRI')" << "false";
    // SAT to MON runs over the end of the week, and the local day, Sunday, lies inside it.
    QTest::newRow("weekend wraps") << monday << "weekdayRange('SAT', 'MON')" << "true";
    QTest::newRow("other days GMT") << monday << "weekdayRange('TUE', 'FRI', 'GMT')" << "false";
    QTest::newRow("one day") << monday << "weekdayRange('SUN')" << "true";
    // It is Monday in GMT at this time, so taking 'GMT' as the time zone would give true. The
    // expected false fixes that it is not read that way in second place.
    QTest::newRow("GMT second is no day") << monday << "weekdayRange('MON', 'GMT')" << "false";
    QTest::newRow("unknown day") << monday << "weekdayRange('xyz')" << "undefined";
    QTest::newRow("weekdayRange count")
        << monday << "weekdayRange()" << "throws Error: weekdayRange() take between 1 and 3 arguments";

    QTest::newRow("hour GMT") << monday << "timeRange(3, 'GMT')" << "true";
    QTest::newRow("hour local") << monday << "timeRange(22)" << "true";
    QTest::newRow("night at 22:30") << monday << "timeRange(22, 6)" << "true";
    // 11:59:59 GMT is 06:59:59 local, so the closing hour 6 counts up to its last second. The next
    // row is noon local and falls into the gap of the wrapped range.
    QTest::newRow("night at 06:59:59") << "2026-03-02T11:59:59" << "timeRange(22, 6)" << "true";
    QTest::newRow("night at noon") << "2026-03-02T17:00:00" << "timeRange(22, 6)" << "false";
    QTest::newRow("office hours") << monday << "timeRange(9, 17)" << "false";
    QTest::newRow("minutes") << monday << "timeRange(3, 30, 3, 31, 'GMT')" << "true";
    QTest::newRow("minutes after") << monday << "timeRange(3, 31, 4, 0, 'GMT')" << "false";
    // Both bounds equal the clock, 03:30:15, so both ends are inclusive. With a start one second
    // later, as in the next row, the time is already outside.
    QTest::newRow("seconds") << monday << "timeRange(3, 30, 15, 3, 30, 15, 'GMT')" << "true";
    QTest::newRow("seconds after") << monday << "timeRange(3, 30, 16, 4, 0, 0, 'GMT')" << "false";
    QTest::newRow("three numbers") << monday << "timeRange(10, 20, 30)" << "undefined";
    // 1e300 fits no C++ integer type; the row checks that such a bound still gives a definite
    // answer.
    QTest::newRow("huge hours") << monday << "timeRange(1e300, 5, 'GMT')" << "true";
    QTest::newRow("timeRange count")
        << monday << "timeRange()" << "throws Error: timeRange() take between 1 and 7 arguments";

    QTest::newRow("year") << monday << "dateRange(2026)" << "true";
    QTest::newRow("years before") << monday << "dateRange(2010, 2012)" << "false";
    QTest::newRow("day local") << monday << "dateRange(1)" << "true";
    QTest::newRow("day GMT") << monday << "dateRange(2, 'GMT')" << "true";
    QTest::newRow("days") << monday << "dateRange(1, 15)" << "true";
    QTest::newRow("month") << monday << "dateRange('MAR')" << "true";
    // DEC to JAN wraps over the end of the year. March is outside, and the next two rows try one
    // date on each side of the new year.
    QTest::newRow("winter in March") << monday << "dateRange('DEC', 'JAN')" << "false";
    QTest::newRow("winter in December") << "2026-12-15T12:00:00" << "dateRange('DEC', 'JAN')" << "true";
    QTest::newRow("winter in January") << "2027-01-15T12:00:00" << "dateRange('dec', 'jan')" << "true";
    QTest::newRow("number as month") << monday << "dateRange(1, 'JUN')" << "true";
    QTest::newRow("day and month") << monday << "dateRange(1, 'MAR', 31, 'MAR')" << "true";
    // The local date is still 1 March while GMT has reached 2 March, so this start date excludes
    // the local day and, in the next row, includes the GMT one.
    QTest::newRow("day and month local") << monday << "dateRange(2, 'MAR', 31, 'MAR')" << "false";
    QTest::newRow("day and month GMT") << monday << "dateRange(2, 'MAR', 31, 'MAR', 'GMT')" << "true";
    QTest::newRow("month and year") << monday << "dateRange('FEB', 2026, 'APR', 2026)" << "true";
    QTest::newRow("full dates") << monday << "dateRange(1, 'MAR', 2026, 31, 'DEC', 2026)" << "true";
    QTest::newRow("later full dates") << monday << "dateRange(1, 'JAN', 2027, 1, 'FEB', 2027)" << "false";
    QTest::newRow("three values") << monday << "dateRange(1, 2, 3)" << "undefined";
    QTest::newRow("negative stops") << monday << "dateRange(1, -2)" << "true";
    QTest::newRow("huge dates") << monday << "dateRange(1e300, 1e300, 1e300, 1e300, 1e300, 1e300)" << "false";
    QTest::newRow("dateRange count")
        << monday << "dateRange()" << "throws Error: dateRange() take between 1 and 7 arguments";
}

void tst_PacProxyFactoryFunctions::functions()
{
    QFETCH(QString, clock);
    QFETCH(QString, expression);
    QFETCH(QString, expected);

    // The ISO text names no zone and is parsed as local time. setTimeSpec() then relabels it as
    // UTC and keeps the digits; converting with toUTC() would turn 03:30:15 into 08:30:15.
    QDateTime time = QDateTime::fromString(clock, Qt::ISODate);
    time.setTimeSpec(Qt::UTC);
    fixedTime = std::time_t(time.toSecsSinceEpoch());
    // A new engine for each row keeps the globals and a pending exception of one expression out of
    // the next.
    QScriptEngine engine;
    PacProxyFactory::initScriptContext(&engine);
    const QScriptValue result = engine.evaluate(expression);
    // A script exception does not become a C++ one: it stays in the engine and has to be asked
    // for, or an error would look like an ordinary result.
    const QString actual = engine.hasUncaughtException()
        ? QStringLiteral("throws ") + engine.uncaughtException().toString()
        : result.toString();
    QCOMPARE(actual, expected);
}

void tst_PacProxyFactoryFunctions::checkRange_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<int>("min");
    QTest::addColumn<int>("max");
    QTest::addColumn<bool>("inside");

    QTest::newRow("inside") << 5 << 1 << 10 << true;
    QTest::newRow("lower bound") << 1 << 1 << 10 << true;
    QTest::newRow("upper bound") << 10 << 1 << 10 << true;
    QTest::newRow("above") << 11 << 1 << 10 << false;
    // With min above max the range wraps. For 22 to 6, the value 23 passes because it is at least
    // 22, 6 passes because it is at most 6, and 12 does neither.
    QTest::newRow("wrapped, late") << 23 << 22 << 6 << true;
    QTest::newRow("wrapped, early") << 6 << 22 << 6 << true;
    QTest::newRow("wrapped, between") << 12 << 22 << 6 << false;
}

void tst_PacProxyFactoryFunctions::checkRange()
{
    QFETCH(int, value);
    QFETCH(int, min);
    QFETCH(int, max);
    QFETCH(bool, inside);
    QCOMPARE(PacProxyFactoryFunctions::checkRange(value, min, max), inside);
}

// QScriptEngine needs an application object, which this macro creates without a GUI.
QTEST_GUILESS_MAIN(tst_PacProxyFactoryFunctions)
#include "tst_PacProxyFactoryFunctions.moc"
