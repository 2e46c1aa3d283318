#include "GateSettings.h"
#include "HttpCollectorSink.h"
#include "RemoteCenterFixture.h"
#include "TestFiles.h"
#include "XServer.h"

#include <vornik/ICISettings.h>

#include <QColor>
#include <QDeadlineTimer>
#include <QDirIterator>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTextDocumentFragment>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace {

// Copies the tree, permissions included; false when a file could not be.
bool copyTree(const QString& from, const QString& to)
{
    const QDir source(from);
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString target = QDir(to).filePath(source.relativeFilePath(it.next()));
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(it.filePath(), target)
            || !QFile::setPermissions(target, it.fileInfo().permissions()))
            return false;
    }
    return true;
}

} // namespace

// The updater folder the build lays out, copied where a player would have
// it and started as a player starts it, through the gate at its top, on a
// Java game that osmero-publish published and nginx serves: a game
// installed as root (BV_INSTALL_AS_ROOT) whose update waits for the
// player's consent, goes through osmero-service, and ends with the game
// byte for byte the new version. A plug-in of the test's, added to the
// copy, saves the window at each state and clicks for the player.
//
// The gate does not pass the updater's exit code on: the updater's own
// "osmero-updater ends with code N" line tells it, the gate's code tells
// whether it ended normally or by which signal.
class tst_DeployedUpdater : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void updatesTheGameAndPlaysIt();
    void errorBoxSaysWhy_data();
    void errorBoxSaysWhy();
    void refusalNamesEachPathOnce_data();
    void refusalNamesEachPathOnce();
    void waitingWindowSaysWhatItWaitsFor();
    void longErrorScrollsWithTheWheel_data();
    void longErrorScrollsWithTheWheel();
    void interruptedUpdateEndsAtTheNextStart_data();
    void interruptedUpdateEndsAtTheNextStart();
    void failedElevationOffersTheUpdateAgain_data();
    void failedElevationOffersTheUpdateAgain();
    void ownClosedFolderSaysHowToOpenIt_data();
    void ownClosedFolderSaysHowToOpenIt();
    void unusableDataFolderSaysWhich_data();
    void unusableDataFolderSaysWhich();
    void detailsSayWhereTheLogIs_data();
    void detailsSayWhereTheLogIs();
    void gameNewerThanItsServerIsPlayed_data();
    void gameNewerThanItsServerIsPlayed();
    void playersGameRunsWithTheirRights();

private:
    // The copy's paths.
    QString appDir() const { return m_copy->filePath("Data/Updater Halvir"); }
    QString gameDir() const { return m_copy->filePath("Data/Quenzo"); }
    QString dataPath(const QString& name) const { return appDir() + "/data/" + name; }
    QString log() const { return QString::fromUtf8(readFile(dataPath("logs/osmero-updater.log"))); }
    static QString builtFolder() { return qEnvironmentVariable("OSMERO_BINARY_DIR") + "/updater"; }
    static QString artefacts()
    {
        return qEnvironmentVariable("OSMERO_BINARY_DIR") + "/test-artefacts/tst_DeployedUpdater";
    }
    // The progress display of an update, as the watcher saw it: the bar's
    // filled width matches its percentage in each screenshot, from an empty
    // bar at the first report to a full one at 100 %; the percentage moves,
    // and the time left at the steady speed of the slow center is never
    // more than an hour.
    void progressTellsTheTruth(const QString& log);
    // The width of the bar's coloured part in a screenshot of the window.
    static int filledWidth(const QImage& window);
    // The numbers that `pattern`'s one group captures in the log, in order.
    QStringList logNumbers(const QString& pattern) const;
    // The "watch state" lines of the log, as their numbers.
    QStringList states() const { return logNumbers("watch state (\\d+)"); }
    // The exit codes the updater's runs ended with, as their log says.
    QStringList updaterEnds() const { return logNumbers("osmero-updater ends with code (\\d+)"); }
    // The "utme" values of the analytics hits, decoded.
    QByteArrayList eventsSent() const;
    // The watcher's last "label" line whose plain text holds `text`; the
    // plain text is its last group.
    QRegularExpressionMatch labelLayout(const QString& text) const;
    // The same once it fits, waiting up to 10 s: the watcher logs a state's
    // layouts again once the event loop has laid them out, line by line, so
    // an earlier one may be the last written when the log is read. The last
    // one when none fits by then.
    QRegularExpressionMatch settledLayout(const QString& text) const;
    // What is wrong with a label's layout; empty when the text fits the
    // label, the label is seen whole or its area scrolls to every line of
    // it, inside its box, and the box lies inside the window.
    static QString layoutProblem(const QRegularExpressionMatch& layout);

    // Version 1 published and installed by osmero-update, then versions 1
    // and 2 published, version 2 final, served slowly when asked.
    void installFirstVersionAndPublishTheSecond(bool slow);
    // The shipped deployment with the case's center, a project name of its
    // own, data beside the updater, analytics sent to the sink and the
    // game's marker file as its argument.
    void deploy(const QUrl& center);
    // The test's plug-in in the copy, with its descriptor data.
    void addWatcher(const QByteArray& data);
    // Starts the copy's gate as a player would; the updater it starts
    // inherits the environment, with `extra` added.
    void startGate(QProcess& gate, const QStringList& extra = {});
    // Starts the copy's gate as a player who is not root ("nobody") would,
    // with `path` as the only PATH; the copy is opened to that player.
    // `installedAsRoot`: the game counts as root's (BV_INSTALL_AS_ROOT), so
    // that its update waits for a click. False, with the reason in *skip,
    // where this cannot be done.
    bool startGateAsNobody(QProcess& gate, const QString& path, QString* skip, bool installedAsRoot = true);
    // The updater that `gate` started: the process whose parent is the gate
    // and whose executable is the copy's osmero-updater (until its exec the
    // gate's child still runs the gate). 0 when there is none.
    pid_t updaterOf(const QProcess& gate) const;
    // Kills a gate that still runs, and its updater.
    void endGate(QProcess& gate) const;
    // Waits for the gate's end; its exit code, -1 when it crashed, was
    // killed or did not end in time.
    static int waitForEnd(QProcess& gate);

    RemoteCenterFixture m_center;
    HttpCollectorSink m_collector;
    QTemporaryDir m_game; // versions v1 and v2
    std::unique_ptr<QTemporaryDir> m_copy;
    QString m_marker;
    QString m_record; // where the game records its process, when set
    // The kernel range the copies' gate gets when the shipped one leaves out
    // the running kernel.
    std::optional<std::pair<QString, QString>> m_kernelRange;
};

QStringList tst_DeployedUpdater::logNumbers(const QString& pattern) const
{
    QStringList numbers;
    auto it = QRegularExpression(pattern).globalMatch(log());
    while (it.hasNext())
        numbers << it.next().captured(1);
    return numbers;
}

int tst_DeployedUpdater::filledWidth(const QImage& window)
{
    // The game window's track: 680 pixels from x 11, its segments from y 473,
    // 23 high; below the gloss and the shine, a segment's colour is pure.
    const int left = 11;
    const int y = 473 + 17;
    int filled = 0;
    for (int x = left; x < left + 680; ++x) {
        const QColor colour = window.pixelColor(x, y);
        // The empty track is a pale grey-beige; the group colours are vivid.
        if (colour.hsvSaturation() > 100)
            ++filled;
    }
    return filled;
}

void tst_DeployedUpdater::progressTellsTheTruth(const QString& log)
{
    QStringList percentages;
    QRegularExpressionMatchIterator reports = QRegularExpression("watch progress (\\d+%) \\| (.*)").globalMatch(log);
    while (reports.hasNext()) {
        const QRegularExpressionMatch report = reports.next();
        if (percentages.isEmpty() || percentages.last() != report.captured(1))
            percentages << report.captured(1);
        QVERIFY2(!report.captured(2).contains("More than an hour"), qPrintable(report.captured(0)));
    }
    QVERIFY2(percentages.size() >= 3, qPrintable(percentages.join(' ')));
    QCOMPARE(percentages.last(), QString("100%"));
    for (int i = 1; i < percentages.size(); ++i)
        QVERIFY2(percentages[i].chopped(1).toInt() >= percentages[i - 1].chopped(1).toInt(),
                 qPrintable(percentages.join(' ')));

    QStringList shots;
    QRegularExpressionMatchIterator it =
        QRegularExpression("watch progress shot (\\S+/(progress-\\w+)\\.png) (\\d+)%").globalMatch(log);
    while (it.hasNext()) {
        const QRegularExpressionMatch shot = it.next();
        const QImage image(shot.captured(1));
        QVERIFY2(!image.isNull(), qPrintable(shot.captured(1)));
        const int percent = shot.captured(3).toInt();
        const int filled = filledWidth(image);
        // Rounding of the label and the bar's rounded ends: 2 % of the track.
        QVERIFY2(qAbs(filled - percent * 680 / 100) <= 14,
                 qPrintable(QString("%1: %2 px filled at %3%").arg(shot.captured(2)).arg(filled).arg(percent)));
        // Every report at 100 % saves "progress-end" again, over the last.
        if (shots.isEmpty() || shots.last() != shot.captured(2))
            shots << shot.captured(2);
    }
    QCOMPARE(shots, (QStringList{"progress-first", "progress-middle", "progress-end"}));
}

QByteArrayList tst_DeployedUpdater::eventsSent() const
{
    QByteArrayList events;
    for (const HttpCollectorSink::Request& hit : m_collector.requests()) {
        for (const auto& pair : hit.query()) {
            if (pair.first == "utme")
                events << QByteArray::fromPercentEncoding(pair.second);
        }
    }
    return events;
}

void tst_DeployedUpdater::initTestCase()
{
    for (const QString& program : {QString("launchgate"), QString("Data/Updater Halvir/osmero-updater")}) {
        const QString path = builtFolder() + "/" + program;
        QVERIFY2(QFileInfo(path).isExecutable(), qPrintable("the build lays out " + path));
    }
    // The shipped gate refuses a kernel outside its range; on such a machine
    // the copies get a range around the running kernel.
    GateSettings shipped;
    QString error;
    QVERIFY2(shipped.load(builtFolder() + "/launchgate.ini", &error), qPrintable(error));
    utsname system{};
    QCOMPARE(uname(&system), 0);
    const SystemVersion running = SystemVersion::fromRelease(QString::fromLatin1(system.release));
    if (!shipped.isSupportedOS(running)) {
        m_kernelRange = std::make_pair(running.toString(), QString::number(running.major + 1));
        qInfo("Kernel %s lies outside the shipped range %s to %s: the copies' launchgate.ini supports %s to %s",
              qPrintable(running.toString()), qPrintable(shipped.supportedFrom.toString()),
              qPrintable(shipped.supportedBelow.toString()), qPrintable(m_kernelRange->first),
              qPrintable(m_kernelRange->second));
    }

    const QString javac = QStandardPaths::findExecutable("javac");
    QVERIFY2(!javac.isEmpty(), "the JDK is part of the setup");
    QVERIFY2(m_center.start({"location /slow/ { alias @ROOT@/; limit_rate 128k; }",
                             "location /broken/ { return 500; }", "location /loop/ { return 302 /loop/; }"}),
             qPrintable(m_center.errorString()));
    QVERIFY2(m_collector.start(), qPrintable(m_collector.errorString()));

    // The game: a main class that writes "Quenzo <version>" into the file its
    // first argument names, and, given a second, the ids and environment of
    // its process into that file; a world edited by version 2, which adds
    // its music.
    const QDir game(m_game.path());
    const QByteArray world = noise(256 * 1024, 1);
    QByteArray edited = world;
    edited.replace(1000, 64, noise(64, 2));
    QVERIFY(writeFile(game.filePath("v1/data/world.dat"), world));
    QVERIFY(writeFile(game.filePath("v2/data/world.dat"), edited));
    QVERIFY(writeFile(game.filePath("v2/data/music.dat"), noise(1024 * 1024, 3)));
    for (const QString& version : QStringList{"1", "2"}) {
        const QString source = game.filePath("src" + version + "/Main.java");
        QVERIFY(writeFile(source, "import java.nio.file.*;\n"
                                  "public class Main {\n"
                                  "    public static void main(String[] args) throws Exception {\n"
                                  "        Files.write(Paths.get(args[0]), \"Quenzo "
                                      + version.toUtf8() + "\\n\".getBytes(\"UTF-8\"));\n"
                                  "        if (args.length < 2)\n"
                                  "            return;\n"
                                  "        StringBuilder record = new StringBuilder();\n"
                                  "        for (String line : Files.readAllLines(Paths.get(\"/proc/self/status\")))\n"
                                  "            if (line.startsWith(\"Uid:\") || line.startsWith(\"Groups:\"))\n"
                                  "                record.append(line).append('\\n');\n"
                                  "        for (java.util.Map.Entry<String, String> e : System.getenv().entrySet())\n"
                                  "            record.append(e.getKey()).append('=').append(e.getValue()).append('\\n');\n"
                                  "        Files.write(Paths.get(args[1]), record.toString().getBytes(\"UTF-8\"));\n"
                                  "    }\n"
                                  "}\n"));
        QProcess compile;
        compile.start(javac, {"-d", game.filePath("v" + version), source});
        QVERIFY(compile.waitForFinished(120000));
        QVERIFY2(compile.exitCode() == 0, compile.readAllStandardError().constData());
    }
    QVERIFY(installedFiles(game.filePath("v1")).value("Main.class") != installedFiles(game.filePath("v2")).value("Main.class"));
}

void tst_DeployedUpdater::init()
{
    QVERIFY(m_center.beginCase());
    m_center.setProjectName(QString("deployed%1%2").arg(QCoreApplication::applicationPid()).arg(m_center.caseName()));
    m_copy = std::make_unique<QTemporaryDir>();
    QVERIFY(copyTree(builtFolder(), m_copy->path()));
    m_marker = m_copy->filePath("played");
    m_record.clear();
    if (m_kernelRange) {
        QSettings gate(m_copy->filePath("launchgate.ini"), QSettings::IniFormat);
        gate.setValue("kernel/supported_from", m_kernelRange->first);
        gate.setValue("kernel/supported_below", m_kernelRange->second);
        gate.sync();
        QCOMPARE(gate.status(), QSettings::NoError);
    }
}

void tst_DeployedUpdater::cleanup()
{
    // The updater's log outlives a failed case, for its reader.
    if (QTest::currentTestFailed()) {
        QString name = QString("%1-%2.log").arg(QTest::currentTestFunction(), QTest::currentDataTag());
        writeFile(artefacts() + "/" + name.replace(QRegularExpression("[^A-Za-z0-9.-]+"), "_"),
                  readFile(dataPath("logs/osmero-updater.log")));
    }
    QDir(QDir::tempPath() + "/Brenvo/" + m_center.projectName()).removeRecursively();
    m_copy.reset();
    m_center.endCase();
}

void tst_DeployedUpdater::installFirstVersionAndPublishTheSecond(bool slow)
{
    const QString v1 = m_game.filePath("v1");
    const QString v2 = m_game.filePath("v2");
    QVERIFY2(m_center.publish({v1}, {"--final", "1"}), qPrintable(m_center.errorString()));
    QProcess install;
    install.start(qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/osmero-update",
                  {"--center", m_center.centerUrl().toString(), "--project", m_center.projectName(), gameDir()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    QCOMPARE(installedFiles(gameDir()), installedFiles(v1));

    const QUrl url = slow ? m_center.server().url("slow/" + m_center.caseName() + "/") : m_center.centerUrl();
    QVERIFY2(m_center.publish({v1, v2}, {"--final", "2"}, url), qPrintable(m_center.errorString()));
    deploy(url);
}

void tst_DeployedUpdater::deploy(const QUrl& center)
{
    const QString file = appDir() + "/osmero-updater.deploy";
    ICISettings shipped(file);
    QVERIFY2(shipped.evaluate(), qPrintable(shipped.errorString()));
    QCOMPARE(QDir::cleanPath(QDir(appDir()).filePath(shipped.value("game_dir").toString())), gameDir());
    QVariantMap settings = shipped.value("settings").toMap();
    settings.insert("ga.collector_url", m_collector.baseUrl().toString());
    settings.insert("launcher.options", m_record.isEmpty() ? QStringList{m_marker} : QStringList{m_marker, m_record});
    const QVariantMap deployment{{"update_center", center.toString()},
                                 {"project", m_center.projectName()},
                                 {"game_dir", shipped.value("game_dir")},
                                 {"plugins_dir", shipped.value("plugins_dir")},
                                 {"data_dir", "data"},
                                 {"settings", settings}};
    // A JSON object is a deployment document too.
    QVERIFY(writeFile(file, QJsonDocument(QJsonObject::fromVariantMap(deployment)).toJson()));
}

void tst_DeployedUpdater::addWatcher(const QByteArray& data)
{
    const QString plugins = appDir() + "/plugins/";
    QVERIFY(QFile::copy(qEnvironmentVariable("OSMERO_BINARY_DIR") + "/testplugins/libWindowWatchPlugin.so",
                        plugins + "libwatch.so"));
    QVERIFY(writeFile(plugins + "watch.updaterplugin",
                      "name = \"watch\"\ndepends = [\"quenzointerface\"]\n" + data + "\n"));
}

void tst_DeployedUpdater::startGate(QProcess& gate, const QStringList& extra)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("BV_INSTALL_AS_ROOT", "1");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    for (const QString& variable : extra)
        environment.insert(variable.section('=', 0, 0), variable.section('=', 1));
    gate.setProcessEnvironment(environment);
    gate.start(m_copy->filePath("launchgate"), QStringList());
    QVERIFY2(gate.waitForStarted(10000), qPrintable(gate.errorString()));
}

bool tst_DeployedUpdater::startGateAsNobody(QProcess& gate, const QString& path, QString* skip, bool installedAsRoot)
{
    if (geteuid() != 0) {
        *skip = "the test runs the player as nobody through setpriv, which needs root";
        return false;
    }
    const QString setpriv = QStandardPaths::findExecutable("setpriv");
    if (setpriv.isEmpty()) {
        *skip = "running as another user than root needs setpriv";
        return false;
    }
    // The player reads the copy, writes the updater's data and its own
    // home and temporary files; the game stays root's.
    const QString home = m_copy->filePath("home");
    const QString temp = m_copy->filePath("tmp");
    for (const QString& directory : {appDir() + "/data", home, temp}) {
        if (!QDir().mkpath(directory) || chmod(QFile::encodeName(directory).constData(), 0777) != 0) {
            *skip = "cannot open " + directory + " to nobody";
            return false;
        }
    }
    if (chmod(QFile::encodeName(m_copy->path()).constData(), 0755) != 0) {
        *skip = "cannot open the copy to nobody";
        return false;
    }
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (installedAsRoot)
        environment.insert("BV_INSTALL_AS_ROOT", "1");
    else
        environment.remove("BV_INSTALL_AS_ROOT");
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    environment.insert("PATH", path);
    environment.insert("HOME", home);
    environment.insert("TMPDIR", temp);
    environment.remove("XDG_RUNTIME_DIR");
    gate.setProcessEnvironment(environment);
    gate.start(setpriv, {"--reuid=65534", "--regid=65534", "--clear-groups", "--", m_copy->filePath("launchgate")});
    if (!gate.waitForStarted(10000)) {
        *skip = "setpriv does not start: " + gate.errorString();
        return false;
    }
    return true;
}

pid_t tst_DeployedUpdater::updaterOf(const QProcess& gate) const
{
    const QString updater = QFileInfo(appDir() + "/osmero-updater").canonicalFilePath();
    const QStringList processes = QDir("/proc").entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& process : processes) {
        bool isPid = false;
        const pid_t pid = process.toInt(&isPid);
        if (!isPid)
            continue;
        // "pid (command) state ppid ...": the command may hold blanks and
        // parentheses, the fields after its last ")" cannot.
        const QByteArray stat = readFile("/proc/" + process + "/stat");
        const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toLongLong() == gate.processId()
            && QFile::symLinkTarget("/proc/" + process + "/exe") == updater)
            return pid;
    }
    return 0;
}

void tst_DeployedUpdater::endGate(QProcess& gate) const
{
    if (gate.state() == QProcess::NotRunning)
        return;
    if (const pid_t updater = updaterOf(gate))
        ::kill(updater, SIGKILL);
    gate.kill();
    gate.waitForFinished();
}

int tst_DeployedUpdater::waitForEnd(QProcess& gate)
{
    if (!gate.waitForFinished(120000)) {
        gate.kill();
        gate.waitForFinished();
        return -1;
    }
    return gate.exitStatus() == QProcess::NormalExit ? gate.exitCode() : -1;
}

// The gate opens the updater: CheckingUpdates, ElevationRequested (the
// watcher clicks the update button), Updating, UpToDate, each saved; the
// game is version 2; Play (the window's Ctrl+P) runs it, it writes its
// marker and ends, then the updater with 0, then the gate with 0.
void tst_DeployedUpdater::updatesTheGameAndPlaysIt()
{
    if (geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    // Slowly served, so that the progress shows a while.
    installFirstVersionAndPublishTheSecond(true);
    addWatcher("data.screenshots = \"" + artefacts().toUtf8()
               + "\"\ndata.click = { \"4\" = \"bvo::updater::FancySkinnedButton\" }\n"
                 "data.shortcut = { \"16\" = \"Ctrl+P\" }");

    QProcess gate;
    startGate(gate);
    const int code = waitForEnd(gate);
    const QString log = this->log();
    const QString output = QString::fromUtf8(gate.readAllStandardOutput());
    QVERIFY2(code == 0, gate.readAllStandardError().right(2000).constData());
    QCOMPARE(updaterEnds(), QStringList{"0"});
    // The gate's own lines come before the updater's.
    const QStringList lines = output.split('\n');
    QVERIFY2(lines.size() >= 2 && lines[0].startsWith("Running on Linux "), qPrintable(output.left(500)));
    QCOMPARE(lines[1], QFileInfo(m_copy->path()).canonicalFilePath());
    QCOMPARE(states(), (QStringList{"2", "4", "8", "16"}));
    for (const QString& shot : QStringList{"1-CheckingUpdates", "2-ElevationRequested", "3-Updating", "4-UpToDate"})
        QVERIFY2(log.contains("watch screenshot " + artefacts() + "/" + shot + ".png"), qPrintable(shot));
    QVERIFY(log.contains("watch clicked bvo::updater::FancySkinnedButton"));
    QVERIFY(log.contains("watch triggered Ctrl+P"));
    progressTellsTheTruth(log);
    QVERIFY2(log.contains("Starting service"), "the files went through osmero-service");
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_game.filePath("v2")));

    QCOMPARE(readFile(m_marker), QByteArray("Quenzo 2\n"));
    QVERIFY(log.contains("Game started (1)"));
    QVERIFY(log.contains("All games ended (1)"));
    QVERIFY2(!QFileInfo::exists(dataPath(".crash_handler_marker")), "a normal end removes the marker");

    // The last hit may still be on its way when the updater ends. An
    // event's "utme" follows the custom variables set before it.
    const auto sent = [this](const QByteArray& event) {
        for (const QByteArray& utme : eventsSent()) {
            if (utme.endsWith(event))
                return true;
        }
        return false;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(sent("5(Update*Updated*2)") && sent("5(Game*Launch*Quenzo)(1)"),
                              eventsSent().join(' ').constData(), 10000);
    for (const HttpCollectorSink::Request& hit : m_collector.requests())
        QVERIFY2(hit.target.startsWith("/__utm.gif?"), hit.target.constData());
}

QRegularExpressionMatch tst_DeployedUpdater::labelLayout(const QString& text) const
{
    const QRegularExpression layout("watch label text (\\d+)x(\\d+) label (-?\\d+),(-?\\d+),(\\d+)x(\\d+) shown "
                                    "(-?\\d+),(-?\\d+),(\\d+)x(\\d+) scroll (\\d) (\\d+) box (-?\\d+),(-?\\d+),"
                                    "(\\d+)x(\\d+) window (\\d+)x(\\d+) \\| (.*) \\(record ");
    QRegularExpressionMatch last;
    for (auto it = layout.globalMatch(log()); it.hasNext();) {
        const QRegularExpressionMatch line = it.next();
        if (line.captured(19).contains(text))
            last = line;
    }
    return last;
}

QRegularExpressionMatch tst_DeployedUpdater::settledLayout(const QString& text) const
{
    QDeadlineTimer deadline(10000);
    QRegularExpressionMatch layout = labelLayout(text);
    while (!(layout.hasMatch() && layoutProblem(layout).isEmpty()) && !deadline.hasExpired()) {
        QTest::qWait(50);
        layout = labelLayout(text);
    }
    return layout;
}

QString tst_DeployedUpdater::layoutProblem(const QRegularExpressionMatch& layout)
{
    const auto number = [&layout](int i) { return layout.captured(i).toInt(); };
    const auto rect = [&number](int first) {
        return QRect(number(first), number(first + 1), number(first + 2), number(first + 3));
    };
    const QRect label = rect(3);
    const QRect shown = rect(7);
    const QRect box = rect(13);
    const QRect window(0, 0, number(17), number(18));
    const bool scrolls = number(11) == 1;
    if (number(1) > label.width() || number(2) > label.height())
        return "the text does not fit its label: " + layout.captured(0);
    if (!scrolls && shown != label)
        return "a part of the label is hidden and nothing scrolls: " + layout.captured(0);
    if (scrolls && (shown.height() <= 0 || number(12) != label.height() - shown.height()))
        return "the scroll bar does not reach every line: " + layout.captured(0);
    if (!box.contains(shown))
        return "the text shows outside its box: " + layout.captured(0);
    if (!window.contains(box))
        return "the box lies outside the window: " + layout.captured(0);
    return QString();
}

void tst_DeployedUpdater::errorBoxSaysWhy_data()
{
    QTest::addColumn<QString>("kind");
    // Patterns; {center}, {project} and {dir} stand for the case's own.
    QTest::addColumn<QString>("headline"); // the box's first line, in words
    QTest::addColumn<QString>("hint");     // its line of its own, when there is one
    QTest::addColumn<QString>("details");  // in the box's details
    const QString state = "{center}projects/{project}/updates/state\\.ici";
    const QString unreachable = "The game's update server could not be reached\\.";
    const QString tryLater =
        "Check your internet connection, then try again later\\. If it goes on, the game's servers may be down\\.";
    QTest::newRow("center down") << "refused" << unreachable << tryLater
                                 << "Error 36: Can not download " + state + ": Connection refused$";
    QTest::newRow("nothing published: 404")
        << "nothing" << "The game's update server did not have the update\\." << tryLater
        << "Error 404: Can not download " + state + ": server replied 404 Not Found$";
    QTest::newRow("a server error: 500")
        << "broken" << unreachable << tryLater << "Error \\d+: Can not download " + state + ": .*500";
    // Until the HTTP client tells a redirect it gave up on, what it read
    // there is no update.
    QTest::newRow("a redirect that loops")
        << "loop" << "The game's update server (could not be reached|did not have the update)\\." << tryLater
        << "Error \\d+: .*state\\.(ici|json)";
    QTest::newRow("a damaged pack")
        << "damaged pack" << "A file of the update, \\S+, arrived damaged\\."
        << "Try again later\\. If it goes on, the game's publisher must publish the update again\\."
        << "Error 37: http\\S+/patch_ressources/ozpc/\\S+\\.ozpc: (inflating failed|VCDIFF decoding failed|(MD5|CRC-32) "
           "of the (decoded|packed) bytes is)";
    // BV_ANSWER_TIMEOUT_MS makes its 60 s 1.5.
    QTest::newRow("a center that takes the connection and never answers")
        << "silent" << unreachable << tryLater
        << "Error 36: Can not download " + state + ": no answer from 127\\.0\\.0\\.1 for 1\\.5 s$";
    const QString size = "\\d+(\\.\\d+)? [KMG]?B";
    QTest::newRow("a game that does not fit on its disk")
        << "small disk"
        << "Not enough space on disk to update: needs " + size + " free on {dir}, " + size + " free"
        << "Free some disk space and run the updater again\\." << "Error 145$";
    // Administrator rights change nothing there: no Update button first.
    QTest::newRow("a game folder nobody may write")
        << "immutable"
        << "Version 2 of the game is available, but it can not be installed: not even an administrator may write in "
           "the game folder\\."
        << "Ask whoever manages this computer to make the game folder writable, then start the updater again\\."
        << "Error 146: Operation not permitted\\. Game folder: {dir}$";
    QTest::newRow("a game on a read-only disk")
        << "read-only"
        << "Version 2 of the game is available, but it can not be installed: the game folder is on a disk mounted "
           "read-only\\."
        << "Mount that disk read-write, or move the game to a disk that is, then start the updater again\\."
        << "Error 146: Read-only file system\\. Game folder: {dir}$";
}

// A failed update, as a player started it through the gate: the window's
// error box says in the player's words what failed, on a line of its own
// what to do, and keeps the error's number, the address and the technical
// cause for its details, which never repeat the headline; no word of the
// update center or its URL; the box holds all of it, inside the window.
void tst_DeployedUpdater::errorBoxSaysWhy()
{
    QFETCH(QString, kind);
    QFETCH(QString, headline);
    QFETCH(QString, hint);
    QFETCH(QString, details);
    QString center = m_center.centerUrl().toString();
    // An immutable folder outlives its copy otherwise.
    const auto unstick = qScopeGuard([this, kind] {
        if (kind == "immutable")
            QProcess::execute("chattr", {"-i", gameDir()});
    });
    // A center that takes connections and never says a word.
    QTcpServer silent;
    QStringList environment;
    // The small or read-only disk's mount, undone before its folder goes.
    const auto unmount = qScopeGuard([this, kind] {
        if (kind == "small disk" || kind == "read-only")
            QProcess::execute("umount", {gameDir()});
    });
    if (kind == "refused") {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        center = QString("http://127.0.0.1:%1/").arg(probe.serverPort());
        probe.close();
        deploy(QUrl(center));
    } else if (kind == "silent") {
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        center = QString("http://127.0.0.1:%1/").arg(silent.serverPort());
        environment << "BV_ANSWER_TIMEOUT_MS=1500";
        deploy(QUrl(center));
    } else if (kind == "small disk") {
        if (geteuid() != 0)
            QSKIP("mounting a small disk needs root");
        // Version 1 fits in 1 MiB; the update to 2 needs about twice its
        // 1 MiB of music more.
        QVERIFY(QDir().mkpath(gameDir()));
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=1m", "tmpfs", gameDir()}) != 0)
            QSKIP("this machine does not let the test mount a tmpfs");
        installFirstVersionAndPublishTheSecond(false);
    } else if (kind == "read-only") {
        if (geteuid() != 0)
            QSKIP("mounting a disk needs root");
        QVERIFY(QDir().mkpath(gameDir()));
        if (QProcess::execute("mount", {"-t", "tmpfs", "-o", "size=16m", "tmpfs", gameDir()}) != 0)
            QSKIP("this machine does not let the test mount a tmpfs");
        installFirstVersionAndPublishTheSecond(false);
        QCOMPARE(QProcess::execute("mount", {"-o", "remount,ro", gameDir()}), 0);
    } else if (kind == "broken" || kind == "loop") {
        center = m_center.server().url(kind + "/").toString();
        deploy(QUrl(center));
    } else if (kind == "nothing") {
        deploy(QUrl(center));
    } else {
        if (geteuid() != 0)
            QSKIP("osmero-service starts without a password prompt only for root");
        installFirstVersionAndPublishTheSecond(false);
        if (kind == "damaged pack") {
            QVERIFY(damagePacks(m_center.centerDir()));
        } else if (QProcess::execute("chattr", {"+i", gameDir()}) != 0) {
            QSKIP("chattr +i is not available on this file system");
        }
    }
    const QString shots = artefacts() + "/error-" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
    addWatcher("data.screenshots = \"" + shots.toUtf8()
               + "\"\ndata.click = { \"4\" = \"bvo::updater::FancySkinnedButton\" }");

    QProcess gate;
    startGate(gate, environment);
    // A failed check leaves nothing running.
    const auto stop = qScopeGuard([&gate, this] { endGate(gate); });
    QTRY_VERIFY2_WITH_TIMEOUT(states().contains("256"), qPrintable(log()), 120000);
    // The box logs the HTML it shows.
    const auto fill = [&](QString pattern) {
        return pattern.replace("{center}", QRegularExpression::escape(center))
            .replace("{project}", QRegularExpression::escape(m_center.projectName()))
            .replace("{dir}", QRegularExpression::escape(gameDir()));
    };
    const QRegularExpression shown("\\[0\\] (" + fill(headline) + ")" + (hint.isEmpty() ? "" : "<br />" + fill(hint))
                                   + " \\(setError ");
    QTRY_VERIFY2_WITH_TIMEOUT(shown.match(log()).hasMatch(), qPrintable(log().right(3000)), 10000);
    const QString words = shown.match(log()).captured(1);
    QVERIFY2(!words.contains(QRegularExpression("Error \\d+|Operation Failed|\\{|\\b\\d{4}\\b")), qPrintable(words));
    const QString plainHeadline = QTextDocumentFragment::fromHtml(words).toPlainText();
    const QString start = plainHeadline.left(40);
    const QRegularExpressionMatch box = settledLayout(start);
    QVERIFY2(box.hasMatch(), qPrintable(log().right(3000)));
    const QString problem = layoutProblem(box);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString boxText = box.captured(19);
    QVERIFY2(boxText.contains(QRegularExpression(fill(details))), qPrintable(boxText));
    // The details add to the headline, never repeat it.
    QCOMPARE(boxText.count(plainHeadline.simplified()), 1);
    for (const char* studio : {"update center", "its URL", "--center"})
        QVERIFY2(!boxText.contains(QLatin1String(studio)), qPrintable(boxText));
    // Nobody may write there: no Update button was offered first.
    if (kind == "immutable" || kind == "read-only")
        QCOMPARE(states(), (QStringList{"2", "256"}));
    QVERIFY(log().contains("watch screenshot " + shots + "/error-1.png"));
    const pid_t updater = updaterOf(gate);
    QVERIFY2(updater != 0, "the gate's child runs the copy's osmero-updater");
    QCOMPARE(::kill(updater, SIGTERM), 0);
    QCOMPARE(waitForEnd(gate), 0);
}

void tst_DeployedUpdater::refusalNamesEachPathOnce_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("headline");
    QTest::addColumn<QString>("advice");
    QTest::newRow("links that lead out of the game")
        << "links" << "The update can not go on: 8 symbolic links in the game folder lead outside it:"
        << "Move what they point to back into the game folder, or remove the links, then start the updater again.";
    QTest::newRow("a file of the player's where a file of the update comes")
        << "in the way"
        << "The update can not go on: a file of the update takes the place of a folder that holds files it may not "
           "remove:"
        << "Move those files out of the folder, then start the updater again.";
}

// An update the plan refuses for what the player put in the game: the box
// names each path once, relative to the game folder (a long folder once for
// all it holds), ends with what to do, and its details add the error's
// number and the game folder, not the list again.
void tst_DeployedUpdater::refusalNamesEachPathOnce()
{
    QFETCH(QString, kind);
    QFETCH(QString, headline);
    QFETCH(QString, advice);
    if (geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    QTemporaryDir versions;
    const QString v1 = versions.filePath("v1");
    const QString v2 = versions.filePath("v2");
    QVERIFY(copyTree(m_game.filePath("v1"), v1) && copyTree(m_game.filePath("v2"), v2));
    QString deep;
    while (deep.size() < 1450)
        deep += "a-folder-deep-inside-the-game-data-that-the-update-reaches/";
    if (kind == "links") {
        for (int i = 1; i <= 8; ++i)
            QVERIFY(writeFile(v2 + "/" + deep + "link" + QString::number(i) + "/asset.dat", noise(64, 10 + i)));
    } else {
        // A folder of version 1 becomes a file of version 2.
        QVERIFY(writeFile(v1 + "/data/extra/a.dat", noise(64, 30)));
        QVERIFY(writeFile(v2 + "/data/extra", noise(64, 31)));
    }
    QVERIFY2(m_center.publish({v1}, {"--final", "1"}), qPrintable(m_center.errorString()));
    QProcess install;
    install.start(qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/osmero-update",
                  {"--center", m_center.centerUrl().toString(), "--project", m_center.projectName(), gameDir()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    QVERIFY2(m_center.publish({v1, v2}, {"--final", "2"}), qPrintable(m_center.errorString()));
    deploy(m_center.centerUrl());
    // What the player put in the game, and how the box names it.
    QStringList named;
    if (kind == "links") {
        QVERIFY(QDir().mkpath(gameDir() + "/" + deep));
        for (int i = 1; i <= 8; ++i) {
            const QString outside = versions.filePath("outside" + QString::number(i));
            QVERIFY(QDir().mkpath(outside));
            QVERIFY(QFile::link(outside, gameDir() + "/" + deep + "link" + QString::number(i)));
            named << QString("link%1 (to %2)").arg(i).arg(QFileInfo(outside).canonicalFilePath());
        }
        named << "In " + deep + ": ";
    } else {
        QVERIFY(writeFile(gameDir() + "/data/extra/mine.txt", "the player's"));
        named << "data/extra: mine.txt";
    }
    const QString shots = artefacts() + "/refusal-" + QString(kind).replace(' ', '-');
    addWatcher("data.screenshots = \"" + shots.toUtf8()
               + "\"\ndata.click = { \"4\" = \"bvo::updater::FancySkinnedButton\" }");

    QProcess gate;
    startGate(gate);
    const auto stop = qScopeGuard([&gate, this] { endGate(gate); });
    QTRY_VERIFY2_WITH_TIMEOUT(states().contains("256"), qPrintable(log().right(3000)), 120000);
    const QRegularExpression shown("\\[0\\] (The update can not go on: .*) \\(setError ");
    QTRY_VERIFY2_WITH_TIMEOUT(shown.match(log()).hasMatch(), qPrintable(log().right(3000)), 10000);
    const QString html = shown.match(log()).captured(1);
    QVERIFY2(html.startsWith(headline.toHtmlEscaped() + "<br />"), qPrintable(html.left(300)));
    QVERIFY2(html.endsWith("<br />" + advice.toHtmlEscaped()), qPrintable(html.right(300)));
    for (const QString& path : qAsConst(named))
        QVERIFY2(html.count(path.toHtmlEscaped()) == 1, qPrintable(path.left(100) + "\n" + html));
    QVERIFY2(!html.contains(gameDir()), "paths in the game are named from its folder");
    // The engine's refusal, some 25,000 characters for the links, stays in
    // the log.
    QVERIFY2(html.size() < 4000, qPrintable(QString::number(html.size())));

    // As the screen shows it, once the event loop has laid the box out.
    QTRY_VERIFY2_WITH_TIMEOUT(log().contains("watch screenshot " + shots + "/error-1-shown.png"),
                              qPrintable(log().right(3000)), 10000);
    const QRegularExpressionMatch box = settledLayout(headline.left(40));
    QVERIFY2(box.hasMatch(), qPrintable(log().right(3000)));
    const QString problem = layoutProblem(box);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(box.captured(19).endsWith(advice + " Error 146. Game folder: " + gameDir()),
             qPrintable(box.captured(19).right(500)));
    QCOMPARE(box.captured(19).count(gameDir()), 1);
    const pid_t updater = updaterOf(gate);
    QVERIFY2(updater != 0, "the gate's child runs the copy's osmero-updater");
    QCOMPARE(::kill(updater, SIGTERM), 0);
    QCOMPARE(waitForEnd(gate), 0);
}

void tst_DeployedUpdater::longErrorScrollsWithTheWheel_data()
{
    QTest::addColumn<int>("notches");
    QTest::addColumn<int>("interval"); // milliseconds between two notches
    QTest::newRow("3 notches, slowly") << 3 << 300;
    QTest::newRow("203 notches, 20 ms apart") << 203 << 20;
}

// An update refused for 8 links that lead out of the game, deep in a folder
// of 1,450 characters: the box scrolls its long text, and the wheel turned
// at any pace over it shows the text at the scroll bar's place, as the
// screen shows it: the same pixels as the handle dragged there.
void tst_DeployedUpdater::longErrorScrollsWithTheWheel()
{
    QFETCH(int, notches);
    QFETCH(int, interval);
    if (geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    QString deep;
    while (deep.size() < 1450)
        deep += "a-folder-deep-inside-the-game-data-that-the-update-reaches/";
    QTemporaryDir versions;
    const QString v2 = versions.filePath("v2");
    QVERIFY(copyTree(m_game.filePath("v2"), v2));
    for (int i = 1; i <= 8; ++i)
        QVERIFY(writeFile(v2 + "/" + deep + "link" + QString::number(i) + "/asset.dat", noise(64, 10 + i)));
    QVERIFY2(m_center.publish({m_game.filePath("v1")}, {"--final", "1"}), qPrintable(m_center.errorString()));
    QProcess install;
    install.start(qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/osmero-update",
                  {"--center", m_center.centerUrl().toString(), "--project", m_center.projectName(), gameDir()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    QVERIFY2(m_center.publish({m_game.filePath("v1"), v2}, {"--final", "2"}), qPrintable(m_center.errorString()));
    deploy(m_center.centerUrl());
    // The links, each to a folder outside the game.
    QVERIFY(QDir().mkpath(gameDir() + "/" + deep));
    for (int i = 1; i <= 8; ++i) {
        const QString outside = versions.filePath("outside" + QString::number(i));
        QVERIFY(QDir().mkpath(outside));
        QVERIFY(QFile::link(outside, gameDir() + "/" + deep + "link" + QString::number(i)));
    }
    const QString shots = artefacts() + "/wheel-" + QString(QTest::currentDataTag()).replace(QRegularExpression("\\W+"), "-");
    addWatcher("data.screenshots = \"" + shots.toUtf8() + "\"\ndata.click = { \"4\" = \"bvo::updater::FancySkinnedButton\" }"
               + "\ndata.wheel = { notches = " + QByteArray::number(notches) + ", interval = " + QByteArray::number(interval) + " }");

    // On an X server of its own, where the window's pixels are the X
    // server's, as a player's are.
    XServer xServer;
    QString why;
    const QString display = xServer.start(&why);
    QVERIFY2(!display.isEmpty(), qPrintable(why));
    QProcess gate;
    startGate(gate, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display});
    const auto stop = qScopeGuard([&gate, this] { endGate(gate); });
    const QRegularExpression wheeled("watch wheel value (\\d+) of (\\d+): (\\d+) pixels differ from the dragged text, "
                                     "(\\d+) from the top");
    QTRY_VERIFY2_WITH_TIMEOUT(wheeled.match(log()).hasMatch(), qPrintable(log().right(3000)), 120000);
    const QRegularExpressionMatch result = wheeled.match(log());
    qInfo("%s", qPrintable(result.captured(0)));
    // The error names every link, and the box scrolls it.
    QVERIFY2(log().contains("link8"), qPrintable(log().right(3000)));
    QVERIFY2(result.captured(2).toInt() > 0, qPrintable(result.captured(0)));
    QVERIFY2(result.captured(1).toInt() > 0, qPrintable(result.captured(0)));
    QVERIFY2(result.captured(4).toInt() > 0, qPrintable("the text stayed at the top: " + result.captured(0)));
    QVERIFY2(result.captured(3).toInt() == 0, qPrintable("the wheeled text is not the text at the scroll bar's place: "
                                                         + result.captured(0)));
    for (const QString picture : {"wheel-top", "wheel-wheeled", "wheel-dragged"})
        QVERIFY2(QFileInfo::exists(shots + "/" + picture + ".png"), qPrintable(picture));
    const pid_t updater = updaterOf(gate);
    QVERIFY2(updater != 0, "the gate's child runs the copy's osmero-updater");
    QCOMPARE(::kill(updater, SIGTERM), 0);
    QCOMPARE(waitForEnd(gate), 0);
}

// A game installed as root whose update waits for the player's click: the
// window says which version is installed, which one is available and that
// updating needs administrator rights, laid out inside the window.
void tst_DeployedUpdater::waitingWindowSaysWhatItWaitsFor()
{
    installFirstVersionAndPublishTheSecond(false);
    const QString shots = artefacts() + "/waiting";
    addWatcher("data.screenshots = \"" + shots.toUtf8() + "\"");

    QProcess gate;
    startGate(gate);
    // A failed check leaves nothing running.
    const auto stop = qScopeGuard([&gate, this] { endGate(gate); });
    QTRY_VERIFY2_WITH_TIMEOUT(states().contains("4"), qPrintable(log()), 60000);
    const QRegularExpressionMatch status = settledLayout("administrator rights");
    QVERIFY2(status.hasMatch(), qPrintable(log().right(3000)));
    const QString problem = layoutProblem(status);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString said = status.captured(19);
    const QRegularExpressionMatch versions =
        QRegularExpression("Version (\\S+) installed, (\\S+) available\\. Updating needs administrator rights\\.")
            .match(said);
    QVERIFY2(versions.hasMatch(), qPrintable(said));
    QVERIFY2(versions.captured(1).startsWith("1"), qPrintable(said));
    QVERIFY2(versions.captured(2).startsWith("2"), qPrintable(said));
    QVERIFY(log().contains("watch screenshot " + shots + "/2-ElevationRequested.png"));
    const pid_t updater = updaterOf(gate);
    QVERIFY2(updater != 0, "the gate's child runs the copy's osmero-updater");
    QCOMPARE(::kill(updater, SIGTERM), 0);
    QCOMPARE(waitForEnd(gate), 0);
}

void tst_DeployedUpdater::interruptedUpdateEndsAtTheNextStart_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("gateExitCode");
    QTest::addColumn<QStringList>("firstRunEnds"); // the codes the first run's log ends with
    QTest::addColumn<int>("crashReports");
    QTest::newRow("kill -9: a crash the next start tells") << int(SIGKILL) << int(SIGKILL) << QStringList() << 1;
    QTest::newRow("SIGTERM: a clean stop") << int(SIGTERM) << 0 << QStringList{QString::number(128 + SIGTERM)} << 0;
    QTest::newRow("SIGINT: a clean stop") << int(SIGINT) << 0 << QStringList{QString::number(128 + SIGINT)} << 0;
}

// A signal to the gate's updater while the update downloads; the next start
// through the gate asks again, and ends with version 2.
void tst_DeployedUpdater::interruptedUpdateEndsAtTheNextStart()
{
    QFETCH(int, signalNumber);
    QFETCH(int, gateExitCode);
    QFETCH(QStringList, firstRunEnds);
    QFETCH(int, crashReports);
    if (geteuid() != 0)
        QSKIP("osmero-service starts without a password prompt only for root");
    installFirstVersionAndPublishTheSecond(true);
    addWatcher("data.click = { \"4\" = \"bvo::updater::FancySkinnedButton\" }");

    {
        QProcess gate;
        startGate(gate);
        // Its 1 MiB take the slow location some 8 s.
        QTRY_VERIFY_WITH_TIMEOUT(log().contains("Download of data/music.dat"), 60000);
        QTest::qWait(1000);
        QCOMPARE(states(), (QStringList{"2", "4", "8"}));
        const pid_t updater = updaterOf(gate);
        QVERIFY2(updater != 0, "the gate's child runs the copy's osmero-updater");
        QVERIFY2(log().contains(QString("started (pid %1)").arg(updater)), "the process whose log this is");
        QCOMPARE(::kill(updater, signalNumber), 0);
        QCOMPARE(waitForEnd(gate), gateExitCode);
    }
    QCOMPARE(updaterEnds(), firstRunEnds);
    QVERIFY2(installedFiles(gameDir()) != installedFiles(m_game.filePath("v2")), "stopped before the end");
    if (crashReports == 0) {
        QVERIFY2(log().contains("Engine stopped"), qPrintable(log()));
        QVERIFY2(!QFileInfo::exists(dataPath(".crash_handler_marker")), "a stopped updater removes its marker");
    }

    QProcess gate;
    startGate(gate);
    QTRY_VERIFY2_WITH_TIMEOUT(states().size() == 7, qPrintable(log()), 90000);
    QCOMPARE(states().mid(3), (QStringList{"2", "4", "8", "16"}));
    QCOMPARE(log().count("Previous execution crashed"), crashReports);
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_game.filePath("v2")));
    const pid_t updater = updaterOf(gate);
    QVERIFY2(updater != 0, "the gate's child runs the copy's osmero-updater");
    QCOMPARE(::kill(updater, SIGTERM), 0);
    QCOMPARE(waitForEnd(gate), 0);
    QCOMPARE(updaterEnds(), firstRunEnds + QStringList{QString::number(128 + SIGTERM)});
}

void tst_DeployedUpdater::failedElevationOffersTheUpdateAgain_data()
{
    QTest::addColumn<QByteArray>("pkexec"); // the stand-in's command; empty: none on PATH
    QTest::addColumn<QString>("cause");
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("logged"); // what the updater's log says of it
    QTest::newRow("no pkexec") << QByteArray() << "pkexec is not installed"
                               << "Install pkexec (policykit-1), then try again."
                               << "Not running as root and pkexec is not installed";
    QTest::newRow("prompt dismissed: pkexec exits 126")
        << QByteArray("exit 126") << "the request was dismissed"
        << "Try again, and give an administrator's password when asked."
        << "The service did not connect: the request was dismissed";
    QTest::newRow("not authorized: pkexec exits 127")
        << QByteArray("exit 127") << "the request was refused"
        << "Try again with the password of a user who may administer this computer."
        << "The service did not connect: the request was refused";
}

// A game of root's, a player who is not root, an update needed: the player
// clicks Update, osmero-service cannot start through pkexec (a stand-in on
// PATH, or none), and the window says why beside the Update button, which
// the player clicks again: pkexec is asked again and the same box returns.
void tst_DeployedUpdater::failedElevationOffersTheUpdateAgain()
{
    QFETCH(QByteArray, pkexec);
    QFETCH(QString, cause);
    QFETCH(QString, hint);
    QFETCH(QString, logged);
    installFirstVersionAndPublishTheSecond(false);
    const QString screenshots = artefacts() + "/elevation-" + QString(QTest::currentDataTag()).section(':', 0, 0).replace(' ', '-');
    const QByteArray failed = "260"; // ElevationRequested | UpdateFailed
    addWatcher("data.screenshots = \"" + screenshots.toUtf8()
               + "\"\ndata.click = { \"4\" = \"bvo::updater::FancySkinnedButton\", \"" + failed
               + "\" = \"bvo::updater::FancySkinnedButton\" }");
    // The updater saves them as nobody.
    QVERIFY(QDir().mkpath(screenshots));
    QCOMPARE(chmod(QFile::encodeName(screenshots).constData(), 0777), 0);
    const QString standIn = m_copy->filePath("stand-in");
    const QString calls = standIn + "/calls";
    QVERIFY(QDir().mkpath(standIn));
    QCOMPARE(chmod(QFile::encodeName(standIn).constData(), 0777), 0);
    if (!pkexec.isEmpty()) {
        QVERIFY(writeFile(standIn + "/pkexec", "#!/bin/sh\necho \"$*\" >> \"${0%/*}/calls\"\n" + pkexec + "\n"));
        QVERIFY(QFile::setPermissions(standIn + "/pkexec", QFile::ReadOwner | QFile::ExeOwner | QFile::ReadOther
                                                               | QFile::ExeOther));
    }

    QProcess gate;
    QString skip;
    if (!startGateAsNobody(gate, standIn, &skip))
        QSKIP(qPrintable(skip));
    // A failed wait leaves no updater of nobody's behind.
    const auto stopUpdater = qScopeGuard([&] {
        if (const pid_t updater = updaterOf(gate))
            ::kill(updater, SIGKILL);
        waitForEnd(gate);
    });
    // Two failed attempts, each followed by the button's click.
    const QStringList attempt{"8", QString::fromLatin1(failed)};
    QTRY_VERIFY2_WITH_TIMEOUT(states().mid(2, 4) == attempt + attempt
                                  && log().count("watch clicked bvo::updater::FancySkinnedButton") >= 3,
                              qPrintable(states().join(' ')), 60000);
    const pid_t updater = updaterOf(gate);
    QVERIFY2(updater != 0, "the gate's child runs the copy's osmero-updater");
    QCOMPARE(::kill(updater, SIGTERM), 0);
    QCOMPARE(waitForEnd(gate), 0);

    const QString log = this->log();
    QCOMPARE(states().mid(0, 2), (QStringList{"2", "4"}));
    QVERIFY2(log.count(logged) >= 2, qPrintable(log));
    QVERIFY2(log.count("Elevation will be tried again") >= 1, "the second click elevated anew");
    if (!pkexec.isEmpty()) {
        const QStringList asked = QString::fromUtf8(readFile(calls)).split('\n', Qt::SkipEmptyParts);
        QVERIFY2(asked.size() >= 2, qPrintable(asked.join('\n')));
        QVERIFY2(asked.first().startsWith(appDir() + "/osmero-service --port="), qPrintable(asked.first()));
    }
    // The box's headline and hint, as the box logs them, and the line of
    // the run's end.
    const QString headline = "The update needs administrator rights: " + cause;
    QVERIFY2(log.count("[0] " + headline.toHtmlEscaped() + "<br />" + hint.toHtmlEscaped() + " (setError ") >= 2,
             qPrintable(log));
    QVERIFY2(!log.contains("Error 146: Can't write"), "the directory is not the cause");
    // After each failure the box and the Update button show together: the
    // watcher found the one button to click, and the box's label says why
    // with no markup shown as text.
    QVERIFY2(log.count("watch clicked bvo::updater::FancySkinnedButton") >= 3, qPrintable(log));
    QVERIFY2(!log.contains("watch cannot click"), qPrintable(log));
    // The labels the watcher saw at the first failure, up to its click.
    const QStringList afterFailure = log.section("watch state " + QString::fromLatin1(failed), 1, 1)
                                         .section("watch clicked", 0, 0)
                                         .split('\n');
    QString boxText;
    for (const QString& line : afterFailure) {
        if (line.contains("watch text ") && line.contains(cause))
            boxText = line;
    }
    QVERIFY2(boxText.contains(hint.toHtmlEscaped()), qPrintable(afterFailure.join('\n')));
    QVERIFY2(!boxText.contains("&lt;"), qPrintable(boxText));
    QVERIFY2(log.contains("watch screenshot " + screenshots + "/4-ElevationRequested+UpdateFailed.png"), qPrintable(log));
}

void tst_DeployedUpdater::ownClosedFolderSaysHowToOpenIt_data()
{
    QTest::addColumn<QString>("closed");   // the folder closed, relative to the game folder; empty: the game folder
    QTest::addColumn<QString>("headline"); // the box's first line
    QTest::addColumn<bool>("installedAsRoot");
    QTest::newRow("the game folder") << QString() << "The update could not write in the game folder." << true;
    // The player's own game, version 2 writing in its data/.
    QTest::newRow("a folder in the game")
        << "data" << "The update can not go on: it may not write in this folder of the game:" << false;
}

// The player's own game folder, or a folder of the player's own in it,
// closed to writing by its mode alone: no update button and no
// administrator asked (no pkexec on PATH either); the box says how the
// player opens that folder, with the command the console gives, inside the
// window.
void tst_DeployedUpdater::ownClosedFolderSaysHowToOpenIt()
{
    QFETCH(QString, closed);
    QFETCH(QString, headline);
    QFETCH(bool, installedAsRoot);
    installFirstVersionAndPublishTheSecond(false);
    QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", gameDir()}), 0);
    const QString folder = closed.isEmpty() ? gameDir() : gameDir() + "/" + closed;
    QCOMPARE(QProcess::execute("chmod", {"a-w", folder}), 0);
    const QString shots = artefacts() + "/own-closed-folder";
    QVERIFY(QDir().mkpath(shots));
    QCOMPARE(chmod(QFile::encodeName(shots).constData(), 0777), 0);
    addWatcher("data.screenshots = \"" + shots.toUtf8() + "\"");
    const QString noPkexec = m_copy->filePath("no-pkexec");
    QVERIFY(QDir().mkpath(noPkexec));

    QProcess gate;
    QString skip;
    if (!startGateAsNobody(gate, noPkexec, &skip, installedAsRoot))
        QSKIP(qPrintable(skip));
    const auto stop = qScopeGuard([&gate, this] { endGate(gate); });
    // Failed, or waiting for a click on the update button.
    QTRY_VERIFY2_WITH_TIMEOUT(states().contains("256") || states().contains("4"), qPrintable(log()), 120000);
    QCOMPARE(states().first(), QString("2"));
    QCOMPARE(states().last(), QString("256"));
    QVERIFY2(!states().contains("4"), qPrintable(states().join(' ')));
    const QString hint =
        "Give yourself the right to write in " + folder + ": chmod u+w " + folder + ", then try again.";
    const QRegularExpressionMatch box = settledLayout(headline);
    QVERIFY2(box.hasMatch(), qPrintable(log().right(3000)));
    const QString problem = layoutProblem(box);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(box.captured(19).contains(hint), qPrintable(box.captured(19)));
    QVERIFY2(!log().contains("administrator rights") && !log().contains("pkexec is not installed"), qPrintable(log()));
    QVERIFY2(log().contains("watch screenshot " + shots + "/error-1.png"), qPrintable(log()));
    const pid_t updater = updaterOf(gate);
    QVERIFY2(updater != 0, "the gate's child runs the copy's osmero-updater");
    QCOMPARE(::kill(updater, SIGTERM), 0);
    QCOMPARE(waitForEnd(gate), 0);
}

void tst_DeployedUpdater::unusableDataFolderSaysWhich_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("said"); // on the console; {data} the data folder
    QTest::newRow("a file where the data folder should be")
        << "file"
        << "The updater can not keep its files in {data}.\n{data}: Not a directory\nA file stands where a folder "
           "should be: move that file away or rename it, then start the updater again.";
    QTest::newRow("a log folder of root's, for its player")
        << "root's"
        << "The updater can not keep its files in {data}/logs.\n{data}/logs: Permission denied (it belongs to "
           "root)\nThat folder belongs to root, not to you: ask whoever manages this computer to give it to your "
           "user, or to remove it, then start the updater again.";
}

// A data or log folder the updater can not make or write (left by a run as
// root, or a file in its place) ends the updater at once with code 1, and
// never in silence: its console says which folder, the system's word and
// what to do (on a display, a box says the same).
void tst_DeployedUpdater::unusableDataFolderSaysWhich()
{
    QFETCH(QString, kind);
    QFETCH(QString, said);
    deploy(m_center.centerUrl());
    const QString data = appDir() + "/data";
    QProcess gate;
    gate.setProcessChannelMode(QProcess::MergedChannels);
    if (kind == "file") {
        QVERIFY(writeFile(data, "in the way"));
        startGate(gate);
    } else {
        QVERIFY(QDir().mkpath(data + "/logs"));
        QString skip;
        if (!startGateAsNobody(gate, qEnvironmentVariable("PATH"), &skip))
            QSKIP(qPrintable(skip));
    }
    const auto stop = qScopeGuard([&gate, this] { endGate(gate); });
    QCOMPARE(waitForEnd(gate), 0);
    const QString output = QString::fromLocal8Bit(gate.readAll());
    // Each line of what it says is a record of its own.
    for (const QString& line : said.replace("{data}", data).split('\n'))
        QVERIFY2(output.contains("] " + line), qPrintable(output));
    QVERIFY2(output.contains("osmero-updater ends with code 1"), qPrintable(output));
    QVERIFY2(!output.contains("Checking"), "nothing ran");
}

void tst_DeployedUpdater::detailsSayWhereTheLogIs_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("note"); // {data} the data folder
    QTest::newRow("a desktop without a file manager: xdg-open exits 3")
        << "opener fails"
        << "The updater's log is in {data}/logs. It could not be opened here: the desktop could not open it "
           "(xdg-open ended with code 3).";
    QTest::newRow("a log the updater can not write")
        << "no log" << "This run of the updater keeps no log: {data}/logs/osmero-updater.log: Is a directory.";
}

// On an X server of its own, with an xdg-open of the test's: the player
// clicks Details in the box of a failed run (a center that is down); where
// the log folder did not open, or there is no log, the box says where to
// look or that there is none, laid out inside it.
void tst_DeployedUpdater::detailsSayWhereTheLogIs()
{
    QFETCH(QString, kind);
    QFETCH(QString, note);
    const QString data = appDir() + "/data";
    note.replace("{data}", data);
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    const QUrl center(QString("http://127.0.0.1:%1/").arg(probe.serverPort()));
    probe.close();
    deploy(center);
    if (kind == "no log")
        QVERIFY(QDir().mkpath(data + "/logs/osmero-updater.log"));
    const QString standIn = m_copy->filePath("stand-in");
    QVERIFY(writeFile(standIn + "/xdg-open", "#!/bin/sh\necho \"$*\" >> \"${0%/*}/calls\"\nexit 3\n"));
    QVERIFY(QFile::setPermissions(standIn + "/xdg-open", QFile::ReadOwner | QFile::ExeOwner));
    const QString shots = artefacts() + "/details-" + QString(kind).replace(' ', '-');
    addWatcher("data.screenshots = \"" + shots.toUtf8() + "\"\ndata.details = true");

    XServer xServer;
    QString why;
    const QString display = xServer.start(&why);
    QVERIFY2(!display.isEmpty(), qPrintable(why));
    QProcess gate;
    gate.setProcessChannelMode(QProcess::MergedChannels);
    startGate(gate, {"QT_QPA_PLATFORM=xcb", "DISPLAY=" + display,
                     "PATH=" + standIn + ":" + qEnvironmentVariable("PATH")});
    const auto stop = qScopeGuard([&gate, this] { endGate(gate); });
    // Without a log file, the console is where the watcher's lines are.
    QString output;
    const auto said = [&gate, &output] {
        output += QString::fromLocal8Bit(gate.readAll());
        return output;
    };
    QTRY_VERIFY2_WITH_TIMEOUT(said().contains("watch screenshot " + shots + "/details.png"),
                              qPrintable(output.right(3000)), 60000);
    QVERIFY2(output.contains("watch clicked Details"), qPrintable(output.right(3000)));
    const QRegularExpression layout("watch label text (\\d+)x(\\d+) label (-?\\d+),(-?\\d+),(\\d+)x(\\d+) shown "
                                    "(-?\\d+),(-?\\d+),(\\d+)x(\\d+) scroll (\\d) (\\d+) box (-?\\d+),(-?\\d+),"
                                    "(\\d+)x(\\d+) window (\\d+)x(\\d+) \\| (.*) \\(record ");
    // The layouts follow the screenshot's line: read once written.
    const auto noteLayout = [&] {
        QRegularExpressionMatch last;
        for (auto it = layout.globalMatch(said()); it.hasNext();) {
            const QRegularExpressionMatch line = it.next();
            if (line.captured(19).contains(note))
                last = line;
        }
        return last;
    };
    QRegularExpressionMatch box;
    QTRY_VERIFY2_WITH_TIMEOUT((box = noteLayout()).hasMatch(), qPrintable(output.right(3000)), 10000);
    const QString problem = layoutProblem(box);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    const QString calls = QString::fromUtf8(readFile(standIn + "/calls"));
    if (kind == "opener fails")
        QCOMPARE(calls, data + "/logs\n");
    else
        QVERIFY2(calls.isEmpty(), "no folder opened for a log that is not there");
    const pid_t updater = updaterOf(gate);
    QVERIFY2(updater != 0, "the gate's child runs the copy's osmero-updater");
    QCOMPARE(::kill(updater, SIGTERM), 0);
    QCOMPARE(waitForEnd(gate), 0);
}

void tst_DeployedUpdater::gameNewerThanItsServerIsPlayed_data()
{
    QTest::addColumn<bool>("sameAddress");
    QTest::addColumn<QString>("number"); // before the details, when the run failed
    QTest::newRow("a new center") << false << "Error 1024: ";
    QTest::newRow("its own center, rolled back") << true << "";
}

// Version 2 installed, then a center that offers version 1 alone, at a new
// address or rolled back at its own: the box says in the player's words
// that the game is newer than what its server offers, with both versions
// and the server in its details, laid out inside the window; Play (Ctrl+P)
// beside it runs version 2, and the updater ends with the game.
void tst_DeployedUpdater::gameNewerThanItsServerIsPlayed()
{
    QFETCH(bool, sameAddress);
    QFETCH(QString, number);
    QVERIFY2(m_center.publish({m_game.filePath("v1"), m_game.filePath("v2")}, {"--final", "2"}),
             qPrintable(m_center.errorString()));
    QProcess install;
    install.start(qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/osmero-update",
                  {"--center", m_center.centerUrl().toString(), "--project", m_center.projectName(), gameDir()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    if (sameAddress) {
        QVERIFY(QDir(m_center.centerDir()).removeRecursively());
    } else {
        m_center.endCase();
        QVERIFY(m_center.beginCase());
    }
    QVERIFY2(m_center.publish({m_game.filePath("v1")}, {"--final", "1"}), qPrintable(m_center.errorString()));
    deploy(m_center.centerUrl());
    const QString shots =
        artefacts() + "/newer-than-server" + (sameAddress ? QStringLiteral("-rolled-back") : QString());
    addWatcher("data.screenshots = \"" + shots.toUtf8() + "\"\ndata.shortcut = { \"272\" = \"Ctrl+P\" }");

    QProcess gate;
    startGate(gate);
    const auto stop = qScopeGuard([&gate, this] { endGate(gate); });
    QTRY_VERIFY2_WITH_TIMEOUT(states().contains("272"), qPrintable(log().right(3000)), 60000);
    QCOMPARE(states(), (QStringList{"2", "272"}));
    const QRegularExpressionMatch box = settledLayout("Your game is newer");
    QVERIFY2(box.hasMatch(), qPrintable(log().right(3000)));
    const QString problem = layoutProblem(box);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY2(box.captured(19).contains("Your game is newer than what its update server offers. You can play it as it "
                                       "is. If the server still offers only older versions later, tell the game's "
                                       "publisher. " + number + "version 2 installed, the server's newest is 1 ("
                                       + m_center.centerUrl().toString() + ")"),
             qPrintable(box.captured(19)));
    QTRY_VERIFY_WITH_TIMEOUT(log().contains("watch screenshot " + shots + "/2-UpToDate+UpdateFailed.png"), 10000);
    QCOMPARE(waitForEnd(gate), 0);
    QCOMPARE(readFile(m_marker), QByteArray("Quenzo 2\n"));
    QVERIFY(log().contains("watch triggered Ctrl+P"));
    QCOMPARE(updaterEnds(), QStringList{"0"});
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_game.filePath("v2")));
}

// A game in a folder of the player's ("nobody"), kept up to date by root's
// updater with its file work through osmero-service (BV_INSTALL_AS_ROOT):
// the update goes through as for root's own game, and the game it plays,
// the player's code, runs with the player's ids and groups and a clean
// environment of theirs, none of root's variables.
void tst_DeployedUpdater::playersGameRunsWithTheirRights()
{
    if (geteuid() != 0)
        QSKIP("root's updater on a game of another user's needs root");
    // The game writes where the player may.
    QVERIFY(chmod(QFile::encodeName(m_copy->path()).constData(), 0755) == 0);
    const QString player = m_copy->filePath("player");
    QVERIFY(makeOwnedFolder(player, 65534, 0755));
    m_marker = player + "/played";
    m_record = player + "/process";
    installFirstVersionAndPublishTheSecond(false);
    QCOMPARE(QProcess::execute("chown", {"-R", "65534:65534", gameDir()}), 0);
    addWatcher("data.click = { \"4\" = \"bvo::updater::FancySkinnedButton\" }\n"
               "data.shortcut = { \"16\" = \"Ctrl+P\" }");

    const QString secret = QStringLiteral("root-only-%1").arg(QCoreApplication::applicationPid());
    QProcess gate;
    startGate(gate, {"OSMERO_ROOTS_SECRET=" + secret});
    const int code = waitForEnd(gate);
    QVERIFY2(code == 0, gate.readAllStandardError().right(2000).constData());
    QCOMPARE(updaterEnds(), QStringList{"0"});
    QCOMPARE(states(), (QStringList{"2", "4", "8", "16"}));
    QCOMPARE(installedFiles(gameDir()), installedFiles(m_game.filePath("v2")));
    QCOMPARE(readFile(m_marker), QByteArray("Quenzo 2\n"));

    const QStringList process = QString::fromUtf8(readFile(m_record)).split('\n', Qt::SkipEmptyParts);
    QVERIFY2(process.contains("Uid:\t65534\t65534\t65534\t65534"), qPrintable(process.join('\n')));
    QVERIFY2(process.contains("Groups:\t65534 "), qPrintable(process.join('\n')));
    QVERIFY(process.contains("USER=nobody"));
    QCOMPARE(process.filter(secret), QStringList());
    QCOMPARE(process.filter(QRegularExpression("^BV_")), QStringList());
    QVERIFY(log().contains("with nobody's (uid 65534) rights"));
}

QTEST_GUILESS_MAIN(tst_DeployedUpdater)
#include "tst_DeployedUpdater.moc"
