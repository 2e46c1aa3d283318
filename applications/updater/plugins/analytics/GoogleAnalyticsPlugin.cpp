/*
 * Reports updates and game launches to a Google Analytics collector as requests for its __utm.gif.
 * Signals of the update engine and the game launcher reach the on... slots, which turn them into
 * page views, events or timings. Each of these raises a counter, fills a dictionary through
 * initDict(), adds its own fields and ends in sendAnalyticsData(), which builds the URL and sends
 * it. Visitor, session and run data live in the host's "ga." settings, so init() must have run
 * before anything is sent, and every hit sent updates the values the next one reads.
 */
#include "GoogleAnalyticsPlugin.h"

#include <bvo/updater/IGameLauncher.h>
#include <bvo/updater/INetworkManager.h>
#include <bvo/updater/ISystemInfo.h>
#include <bvo/updater/IUpdateEngine.h>
#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <vornik/Strings.h>

#include <QDateTime>
#include <QGuiApplication>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QScreen>
#include <QUrl>

#include <limits>

namespace bvo {
namespace updater {

namespace {

// The names in parentheses are keys of the dictionary made by initDict(), which
// sendAnalyticsData() passes on whole as placeholders. Renaming a key means renaming it here too.
const QString kCookieTemplate = QStringLiteral(
    "__utma=%(domainHash).%(visitorId).%(firstRun).%(lastRun).%(currentTime).%(numberOfRuns);+"
    "__utmb=%(sessionId).%(pageCount).10.%(startTime);+");

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Seconds since the epoch, rounded as the hit history has always stored them.
qint64 nowSeconds()
{
    return (nowMs() + 1) / 1000;
}

int randomInt()
{
    // The bound is exclusive, so results run from 0 to one below the largest int and the cast
    // never turns negative.
    return int(QRandomGenerator::system()->bounded(quint32(std::numeric_limits<int>::max())));
}

QByteArray percentEncoded(const QString& text)
{
    return QUrl::toPercentEncoding(text);
}

// Compares ASCII ranges directly, so the result does not depend on the locale and bytes above 127
// are always escaped.
bool isUnreserved(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    // Marks a character that is no hex digit; wireValue() then leaves the percent sign before it
    // as an ordinary character.
    return -1;
}

void appendEscaped(QByteArray& out, uchar byte)
{
    static const char digits[] = "0123456789ABCDEF";
    out.append('%').append(digits[byte >> 4]).append(digits[byte & 0xF]);
}

// One query value as it goes on the wire. The texts carry their titles,
// paths and labels percent-encoded; the collector has always received them
// decoded once and encoded again for a URL: unreserved characters and the
// URL delimiters plain, every other byte (a "%" among them) escaped. "&" and
// "#" are always escaped, and a "+" or "=" that stood escaped stays so, so
// that no title can end or split its value.
QByteArray wireValue(const QByteArray& text)
{
    static const QByteArray kept = QByteArrayLiteral(":/?@!$'()*+,;=");
    static const QByteArray meaningful = QByteArrayLiteral("+=");
    QByteArray out;
    out.reserve(text.size() + 16);
    for (int i = 0; i < text.size(); ++i) {
        uchar byte = uchar(text[i]);
        bool decoded = false;
        // A percent sign counts as an escape only with two hex digits after it. In "100%" it is a
        // plain byte and becomes "100%25", while "%2Fupdater%2F" is decoded and leaves as
        // "/updater/".
        if (byte == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 && hexValue(text[i + 2]) >= 0) {
            byte = uchar(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2]));
            decoded = true;
            i += 2;
        }
        const char c = char(byte);
        // The flag tells an escaped delimiter from a plain one: "a+b" stays as it is, and "a%2Bb"
        // is decoded to a plus but written as "%2B" again.
        if (isUnreserved(c) || (kept.contains(c) && !(decoded && meaningful.contains(c))))
            out.append(c);
        else
            appendEscaped(out, byte);
    }
    return out;
}

} // namespace

// Hashes from the last byte to the first, folding bits 21 to 27 back into the low bits after each
// step. For "ab", the "b" gives 98 + (98 << 14) = 1605730 with nothing to fold. The "a" then makes
// 104356065, whose upper bits are 49, and the exclusive or with 49 gives 104356048. An empty
// domain gives 0.
int hashDomain(const QByteArray& domain)
{
    quint32 h = 0;
    for (int i = domain.size() - 1; i >= 0; --i) {
        // Bytes above 127 are sign-extended on every platform, whether or not plain char is signed
        // there, so the hash comes out the same everywhere.
        const quint32 c = quint32(qint32(qint8(domain[i])));
        h = ((h << 6) & 0x0FFFFFFF) + c + (c << 14);
        const quint32 g = h & 0x0FE00000;
        if (g != 0)
            h ^= g >> 21;
    }
    return int(h);
}

GoogleAnalyticsPlugin::GoogleAnalyticsPlugin() : m_constructionTime(nowMs())
{
    // One run in a hundred reports its timings.
    m_sampled = QRandomGenerator::system()->bounded(100) == 0;
}

GoogleAnalyticsPlugin::~GoogleAnalyticsPlugin() = default;

bool GoogleAnalyticsPlugin::init()
{
    m_collectorUrl = api->getSetting(QStringLiteral("ga.collector_url")).toString();
    // The request path starts with its own slash, so trailing ones are removed to avoid a double
    // slash.
    while (m_collectorUrl.endsWith(QLatin1Char('/')))
        m_collectorUrl.chop(1);
    m_accountId = api->getSetting(QStringLiteral("ga.account_id")).toString().toUtf8();
    m_domain = api->getSetting(QStringLiteral("ga.domain")).toString().toUtf8();

    api->setSetting(QStringLiteral("ga.sessiontime"), qint64(nowSeconds()), false);
    api->setSetting(QStringLiteral("ga.sessionId"), randomInt(), false);
    api->setSetting(QStringLiteral("ga.domainHash"), hashDomain(m_domain), false);
    // The visitor number is drawn only when none is stored, so it stays the same from then on,
    // whereas the session values above are replaced at every init().
    if (api->getSetting(QStringLiteral("ga.visitor")).toString().isEmpty())
        api->setSetting(QStringLiteral("ga.visitor"), QString::number(randomInt()), true);

    // Connects to objects that already exist. A missing one arrives as a null pointer, which
    // objectAdded() ignores, and can still be connected when it is announced later.
    objectAdded(api->getObject<IUpdateEngine>());
    objectAdded(api->getQObject<IGameLauncher>());
    return true;
}

void GoogleAnalyticsPlugin::objectAdded(QObject* object)
{
    if (auto* engine = qobject_cast<IUpdateEngine*>(object)) {
        // An object announced again must not double every report.
        connect(engine, &IUpdateEngine::projectUpdated, this, &GoogleAnalyticsPlugin::onProjectUpdated,
                Qt::UniqueConnection);
        connect(engine, &IUpdateEngine::progress, this, &GoogleAnalyticsPlugin::onProgress, Qt::UniqueConnection);
        connect(engine, &IUpdateEngine::projectChanged, this, &GoogleAnalyticsPlugin::onProjectChanged,
                Qt::UniqueConnection);
        return;
    }
    if (object && qobject_cast<IGameLauncher*>(object))
        connect(object, SIGNAL(gameLaunched()), this, SLOT(onGameLaunched()), Qt::UniqueConnection);
}

// A counter that has not been set counts as 0, so the first call stores 1.
void GoogleAnalyticsPlugin::raiseCounter(const QString& key)
{
    api->setSetting(key, api->getSetting(key, 0u).toUInt() + 1, false);
}

// Collects the fields common to all hits, with a default title and path that the senders
// overwrite. The counters are read here, so a sender has to raise its own before calling this.
QHash<QString, QVariant> GoogleAnalyticsPlugin::initDict() const
{
    int firstRun = api->getSetting(QStringLiteral("ga.firstrun"), 0).toInt();
    int lastRun = api->getSetting(QStringLiteral("ga.lastrun"), 0).toInt();
    const int numberOfRuns = api->getSetting(QStringLiteral("ga.numberOfRuns"), 1).toInt();
    const int now = int(nowSeconds());
    // Stands for the very first hit, when no earlier times are stored: all three timestamps in the
    // cookie are then the current time.
    if (numberOfRuns == 1) {
        firstRun = now;
        lastRun = now;
    }
    const QScreen* screen = QGuiApplication::primaryScreen();
    // Without a primary screen the geometry is empty and the resolution is reported as "0x0".
    const QRect geometry = screen ? screen->geometry() : QRect();

    QHash<QString, QVariant> dict;
    dict.insert(QStringLiteral("visitorId"), api->getSetting(QStringLiteral("ga.visitor")));
    dict.insert(QStringLiteral("sessionId"), api->getSetting(QStringLiteral("ga.sessionId")).toString());
    dict.insert(QStringLiteral("randomNumber"), randomInt());
    dict.insert(QStringLiteral("firstRun"), firstRun);
    dict.insert(QStringLiteral("lastRun"), lastRun);
    dict.insert(QStringLiteral("currentTime"), now);
    dict.insert(QStringLiteral("startTime"), api->getSetting(QStringLiteral("ga.sessiontime")));
    dict.insert(QStringLiteral("numberOfRuns"), numberOfRuns);
    // Both values go in with a single arg() call, so a percent sign in the first cannot be taken
    // for a place marker of the second.
    dict.insert(QStringLiteral("culture"), QStringLiteral("%1-%2").arg(
                                               api->getSetting(QStringLiteral("i18n.community"), QString()).toString(),
                                               api->getSetting(QStringLiteral("i18n.lang"), QString()).toString()));
    dict.insert(QStringLiteral("screenResolution"),
                QStringLiteral("%1x%2").arg(geometry.width()).arg(geometry.height()));
    dict.insert(QStringLiteral("requestTitle"), QByteArray());
    dict.insert(QStringLiteral("requestPath"), percentEncoded(QStringLiteral("/updater/")));
    dict.insert(QStringLiteral("pageCount"), api->getSetting(QStringLiteral("ga.pageCount"), 0u).toUInt());
    dict.insert(QStringLiteral("domainHash"), api->getSetting(QStringLiteral("ga.domainHash"), 0u).toUInt());
    return dict;
}

void GoogleAnalyticsPlugin::sendAnalyticsPage(const QString& title, const QString& path)
{
    raiseCounter(QStringLiteral("ga.pageCount"));
    QHash<QString, QVariant> dict = initDict();
    dict.insert(QStringLiteral("requestTitle"), percentEncoded(title));
    dict.insert(QStringLiteral("requestPath"),
                percentEncoded(path.isEmpty() ? QStringLiteral("/updater/") + title : path));
    sendAnalyticsData(dict);
}

void GoogleAnalyticsPlugin::sendAnalyticsEvent(const QString& page, const QString& category, const QString& action,
                                               const QString& label, int value)
{
    raiseCounter(QStringLiteral("ga.eventCount"));
    QHash<QString, QVariant> dict = initDict();
    dict.insert(QStringLiteral("requestTitle"), percentEncoded(page));
    dict.insert(QStringLiteral("requestPath"), percentEncoded(QStringLiteral("/updater/") + page));
    // Category "Game", action "Launch", label "Chess" and value 2 give "5(Game*Launch*Chess)(2)".
    // An empty label and a value of 0 are left out, so a 0 cannot be told from no value.
    QString utme = QStringLiteral("5(") + category + QLatin1Char('*') + action;
    if (!label.isEmpty())
        utme += QLatin1Char('*') + label;
    utme += QLatin1Char(')');
    if (value != 0)
        utme += QStringLiteral("(%1)").arg(value);
    dict.insert(QStringLiteral("utme"), utme);
    dict.insert(QStringLiteral("utmt"), QStringLiteral("event"));
    sendAnalyticsData(dict);
}

// Carries the time twice, once among the names and once as the value: 1500 for "UpdateTime" in
// "Update" with label "Chess" gives "14(90!UpdateTime*Update*1500*Chess)(90!1500)". Unlike an
// event it sets no "utmt", so that parameter is absent from the request.
void GoogleAnalyticsPlugin::sendAnalyticsTimer(const QString& page, const QString& category, const QString& variable,
                                               int time, const QString& label)
{
    raiseCounter(QStringLiteral("ga.eventCount"));
    QHash<QString, QVariant> dict = initDict();
    dict.insert(QStringLiteral("requestTitle"), percentEncoded(page));
    dict.insert(QStringLiteral("requestPath"), percentEncoded(QStringLiteral("/updater/") + page));
    QString utme = QStringLiteral("14(90!") + variable + QLatin1Char('*') + category + QLatin1Char('*') +
                   QString::number(time);
    if (!label.isEmpty())
        utme += QLatin1Char('*') + label;
    utme += QStringLiteral(")(90!%1)").arg(time);
    dict.insert(QStringLiteral("utme"), utme);
    sendAnalyticsData(dict);
}

// Keeps at most one variable per index: a new value replaces the old one and a null value removes
// it. A variable that stays set goes out with every later hit.
void GoogleAnalyticsPlugin::setCustomVariable(int index, const QString& name, const QVariant& value,
                                              CustomVariable::Scope scope)
{
    if (value.isNull()) {
        m_customVariables.remove(index);
        return;
    }
    CustomVariable variable;
    variable.index = index;
    variable.scope = scope;
    variable.name = name;
    variable.value = value;
    m_customVariables.insert(index, variable);
}

QString GoogleAnalyticsPlugin::customVariablesToString() const
{
    if (m_customVariables.isEmpty())
        return QString();
    QString names = QStringLiteral("8(");
    QString values = QStringLiteral("9(");
    QString scopes = QStringLiteral("11(");
    bool written = false;
    bool afterGap = false;
    // Writes only indexes 1 to 5, in ascending order. An entry that follows a gap needs its index
    // as a prefix, while one that follows its neighbour does not. With names a at 1, b at 3 and c
    // at 4, the first group reads "8(a*3!b*c)", and the values and scopes take the same marks.
    for (int index = 1; index <= 5; ++index) {
        const auto found = m_customVariables.constFind(index);
        if (found == m_customVariables.constEnd()) {
            afterGap = true;
            continue;
        }
        if (written) {
            names += QLatin1Char('*');
            values += QLatin1Char('*');
            scopes += QLatin1Char('*');
        }
        if (afterGap) {
            const QString mark = QString::number(index) + QLatin1Char('!');
            names += mark;
            values += mark;
            scopes += mark;
        }
        names += QString::fromLatin1(percentEncoded(found->name));
        values += QString::fromLatin1(percentEncoded(found->value.toString()));
        scopes += QString::number(found->scope);
        written = true;
        afterGap = false;
    }
    return names + QLatin1Char(')') + values + QLatin1Char(')') + scopes + QLatin1Char(')');
}

// Describes the system in the style of a browser's agent string. Without system information, or
// with an operating system not listed here, the part in parentheses is left out and only the
// product and its version remain.
QString GoogleAnalyticsPlugin::getUserAgent() const
{
    QString platform;
    if (const ISystemInfo* system = api->getObject<ISystemInfo>()) {
        const QString name = system->value("OsName").toString();
        const QString arch = system->value("OsArch").toString();
        // Hosts name the 64-bit Intel architecture either way.
        const bool x64 = arch == QLatin1String("amd64") || arch == QLatin1String("x86_64");
        if (name.compare(QLatin1String("linux"), Qt::CaseInsensitive) == 0) {
            platform = QStringLiteral("X11; U; Linux %1").arg(x64 ? QStringLiteral("x86_64") : QStringLiteral("i686"));
        } else if (name.compare(QLatin1String("windows"), Qt::CaseInsensitive) == 0) {
            platform = QStringLiteral("Windows NT %1").arg(system->value("OsVersion").toString());
            if (x64)
                platform += QStringLiteral(" WOW64; Win64; IA64");
        } else if (name.compare(QLatin1String("macosx"), Qt::CaseInsensitive) == 0) {
            platform = QStringLiteral("Macintosh; U; Intel Mac OS X %1; %2")
                           .arg(system->value("OsVersion").toString(),
                                x64 ? QStringLiteral("x86_64") : QStringLiteral("i686"));
        }
    }
    QString agent = QStringLiteral("Osmero/%1").arg(
        api->getSetting(QString::fromLatin1(UPSETTING_UPDATER_VERSION), QString()).toString());
    if (!platform.isEmpty())
        agent += QStringLiteral(" ( %1 )").arg(platform);
    return agent;
}

// Takes the dictionary by value and is the last step of every hit. Without a network manager or
// collector address it returns before any setting is written, so the run count and timestamps do
// not advance for hits that were not sent.
void GoogleAnalyticsPlugin::sendAnalyticsData(QHash<QString, QVariant> dict)
{
    INetworkManager* network = api->getObject<INetworkManager>();
    if (!network || m_collectorUrl.isEmpty())
        return;

    // Read before the end of this method stores the current page under the same key, so each hit
    // names the one before it. The first has none and sends "-".
    const QString referer = api->getSetting(QStringLiteral("ga.referer"), QString()).toString();
    const QByteArray referrer = percentEncoded(referer.isEmpty() ? QStringLiteral("-") : referer);

    QVariantMap placeholders;
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it)
        placeholders.insert(it.key(), it.value());
    const QByteArray cookie = bv_string_replace(kCookieTemplate, placeholders).toUtf8();
    // Titles and paths are stored as encoded byte arrays and are taken as they are through
    // bytes(); the other values are converted to text first.
    auto text = [&dict](const char* key) { return dict.value(QLatin1String(key)).toString().toUtf8(); };
    auto bytes = [&dict](const char* key) { return dict.value(QLatin1String(key)).toByteArray(); };

    // The map keeps its keys sorted, so the parameters always go out in the same alphabetical
    // order, whatever the order of insertion.
    QMap<QByteArray, QByteArray> parameters;
    parameters.insert("utmac", m_accountId);
    parameters.insert("utmcc", cookie);
    parameters.insert("utmdt", bytes("requestTitle"));
    // The custom variables come first and the event or timing text follows directly. Both may be
    // empty, and the parameter is still sent.
    parameters.insert("utme", customVariablesToString().toUtf8() + text("utme"));
    parameters.insert("utmhid", text("sessionId"));
    parameters.insert("utmn", text("randomNumber"));
    parameters.insert("utmp", bytes("requestPath"));
    parameters.insert("utmr", referrer);
    parameters.insert("utmsr", text("screenResolution"));
    if (dict.contains(QStringLiteral("utmt")))
        parameters.insert("utmt", text("utmt"));
    parameters.insert("utmul", text("culture"));

    QByteArray url = m_collectorUrl.toUtf8() + "/__utm.gif?";
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        if (it != parameters.constBegin())
            url += '&';
        url += it.key() + '=' + wireValue(it.value());
    }

    QNetworkRequest request(QUrl::fromEncoded(url));
    request.setRawHeader("User-Agent", getUserAgent().toLocal8Bit());
    // The reply is not examined; it only has to be deleted once it has finished. The settings
    // below are written without waiting for it.
    if (QNetworkReply* reply = network->get(request))
        connect(reply, &QNetworkReply::finished, reply, &QObject::deleteLater);

    api->setSetting(QStringLiteral("ga.firstrun"), dict.value(QStringLiteral("firstRun")).toUInt(), true);
    api->setSetting(QStringLiteral("ga.lastrun"), dict.value(QStringLiteral("currentTime")).toUInt(), true);
    // Goes up with every hit, not once per start of the program. After the first hit it is 2,
    // which ends the special case in initDict().
    api->setSetting(QStringLiteral("ga.numberOfRuns"), dict.value(QStringLiteral("numberOfRuns")).toUInt() + 1, true);
    api->setSetting(QStringLiteral("ga.referer"),
                    QStringLiteral("http://%1/%2").arg(QString::fromUtf8(m_domain), QString::fromLatin1(bytes("requestPath"))),
                    false);
}

// Buckets must stay in ascending order, because the first bound above the speed wins. Bounds are
// exclusive: 28672 bytes per second is exactly 28 * 1024 and yields "<56KB", and 100 * 1024 * 1024
// or more yields ">100MB".
QString GoogleAnalyticsPlugin::speedToString(quint64 bytesPerSecond)
{
    static const struct
    {
        quint64 below;
        const char* label;
    } buckets[] = {
        {28 * 1024, "<28KB"},          {56 * 1024, "<56KB"},         {128 * 1024, "<128KB"},
        {256 * 1024, "<256KB"},        {512 * 1024, "<512KB"},       {1024 * 1024, "<1MB"},
        {2 * 1024 * 1024, "<2MB"},     {3 * 1024 * 1024, "<3MB"},    {5 * 1024 * 1024, "<5MB"},
        {10 * 1024 * 1024, "<10MB"},   {20 * 1024 * 1024, "<20MB"},  {50 * 1024 * 1024, "<50MB"},
        {100 * 1024 * 1024, "<100MB"},
    };
    for (const auto& bucket : buckets) {
        if (bytesPerSecond < bucket.below)
            return QString::fromLatin1(bucket.label);
    }
    return QStringLiteral(">100MB");
}

// Starts the clock that the update time and its estimate are measured from. Setting the estimate
// to 0 lets onProgress() make a new one.
void GoogleAnalyticsPlugin::onProjectChanged(const QString& project)
{
    Q_UNUSED(project);
    m_updateStart = quint64(nowMs());
    m_estimatedDuration = 0;
}

void GoogleAnalyticsPlugin::onProgress(bvo::osmero::Progress progress)
{
    // The estimate is made once per project, at the first report of at least a quarter done, and
    // is the time elapsed plus the remaining time predicted then. With 10000 ms elapsed and 30000
    // to go it is 40000.
    if (m_estimatedDuration == 0 && progress.progress(-1) >= 0.25) {
        const double elapsed = double(quint64(nowMs()) - m_updateStart);
        m_estimatedDuration = quint64(elapsed + progress.eta(-1));
    }
    // Seeds the mean with the current speed while it is still zero, so idle reports at the start
    // do not drag it down. After two reports of 0, a speed of 90 gives (2 * 90 + 90) / 3 = 90; a
    // following 50 gives (3 * 90 + 50) / 4 = 80.
    if (m_meanSpeed == 0.0)
        m_meanSpeed = progress.speed();
    m_meanSpeed = (m_progressSamples * m_meanSpeed + progress.speed()) / (m_progressSamples + 1);
    ++m_progressSamples;
}

// A failed update sends a single error event. A successful one sends a page view, and also an
// "Updated" event if the version changed. The two timings follow only in a sampled run.
void GoogleAnalyticsPlugin::onProjectUpdated(bvo::osmero::UpdateResultPtr result)
{
    if (!result)
        return;
    const int errorType = result->error;
    if (errorType != 0) {
        sendAnalyticsEvent(result->projectName, QStringLiteral("Update"), QStringLiteral("Error"),
                           result->error.message(), errorType);
        return;
    }
    // Set before the page view, so that this hit already carries the speed.
    if (m_meanSpeed > 0.0)
        setCustomVariable(1, QStringLiteral("DownloadSpeed"), speedToString(quint64(m_meanSpeed)),
                          CustomVariable::SessionScope);
    const QString newVersion = result->newVersion.toString();
    const QString title = result->projectName + QLatin1Char('-') + newVersion;
    sendAnalyticsPage(title, QString());
    if (result->previousVersion == result->newVersion)
        return;
    sendAnalyticsEvent(title, QStringLiteral("Update"), QStringLiteral("Updated"), newVersion, 0);
    if (!m_sampled)
        return;
    sendAnalyticsTimer(result->projectName, QStringLiteral("Update"), QStringLiteral("UpdateTime"),
                       int(quint64(nowMs()) - m_updateStart), result->projectName);
    sendAnalyticsTimer(result->projectName, QStringLiteral("Update"), QStringLiteral("EstimatedUpdateTime"),
                       int(m_estimatedDuration), result->projectName);
}

void GoogleAnalyticsPlugin::onGameLaunched()
{
    const QString game = api->getSetting(QString::fromLatin1(UPSETTING_GAME_NAME), QString()).toString();
    // Tested before the count goes up, so the timing can be sent only for the first launch. It is
    // measured from the construction of the plugin.
    if (m_gameLaunchCount == 0 && m_sampled)
        sendAnalyticsTimer(game, QStringLiteral("Game"), QStringLiteral("TimeBeforeFirstLaunch"),
                           int(nowMs() - m_constructionTime), game);
    ++m_gameLaunchCount;
    // The raised count is the event's value: 1 for the first launch, 2 for the second. It is never
    // 0 here, so sendAnalyticsEvent() does not drop it.
    sendAnalyticsEvent(game, QStringLiteral("Game"), QStringLiteral("Launch"), game, m_gameLaunchCount);
}

} // namespace updater
} // namespace bvo
