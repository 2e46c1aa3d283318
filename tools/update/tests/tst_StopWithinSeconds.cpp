#include <TestFiles.h>
#include <UpdateHostFixture.h>

#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <csignal>

// A center that accepts the connection and then says nothing, at each step
// of an installation: SIGTERM stops osmero-update within 3 s whatever it
// waits for; without a signal the request fails once the answer time-out
// has passed, and the last line says so. No Qt warning reaches the console.
//
// The silence: nginx hands the step's requests to a listener of the test
// that never answers.
class tst_StopWithinSeconds : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup() { m_fixture.endCase(); }
    void silentCenter_data();
    void silentCenter();
    void signalAtStart_data();
    void signalAtStart();

private:
    UpdateHostFixture m_fixture;
    QTcpServer m_silent;
    QList<QTcpSocket*> m_held; // connections kept open and unanswered
};

namespace {

// Answer time-out of the runs without a signal.
const int kAnswerTimeoutMs = 1500;

struct Step
{
    const char* name;
    const char* pattern; // nginx regex of the step's requests
};

const Step kSteps[] = {
    {"state document", "/updates/state\\.ici$"},
    {"update list", "/updates/mesh(\\.json)?$"},
    {"repositories", "/repositories\\.json$"},
    {"tree", "/updates/trees/"},
    {"patch list", "/updates/patches/"},
    {"script", "/updates/scripts/"},
    {"pack", "\\.ozpc$"},
};

QString prefixOf(const QString& step)
{
    return QStringLiteral("silent-") + QString(step).replace(QLatin1Char(' '), QLatin1Char('-')) + QLatin1Char('/');
}

// Whether the process has a handler of its own for `signal` (the SigCgt
// mask of /proc/<pid>/status).
bool catches(qint64 pid, int signal)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:")) {
            bool ok = false;
            const qulonglong mask = line.mid(7).trimmed().toULongLong(&ok, 16);
            return ok && (mask >> (signal - 1)) & 1;
        }
    }
    return false;
}

} // namespace

void tst_StopWithinSeconds::initTestCase()
{
    QVERIFY(m_silent.listen(QHostAddress::LocalHost));
    connect(&m_silent, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_silent.nextPendingConnection())
            m_held << socket;
    });
    QStringList config;
    for (const Step& step : kSteps) {
        config << QStringLiteral("location /%1 { alias @ROOT@/; location ~ %2 { proxy_pass http://127.0.0.1:%3; "
                                 "proxy_read_timeout 1h; } }")
                      .arg(prefixOf(step.name), step.pattern)
                      .arg(m_silent.serverPort());
    }
    QVERIFY2(m_fixture.start(config), qPrintable(m_fixture.errorString()));
}

void tst_StopWithinSeconds::silentCenter_data()
{
    QTest::addColumn<QString>("step");
    QTest::addColumn<bool>("signal");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("last"); // the run's last line starts so
    for (const Step& step : kSteps) {
        QTest::addRow("%s, SIGTERM", step.name) << step.name << true << 130 << "Interrupted";
        QTest::addRow("%s, no signal", step.name)
            << step.name << false << 1 << QStringLiteral("no answer from 127.0.0.1 for 1.5 s");
    }
}

void tst_StopWithinSeconds::silentCenter()
{
    QFETCH(QString, step);
    QFETCH(bool, signal);
    QFETCH(int, exitCode);
    QFETCH(QString, last);

    QTemporaryDir work;
    const QString script = work.filePath("install.js");
    QVERIFY(writeFile(script, "var installed = true;\n"));
    const QUrl center = m_fixture.center().server().url(prefixOf(step) + m_fixture.center().caseName() + '/');
    QVERIFY2(m_fixture.center().publish({m_fixture.gamePath("v1")}, {"--script", "1:install=" + script}, center),
             qPrintable(m_fixture.center().errorString()));

    // From the moment the step's request meets the silence.
    QElapsedTimer sinceSilence;
    QProcess* host = nullptr;
    auto signalOnce = [&] {
        if (signal && host && sinceSilence.isValid())
            ::kill(pid_t(host->processId()), SIGTERM);
    };
    m_held.clear();
    const QMetaObject::Connection silenced = connect(&m_silent, &QTcpServer::newConnection, this, [&] {
        if (sinceSilence.isValid())
            return;
        sinceSilence.start();
        signalOnce();
    });
    const UpdateHostFixture::Run run = m_fixture.run(
        {"--center", center.toString()}, false, QString(),
        [&](QProcess& process, const QByteArray&) {
            if (!host) {
                host = &process;
                signalOnce();
            }
        },
        {QStringLiteral("BV_ANSWER_TIMEOUT_MS=%1").arg(kAnswerTimeoutMs)});
    disconnect(silenced);
    qDeleteAll(m_held);
    m_held.clear();

    QVERIFY2(sinceSilence.isValid(), qPrintable("the run never reached the silence:\n" + run.out + run.err));
    const qint64 elapsed = sinceSilence.elapsed();
    QCOMPARE(run.exitCode, exitCode);
    const qint64 bound = signal ? 3000 : kAnswerTimeoutMs + 3000;
    QVERIFY2(elapsed < bound, qPrintable(QStringLiteral("%1 ms after the silence").arg(elapsed)));
    const QString lastOut = UpdateHostFixture::lastLine(signal ? run.out : run.err);
    QVERIFY2(lastOut.startsWith(last) || lastOut.contains(": " + last), qPrintable(lastOut));
    // A silent center gets the hint of one that is down, where the failure
    // kept the reply's error (the patch list's keeps its words only).
    const QString down = QStringLiteral("no answer from 127.0.0.1 for 1.5 s. Is the update center running, and is "
                                        "--center its URL?");
    if (!signal && step != QLatin1String("patch list"))
        QVERIFY2(lastOut.endsWith(down), qPrintable(lastOut));
    // The console holds the program's own lines only.
    QVERIFY2(!run.err.contains("QIODevice") && !run.err.contains("QNetwork") && !run.out.contains("QIODevice"),
             run.err.constData());
    QVERIFY2(signal || run.err.count('\n') == 1, run.err.constData());
}

void tst_StopWithinSeconds::signalAtStart_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGINT") << int(SIGINT);
    QTest::newRow("SIGTERM") << int(SIGTERM);
}

// SIGINT or SIGTERM as soon as osmero-update takes it, long before its run
// reads the center: the same end as later, 130 and "Interrupted".
void tst_StopWithinSeconds::signalAtStart()
{
    QFETCH(int, signal);
    const QUrl center =
        m_fixture.center().server().url(prefixOf(QStringLiteral("state document")) + m_fixture.center().caseName() + '/');
    QVERIFY2(m_fixture.center().publish({m_fixture.gamePath("v1")}, {}, center),
             qPrintable(m_fixture.center().errorString()));

    QProcess host;
    host.start(UpdateHostFixture::hostPath(),
               {"--center", center.toString(), "--project", m_fixture.projectName(), m_fixture.installDir()});
    QVERIFY(host.waitForStarted(10000));
    QElapsedTimer waited;
    waited.start();
    while (!catches(host.processId(), signal) && host.state() == QProcess::Running && waited.elapsed() < 10000)
        QThread::usleep(100);
    QVERIFY2(catches(host.processId(), signal), "osmero-update never took the signal");
    ::kill(pid_t(host.processId()), signal);
    QVERIFY(host.waitForFinished(10000));
    qDeleteAll(m_held);
    m_held.clear();
    const QByteArray out = host.readAllStandardOutput();
    const QByteArray err = host.readAllStandardError();
    QCOMPARE(host.exitStatus(), QProcess::NormalExit);
    QCOMPARE(host.exitCode(), 130);
    QVERIFY2(UpdateHostFixture::lastLine(out) == "Interrupted", qPrintable(out + err));
    QVERIFY2(!err.contains("QIODevice") && !err.contains("QNetwork"), err.constData());
}

QTEST_GUILESS_MAIN(tst_StopWithinSeconds)
#include "tst_StopWithinSeconds.moc"
