/*
 * Runs the analytics plug-in inside a test host and checks the hits it sends over loopback HTTP to
 * a local collector. Each test builds a host with its settings, loads the plug-in, then drives it
 * with scripted update steps or game-launch signals. The hits are read back from the collector and
 * compared by parameter, and counters are read from the host's settings. The collector has to be
 * started before the settings are built, as its URL is one of them, and the plug-in has to be
 * loaded before a script is played.
 */
#include <bvo/updater/IGameLauncher.h>
#include <bvo/updater/UpdaterPlugin.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginInfo.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include "HttpCollectorSink.h"
#include "ScriptedUpdateEngine.h"
#include "SettingsManager.h"
#include "TestHost.h"
#include "UpdaterHost.h"

#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>
#include <QtTest>

#include <memory>

using namespace bvo::updater;
using Request = HttpCollectorSink::Request;

namespace {

// The tests that compute referrers expect this domain in them, and the cookie test holds its hash
// as a literal number, so a new domain needs a new hash there.
const QByteArray kDomain = "osmero.example";
const QByteArray kAccount = "UA-12345-6";

// Returns the first value under the key, with any escapes it still has: a "<" is compared as
// "%3C". An absent key and an empty value both compare equal to "", so a test that must tell them
// apart looks at keys() instead.
QByteArray param(const Request& request, const QByteArray& key)
{
    for (const auto& pair : request.query()) {
        if (pair.first == key)
            return pair.second;
    }
    return QByteArray();
}

// Keeps the order of the query and any duplicates, so one comparison checks both the set of
// parameters and their sequence.
QList<QByteArray> keys(const Request& request)
{
    QList<QByteArray> result;
    for (const auto& pair : request.query())
        result.append(pair.first);
    return result;
}

// A progress step of the scripted engine: the whole update at `fraction`.
QJsonObject progressStep(double speed, double fraction = 0.1, double eta = 1000)
{
    // The fraction becomes a count out of 100: 0.3 gives 30 of 100. The default of 0.1 stays below
    // the quarter at which the plug-in takes its time estimate, and "eta" is in milliseconds.
    const QJsonObject group{{"id", -1}, {"current", fraction * 100}, {"total", 100}, {"eta", eta}};
    return QJsonObject{{"progress", QJsonObject{{"step", 3}, {"speed", speed}, {"groups", QJsonArray{group}}}}};
}

// The arguments choose the kind of report. Equal versions without an error mean "up to date" and
// give a page; differing versions add the "Updated" event; a non-zero error gives the error event
// alone, with the message as label and the error as value.
QJsonObject resultStep(const QString& previous, const QString& next, int error = 0, const QString& message = {})
{
    return QJsonObject{{"result", QJsonObject{{"error", error}, {"message", message}, {"previous", previous}, {"new", next}}}};
}

// The launcher plug-in's service as the analytics plug-in finds it.
class Launcher : public QObject, public IGameLauncher
{
    Q_OBJECT
    Q_INTERFACES(bvo::updater::IGameLauncher)

public:
    // The tests emit gameLaunched() themselves and do not go through this call.
    bool launchGame() override { return true; }

signals:
    // The plug-in cannot name this local class, so its connection depends on the signal's name and
    // signature staying as they are.
    void gameLaunched();
};

// The analytics plug-in loaded by a host whose collector is a loopback sink.
class Analytics
{
public:
    // Extra settings are inserted last and so replace the defaults under the same key; the domain
    // hash test swaps "ga.domain" this way. Without a collector the URL key is left out
    // altogether. The settings must be complete before TestHost is made, because the plug-in reads
    // its deployment values once at start.
    explicit Analytics(const QVariantMap& extra = {}, bool withCollector = true)
    {
        QVariantMap settings{{"ga.account_id", kAccount}, {"ga.domain", kDomain}, {"game_name", "Quenzo"},
                             {"i18n.community", "eu"}, {"i18n.lang", "fr"}};
        if (withCollector)
            settings.insert("ga.collector_url", collectorUrl());
        for (auto it = extra.begin(); it != extra.end(); ++it)
            settings.insert(it.key(), it.value());
        host.reset(new TestHost(settings));
    }

    QString collectorUrl()
    {
        // The sink is started before its address is asked for. A constructor cannot fail a Qt
        // test, so a start that fails is only logged here and shows later as hits that do not
        // arrive.
        if (!collector.start())
            qWarning("collector: %s", qPrintable(collector.errorString()));
        return collector.baseUrl().toString();
    }

    bool load(bool sampled = false)
    {
        // The plug-in is registered first and loaded with the host after that; only then can its
        // instance be looked up in the manager.
        if (!host->plugins().addPlugin("statping", "", STATPING_LIBRARY) || !host->load())
            return false;
        for (UpdaterPluginInfo* info : host->host()->manager()->plugins()) {
            // The call goes through the meta-object by name, so the test needs no link to the
            // plug-in's class. It replaces the sampling choice made at construction, which would
            // otherwise vary from run to run. A false result means that the plug-in was not found
            // or has no such method.
            if (info->name() == QLatin1String("statping") && info->plugin())
                return QMetaObject::invokeMethod(info->plugin(), "setSampled", Q_ARG(bool, sampled));
        }
        return false;
    }

    // Plays every step of a script on the host's engine (project "game").
    bool play(const QJsonArray& steps, const QString& project = QStringLiteral("game"))
    {
        ScriptedUpdateEngine* engine = host->engine();
        // A script the engine refuses returns false before any step is played, and the caller's
        // QVERIFY stops the test there.
        if (!engine->setScript(QJsonDocument(QJsonObject{{"project", project}, {"steps", steps}}).toJson()))
            return false;
        while (engine->step()) {
        }
        return true;
    }

    // Waits for `count` hits, then a little longer to see that no more come.
    QList<Request> hits(int count)
    {
        // The result of the wait is ignored: too few hits show in the callers' checks. qWait keeps
        // the event loop running, so a surplus hit can still come in and be counted.
        collector.waitForRequests(count);
        QTest::qWait(150);
        return collector.requests();
    }

    QVariant setting(const QString& key) { return host->api()->getSetting(key); }

    // Declared before the host, so it is destroyed after it: the plug-in is gone before the sink
    // it sends to.
    HttpCollectorSink collector;
    std::unique_ptr<TestHost> host;
};

// The hit whose "utme" is that text; an empty request when none is.
Request hitWithUtme(const QList<Request>& hits, const QByteArray& utme)
{
    for (const Request& hit : hits) {
        // With an empty text this finds a hit whose "utme" is empty, such as a page sent before
        // any custom variable is set. Callers detect a failed search by the empty target of the
        // returned request.
        if (param(hit, "utme") == utme)
            return hit;
    }
    return Request();
}

} // namespace

// Each test function, and each row of a data-driven one, builds its own Analytics, so counters,
// referrer and visitor start afresh and the expected numbers do not depend on the order of the
// tests.
class tst_GoogleAnalyticsPlugin : public QObject
{
    Q_OBJECT

private slots:
    void pageHitCarriesTheTenParametersInOrder()
    {
        Analytics analytics;
        QVERIFY(analytics.load());
        QVERIFY(analytics.play({resultStep("1.4.2", "1.4.2")}));

        const QList<Request> hits = analytics.hits(1);
        QCOMPARE(hits.size(), 1);
        const Request& hit = hits[0];
        QCOMPARE(hit.method, QByteArray("GET"));
        QVERIFY2(hit.target.startsWith("/__utm.gif?"), hit.target);
        // The names are in alphabetical order. The plug-in gathers them in a QHash, which has no
        // order of its own, so this comparison guards the sorting on the way out. "utme" is
        // present even when empty.
        QCOMPARE(keys(hit), (QList<QByteArray>{"utmac", "utmcc", "utmdt", "utme", "utmhid", "utmn", "utmp", "utmr",
                                               "utmsr", "utmul"}));
        QCOMPARE(param(hit, "utmac"), kAccount);
        QCOMPARE(param(hit, "utmdt"), QByteArray("game-1.4.2"));
        QCOMPARE(param(hit, "utme"), QByteArray());
        QCOMPARE(param(hit, "utmhid"), analytics.setting("ga.sessionId").toString().toLatin1());
        // There is no expected value to compare with, so only its presence is checked.
        QVERIFY(!param(hit, "utmn").isEmpty());
        QCOMPARE(param(hit, "utmp"), QByteArray("/updater/game-1.4.2"));
        QCOMPARE(param(hit, "utmr"), QByteArray("-"));
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        QCOMPARE(param(hit, "utmsr"), QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()).toLatin1());
        QCOMPARE(param(hit, "utmul"), QByteArray("eu-fr"));

        const QByteArray arch = QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64") ? "x86_64" : "i686";
        QCOMPARE(hit.header("User-Agent"), "Osmero/3.8 ( X11; U; Linux " + arch + " )");
    }

    void cookieAndReferrerFollowTheHits()
    {
        Analytics analytics;
        QVERIFY(analytics.load());
        QVERIFY(analytics.play({resultStep("1.4.1", "1.4.2")}));
        const QList<Request> hits = analytics.hits(2);
        QCOMPARE(hits.size(), 2);
        // No progress step was played, so no download speed is set: the page has an empty "utme"
        // and the event has nothing before its "5(".
        const Request page = hitWithUtme(hits, "");
        const Request event = hitWithUtme(hits, "5(Update*Updated*1.4.2)");
        QVERIFY(!page.target.isEmpty() && !event.target.isEmpty());

        // __utma=<domain hash>.<visitor>.<first>.<last>.<now>.<runs>;+__utmb=<session>.<pages>.10.<start>;+
        const QRegularExpression cookie(
            "^__utma=(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+)\\.(\\d+);\\+__utmb=(\\d+)\\.(\\d+)\\.10\\.(\\d+);\\+$");
        const QRegularExpressionMatch first = cookie.match(QString::fromLatin1(param(page, "utmcc")));
        const QRegularExpressionMatch second = cookie.match(QString::fromLatin1(param(event, "utmcc")));
        QVERIFY2(first.hasMatch(), param(page, "utmcc"));
        QVERIFY2(second.hasMatch(), param(event, "utmcc"));

        // The literal keeps the check independent of the plug-in's own hash function.
        QCOMPARE(first.captured(1), QString::number(214819081)); // hash of osmero.example
        QCOMPARE(first.captured(2), analytics.setting("ga.visitor").toString());
        QCOMPARE(first.captured(7), analytics.setting("ga.sessionId").toString());
        QCOMPARE(first.captured(9), analytics.setting("ga.sessiontime").toString());
        // A fresh installation: first, last and current time alike, one run.
        QCOMPARE(first.captured(3), first.captured(5));
        QCOMPARE(first.captured(4), first.captured(5));
        QCOMPARE(first.captured(6), QStringLiteral("1"));
        QCOMPARE(first.captured(8), QStringLiteral("1"));
        // The second hit: the first hit's time as first and last, two runs;
        // an event does not count as a page.
        QCOMPARE(second.captured(3), first.captured(5));
        // Only one hit came before, so its time serves as both first and last. The second hit's
        // own current time is not compared, since the clock may have moved on.
        QCOMPARE(second.captured(4), first.captured(5));
        QCOMPARE(second.captured(6), QStringLiteral("2"));
        QCOMPARE(second.captured(8), QStringLiteral("1"));

        QCOMPARE(param(page, "utmr"), QByteArray("-"));
        // The path is escaped twice: "/updater/" becomes "%2Fupdater%2F", then each "%" becomes
        // "%25", which gives "%252Fupdater%252F".
        QCOMPARE(param(event, "utmr"), "http://" + kDomain + "/%252Fupdater%252Fgame-1.4.2");
        QCOMPARE(keys(event), (QList<QByteArray>{"utmac", "utmcc", "utmdt", "utme", "utmhid", "utmn", "utmp", "utmr",
                                                 "utmsr", "utmt", "utmul"}));
        QCOMPARE(param(event, "utmt"), QByteArray("event"));
        // The cookie shows the run counter before it is raised: 1 and 2 on the two hits, with 3
        // left for the next. The page counter already includes the page being sent, hence 1 in the
        // cookie and 1 here.
        QCOMPARE(analytics.setting("ga.numberOfRuns").toUInt(), 3u);
        QCOMPARE(analytics.setting("ga.pageCount").toUInt(), 1u);
        QCOMPARE(analytics.setting("ga.eventCount").toUInt(), 1u);
        // Saving first puts the values on disk, where a separate QSettings object can read them.
        QVERIFY(analytics.host->host()->settings()->save());
        QSettings stored(analytics.host->dataDir() + "/settings.ini", QSettings::IniFormat);
        QCOMPARE(stored.value("ga.numberOfRuns").toUInt(), 3u);
        QVERIFY2(!stored.contains("ga.referer"), "the referrer lives for the run only");
    }

    void reportsOfAnUpdateResult_data()
    {
        QTest::addColumn<QJsonArray>("steps");
        QTest::addColumn<bool>("sampled");
        // Each hit: "utmdt utme" (utme as a pattern), in the order sent.
        QTest::addColumn<QStringList>("expected");

        QTest::newRow("failed update: the error event only")
            << QJsonArray{resultStep("1.4.1", "1.4.1", 36, "x")} << true
            << QStringList{"game 5\\(Update\\*Error\\*x\\)\\(36\\)"};
        QTest::newRow("up to date: the page only")
            << QJsonArray{resultStep("1.4.2", "1.4.2")} << true << QStringList{"game-1.4.2 "};
        QTest::newRow("updated, not sampled: page and event")
            << QJsonArray{resultStep("1.4.1", "1.4.2")} << false
            << QStringList{"game-1.4.2 ", "game-1.4.2 5\\(Update\\*Updated\\*1\\.4\\.2\\)"};
        // The "\\1" makes the second group repeat the time captured in the first. The estimate is
        // 0 because the script has no progress step that reaches a quarter.
        QTest::newRow("updated, sampled: page, event and two timings")
            << QJsonArray{resultStep("1.4.1", "1.4.2")} << true
            << QStringList{"game-1.4.2 ", "game-1.4.2 5\\(Update\\*Updated\\*1\\.4\\.2\\)",
                           "game 14\\(90!UpdateTime\\*Update\\*(\\d+)\\*game\\)\\(90!\\1\\)",
                           "game 14\\(90!EstimatedUpdateTime\\*Update\\*0\\*game\\)\\(90!0\\)"};
    }

    void reportsOfAnUpdateResult()
    {
        QFETCH(QJsonArray, steps);
        QFETCH(bool, sampled);
        QFETCH(QStringList, expected);

        Analytics analytics;
        QVERIFY(analytics.load(sampled));
        emit analytics.host->engine()->projectChanged("game");
        QVERIFY(analytics.play(steps));
        const QList<Request> hits = analytics.hits(expected.size());
        QCOMPARE(hits.size(), expected.size());

        // Hits may arrive out of order on parallel connections; each one's
        // referrer names the path of the hit sent before it.
        QByteArray previousPath;
        for (const QString& pattern : expected) {
            const QRegularExpression re("^" + pattern + "$");
            const Request* found = nullptr;
            for (const Request& hit : hits) {
                // A space joins title and "utme", so the page pattern, which ends in that space,
                // cannot match the event that has the same title.
                if (re.match(QString::fromLatin1(param(hit, "utmdt") + ' ' + param(hit, "utme"))).hasMatch())
                    found = &hit;
            }
            QVERIFY2(found, qPrintable("no hit matches " + pattern));
            const QByteArray referrer = previousPath.isEmpty() ? "-" : "http://" + kDomain + "/" + previousPath;
            QCOMPARE(param(*found, "utmr"), referrer);
            QCOMPARE(param(*found, "utmp"), "/updater/" + param(*found, "utmdt"));
            // Only events carry "utmt". The test on the leading "5(" holds because no custom
            // variable is set here; one would come first in "utme".
            QCOMPARE(keys(*found).contains("utmt"), param(*found, "utme").startsWith("5("));
            previousPath = QUrl::toPercentEncoding(QString::fromLatin1(param(*found, "utmp"))).replace('%', "%25");
        }
    }

    void estimateIsTakenOnceAtAQuarter()
    {
        Analytics analytics;
        QVERIFY(analytics.load(true));
        emit analytics.host->engine()->projectChanged("game");
        // At 10 % and 20 % the estimates of 900000 and 800000 ms come too early. The step at 30 %
        // is the first past a quarter and fixes the estimate; the 100000 ms at 50 % must not
        // replace it.
        QVERIFY(analytics.play({progressStep(1000, 0.1, 900000), progressStep(1000, 0.2, 800000),
                                progressStep(1000, 0.3, 5000), progressStep(1000, 0.5, 100000),
                                resultStep("1.4.1", "1.4.2")}));
        const QList<Request> hits = analytics.hits(4);
        auto timing = [&hits](const QString& variable) {
            // Not anchored at the start, because the progress steps set the download speed, whose
            // custom-variable text goes ahead of the timing.
            const QRegularExpression re("14\\(90!" + variable + "\\*Update\\*(\\d+)\\*game\\)");
            for (const Request& hit : hits) {
                const QRegularExpressionMatch match = re.match(QString::fromLatin1(param(hit, "utme")));
                if (match.hasMatch())
                    return match.captured(1).toLongLong();
            }
            // Below both lower bounds, so a missing timing fails the checks that follow.
            return -1LL;
        };
        // Elapsed time (a few milliseconds here) plus the remaining 5000 ms.
        const qint64 estimate = timing("EstimatedUpdateTime");
        QVERIFY2(estimate >= 5000 && estimate < 15000, qPrintable(QString::number(estimate)));
        const qint64 duration = timing("UpdateTime");
        QVERIFY2(duration >= 0 && duration < 10000, qPrintable(QString::number(duration)));
    }

    void downloadSpeedRidesOnTheHits_data()
    {
        QTest::addColumn<QList<double>>("speeds");
        QTest::addColumn<QByteArray>("label");

        QTest::newRow("no progress: no variable") << QList<double>{} << QByteArray();
        QTest::newRow("28671") << QList<double>{28671} << QByteArray("%3C28KB");
        QTest::newRow("28671.9 truncated") << QList<double>{28671.9} << QByteArray("%3C28KB");
        // The limits are exclusive and count 1024 bytes to the KB: 28 x 1024 = 28672 is no longer
        // "<28KB". Likewise 100 x 1024 x 1024 = 104857600 is the first speed labelled ">100MB".
        QTest::newRow("28672") << QList<double>{28672} << QByteArray("%3C56KB");
        QTest::newRow("30000") << QList<double>{30000} << QByteArray("%3C56KB");
        QTest::newRow("104857599") << QList<double>{104857599} << QByteArray("%3C100MB");
        QTest::newRow("104857600") << QList<double>{104857600} << QByteArray("%3E100MB");
        // (3 x 28000 + 30688) / 4 = 28672: the zeros count as the first speed.
        QTest::newRow("leading zeros") << QList<double>{0, 0, 28000, 30688} << QByteArray("%3C56KB");
        // 150000 / 3 = 50000: a later zero counts as a zero.
        QTest::newRow("later zero") << QList<double>{50000, 0, 100000} << QByteArray("%3C56KB");
    }

    void downloadSpeedRidesOnTheHits()
    {
        QFETCH(QList<double>, speeds);
        QFETCH(QByteArray, label);

        Analytics analytics;
        QVERIFY(analytics.load());
        QJsonArray steps;
        for (double speed : speeds)
            steps.append(progressStep(speed));
        steps.append(resultStep("1.4.1", "1.4.2"));
        QVERIFY(analytics.play(steps));
        const QList<Request> hits = analytics.hits(2);
        QCOMPARE(hits.size(), 2);
        // The groups hold the variable's name, value and scope, 2 being SessionScope. Without
        // progress the text is empty, and the page's "utme" with it.
        const QByteArray custom = label.isEmpty() ? QByteArray() : "8(DownloadSpeed)9(" + label + ")11(2)";
        QVERIFY2(!hitWithUtme(hits, custom).target.isEmpty(), "the page hit");
        QVERIFY2(!hitWithUtme(hits, custom + "5(Update*Updated*1.4.2)").target.isEmpty(), "the event hit");
    }

    void gameLaunches_data()
    {
        QTest::addColumn<bool>("sampled");
        QTest::newRow("sampled: a timing before the first launch") << true;
        QTest::newRow("not sampled: the events only") << false;
    }

    void gameLaunches()
    {
        QFETCH(bool, sampled);
        Analytics analytics;
        QVERIFY(analytics.load(sampled));
        auto* launcher = new Launcher;
        analytics.host->api()->addObject(launcher);
        for (int i = 0; i < 3; ++i)
            emit launcher->gameLaunched();

        const QList<Request> hits = analytics.hits(sampled ? 4 : 3);
        QCOMPARE(hits.size(), sampled ? 4 : 3);
        for (int count = 1; count <= 3; ++count) {
            // The event's value is the running launch count, so three launches give (1), (2) and
            // (3). Each is looked up by its text, as arrival order is not fixed.
            const Request hit = hitWithUtme(hits, QStringLiteral("5(Game*Launch*Quenzo)(%1)").arg(count).toLatin1());
            QVERIFY2(!hit.target.isEmpty(), qPrintable(QString::number(count)));
            QCOMPARE(param(hit, "utmdt"), QByteArray("Quenzo"));
        }
        int timings = 0;
        // hasMatch() adds 1 or 0. Three launches must give a single timing, and none when the run
        // is not sampled.
        for (const Request& hit : hits)
            timings += QRegularExpression("^14\\(90!TimeBeforeFirstLaunch\\*Game\\*\\d+\\*Quenzo\\)\\(90!\\d+\\)$")
                           .match(QString::fromLatin1(param(hit, "utme")))
                           .hasMatch();
        QCOMPARE(timings, sampled ? 1 : 0);
    }

    void domainHashInTheCookie_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("hash");
        QTest::newRow("empty") << "" << "0";
        // Each byte c adds c + (c << 14): for "a", 97 + 1589248 = 1589345.
        QTest::newRow("one byte") << "a" << "1589345";
        // Bytes are taken from the last to the first. "b" gives 1605730; shifted left by 6 and
        // with "a" added it becomes 104356065. The bits from 21 upwards, here 49, are then folded
        // in by XOR, giving 104356048.
        QTest::newRow("two bytes") << "ab" << "104356048";
    }

    void domainHashInTheCookie()
    {
        QFETCH(QString, domain);
        QFETCH(QString, hash);
        Analytics analytics({{"ga.domain", domain}});
        QVERIFY(analytics.load());
        QVERIFY(analytics.play({resultStep("1.0", "1.0")}));
        const QList<Request> hits = analytics.hits(1);
        QCOMPARE(hits.size(), 1);
        // The dot ends the number, so a longer hash that starts with the same digits does not
        // pass.
        QVERIFY2(param(hits[0], "utmcc").startsWith(("__utma=" + hash + ".").toLatin1()), param(hits[0], "utmcc"));
    }

    // Titles travel decoded once by the collector; what would end or split a
    // value stays escaped.
    void titlesReachTheCollectorWhole_data()
    {
        QTest::addColumn<QString>("project");
        QTest::addColumn<QByteArray>("wire");
        QTest::newRow("space and angle brackets") << "a b<c>" << QByteArray("a%20b%3Cc%3E-1.0");
        QTest::newRow("query delimiters") << "a&b=c+d#e" << QByteArray("a%26b%3Dc%2Bd%23e-1.0");
        QTest::newRow("percent") << "100%" << QByteArray("100%25-1.0");
        QTest::newRow("url delimiters kept") << "a:b/c?d@e!f*(g)" << QByteArray("a:b/c?d@e!f*(g)-1.0");
        QTest::newRow("non-ASCII as UTF-8") << QString::fromUtf8("jeu\xC3\xA9") << QByteArray("jeu%C3%A9-1.0");
    }

    void titlesReachTheCollectorWhole()
    {
        QFETCH(QString, project);
        QFETCH(QByteArray, wire);
        Analytics analytics;
        QVERIFY(analytics.load());
        QVERIFY(analytics.play({resultStep("1.0", "1.0")}, project));
        const QList<Request> hits = analytics.hits(1);
        QCOMPARE(hits.size(), 1);
        // An unescaped "&" in the title would split it and add a parameter to the ten.
        QCOMPARE(keys(hits[0]).size(), 10);
        QCOMPARE(param(hits[0], "utmdt"), wire);
        // One decoding must give back the exact title, so a "%" has to be escaped once and not
        // twice.
        QCOMPARE(QUrl::fromPercentEncoding(param(hits[0], "utmp")), "/updater/" + project + "-1.0");
    }

    void withoutCollectorNothingIsSentNorCounted()
    {
        Analytics analytics({}, false);
        QVERIFY(analytics.load());
        // The versions differ, so with a collector this script would send a page and an event. As
        // the sink is not running, the absence of hits is judged by the settings that sending
        // would have written.
        QVERIFY(analytics.play({resultStep("1.4.1", "1.4.2")}));
        QTest::qWait(100);
        QVERIFY(analytics.setting("ga.numberOfRuns").isNull());
        QVERIFY(analytics.setting("ga.referer").isNull());
        QVERIFY2(!analytics.setting("ga.visitor").toString().isEmpty(), "the visitor is made at start all the same");
    }
};

// The macro creates the application object before the tests run; the screen size check needs a GUI
// application for its primary screen.
QTEST_MAIN(tst_GoogleAnalyticsPlugin)
#include "tst_GoogleAnalyticsPlugin.moc"
