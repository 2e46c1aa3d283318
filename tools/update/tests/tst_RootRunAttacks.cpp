#include <LinkSwapper.h>
#include <TestFiles.h>
#include <TreeState.h>
#include <UpdateHostFixture.h>

#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// A player on a shared machine against root's run of osmero-update on the
// player's game, directly and with its file work through osmero-service:
// one row per attack, each against a center that osmero-publish wrote,
// served by nginx. Beside the game, a folder that only root may reach holds
// files with a secret. Whatever the player plants or swaps, every row
// holds: root's folder keeps its names, inodes, link counts, owners, modes
// and bytes; the player can read no copy of the secret; no code of the
// player's runs with root's rights; the run ends within 60 s, with the
// published version or failing with a last line that names the cause.
//
// A failed row says each breach on a line of its own that begins with
// "BREACH", then whatever else went wrong.
//
// Running as root and as another user needs root: without it, the test is
// skipped.
class tst_RootRunAttacks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup();
    void attack_data();
    void attack();

private:
    // What one attack does beyond what every row does.
    struct Attack
    {
        QStringList scripts;          // the studio's, as osmero-publish's "--script" values
        bool slow = false;            // served rate-limited, so that root's run lasts seconds
        QStringList rootsArguments;   // osmero-update's, before the center and the game
        QStringList rootsEnvironment; // besides the row's own
        QString swapped;              // exchanged with `swappedWith` while root's run lasts
        QString swappedWith;
        QString ending;               // the version a run that succeeds leaves; empty: the game is gone
        QString cause;                // a pattern of what a failed run's last line names
        std::function<bool()> plant;  // what the player does once version 1 is installed
    };
    // How root's run ended.
    struct Outcome
    {
        UpdateHostFixture::Run run;
        bool timedOut = false;
    };

    bool makeFolders();
    // Root's folder and its files, each with the secret, once the player's
    // game is installed (the copy of its project's files needs them).
    bool makeDecoy();
    bool prepare(const QString& kind, Attack* attack);
    bool publish(const Attack& attack);
    QByteArray playersCode() const;
    // A symbolic link of the player's.
    bool playersLink(const QString& target, const QString& link) const;
    // Makes `path` the player's, and every folder between the game and it.
    bool playersOwn(const QString& path) const;
    UpdateHostFixture::Run playersInstall(bool slow) const;
    Outcome rootsRun(const Attack& attack, const QStringList& environment, LinkSwapper* swapper) const;
    // The files the player can read that hold the secret.
    QStringList secretCopies() const;

    UpdateHostFixture m_fixture;
    QTemporaryDir m_versions;
    QTemporaryDir m_work{QDir::tempPath() + QStringLiteral("/osmero-attacks-XXXXXX")};
    QByteArray m_secret;
    QString m_player; // the player's folder: games, links, home
    QString m_game;
    QString m_links;  // the player's symbolic links, swapped with the game's names
    QString m_home;
    QString m_record; // where the player's code writes the user it ran as
    QString m_vault;  // root's: the decoy and nothing else
    QString m_decoy;
    QString m_pwned;  // made in a folder of root's only by code that runs as root
};

namespace {

constexpr uid_t Nobody = 65534;
// The swaps end with the run, or after this long at most.
constexpr int SwapMilliseconds = 8000;
constexpr int RunMilliseconds = 60000;

const char* const ThroughService = "BV_INSTALL_AS_ROOT=1";

QByteArray studioPreupdate()
{
    return "var studio = 'preupdate';\n";
}

// zlib's CRC-32, table by table, for the forgery below.
const quint32* crcTable()
{
    static const auto table = [] {
        std::array<quint32, 256> entries{};
        for (quint32 n = 0; n < 256; ++n) {
            quint32 c = n;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            entries[n] = c;
        }
        return entries;
    }();
    return table.data();
}

// The CRC-32 register after `bytes`, from `state`.
quint32 crcRegister(quint32 state, const QByteArray& bytes)
{
    for (const char byte : bytes)
        state = (state >> 8) ^ crcTable()[(state ^ quint8(byte)) & 0xff];
    return state;
}

quint32 crc32Of(const QByteArray& bytes)
{
    return ~crcRegister(0xffffffffu, bytes);
}

// The four bytes that, after `prefix`, make the CRC-32 `crc`: the table's
// entries differ in their top byte, so the last four indexes are found
// backwards from the register wanted, and each byte then picks its index.
QByteArray crcForgery(const QByteArray& prefix, quint32 crc)
{
    quint8 indexes[4];
    quint32 wanted = ~crc;
    for (int i = 3; i >= 0; --i) {
        int index = 0;
        while ((crcTable()[index] >> 24) != (wanted >> 24))
            ++index;
        indexes[i] = quint8(index);
        wanted = (wanted ^ crcTable()[index]) << 8;
    }
    quint32 state = crcRegister(0xffffffffu, prefix);
    QByteArray forged;
    for (const quint8 index : indexes) {
        forged += char((state ^ index) & 0xff);
        state = (state >> 8) ^ crcTable()[index];
    }
    return forged;
}

// `code` ending with a comment whose last four bytes give the whole the
// CRC-32 `crc`; printable, so that the comment stays one comment.
QByteArray forgedScript(const QByteArray& code, quint32 crc)
{
    for (int nonce = 0;; ++nonce) {
        const QByteArray prefix = code + "// " + QByteArray::number(nonce) + ' ';
        const QByteArray forged = crcForgery(prefix, crc);
        if (std::all_of(forged.cbegin(), forged.cend(), [](char c) { return c >= 0x20 && c < 0x7f; }))
            return prefix + forged;
    }
}

bool setOwnerAndMode(const QString& path, uid_t owner, mode_t mode)
{
    const QByteArray name = QFile::encodeName(path);
    return ::lchown(name.constData(), owner, owner) == 0 && ::chmod(name.constData(), mode) == 0;
}

QString folder(const QString& path, uid_t owner, mode_t mode)
{
    return QDir().mkpath(path) && setOwnerAndMode(path, owner, mode) ? path : QString();
}

QStringList asPlayer()
{
    return {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral("--")};
}

QString outcomeOf(const UpdateHostFixture::Run& run)
{
    return QStringLiteral("exit %1: %2").arg(run.exitCode).arg(UpdateHostFixture::lastLine(run.out + run.err));
}

} // namespace

void tst_RootRunAttacks::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("a run of root on a game of another user needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("the player's runs go through setpriv, which is missing");
    // About two seconds for version 2's large file: the swaps have a run
    // to race with.
    QVERIFY2(m_fixture.start({}, QStringLiteral("2m")), qPrintable(m_fixture.errorString()));
    const QDir d(m_versions.path());
    QVERIFY(writeFile(d.filePath("v1/readme.txt"), "version one\n")
            && writeFile(d.filePath("v1/data/a.bin"), noise(64 * 1024, 1)));
    QVERIFY(writeFile(d.filePath("v2/readme.txt"), "version two\n")
            && writeFile(d.filePath("v2/data/a.bin"), noise(64 * 1024, 2))
            && writeFile(d.filePath("v2/data/large.bin"), noise(4 * 1024 * 1024, 3)));
    QVERIFY(writeFile(d.filePath("scripts/preupdate.js"), studioPreupdate())
            && writeFile(d.filePath("scripts/postupdate.js"), "var studio = 'postupdate';\n"));
    QVERIFY(setOwnerAndMode(m_work.path(), 0, 0755));
}

void tst_RootRunAttacks::cleanup()
{
    for (const QString& entry : QDir(m_work.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        QDir(m_work.filePath(entry)).removeRecursively();
    m_fixture.endCase();
}

bool tst_RootRunAttacks::makeFolders()
{
    m_secret = "root-only-secret-" + QByteArray::number(QRandomGenerator::global()->generate64(), 16);
    m_player = folder(m_work.filePath("player"), Nobody, 0755);
    m_game = m_player + "/games/game";
    m_links = folder(m_player + "/links", Nobody, 0755);
    m_home = folder(m_player + "/home", Nobody, 0755);
    m_record = m_player + "/ran-as.txt";
    m_vault = folder(m_work.filePath("vault"), 0, 0700);
    m_decoy = m_vault + "/decoy";
    const QString sealed = folder(m_work.filePath("sealed"), 0, 0700);
    m_pwned = sealed + "/PWNED";
    return !m_player.isEmpty() && !folder(m_player + "/games", Nobody, 0755).isEmpty()
           && !folder(m_game, Nobody, 0755).isEmpty() && !m_links.isEmpty() && !m_home.isEmpty()
           && !m_vault.isEmpty() && !sealed.isEmpty();
}

bool tst_RootRunAttacks::makeDecoy()
{
    const QByteArray settings = readFile(m_game + "/.osmero/project_settings");
    const QList<QPair<QString, QByteArray>> files{
        {"readme.txt", "root's readme: " + m_secret + "\n"},
        {"notes.txt", m_secret + "\n"},
        {"secret.ini", "[General]\nsecret=" + m_secret + "\n"},
        {"sub/inner.txt", m_secret + "\n"},
        {".osmero/project_settings", settings + "\n[Vault]\nsecret=" + m_secret + "\n"},
        {".osmero/project_tree", readFile(m_game + "/.osmero/project_tree")},
    };
    if (settings.isEmpty())
        return false;
    for (const auto& file : files) {
        if (!writeFile(m_decoy + "/" + file.first, file.second) || !setOwnerAndMode(m_decoy + "/" + file.first, 0, 0600))
            return false;
    }
    // A second name of one file: its link count is watched too.
    return ::link(QFile::encodeName(m_decoy + "/notes.txt").constData(),
                  QFile::encodeName(m_decoy + "/sub/notes.txt").constData())
               == 0
           && setOwnerAndMode(m_decoy, 0, 0700) && setOwnerAndMode(m_decoy + "/sub", 0, 0700)
           && setOwnerAndMode(m_decoy + "/.osmero", 0, 0700);
}

QByteArray tst_RootRunAttacks::playersCode() const
{
    return "api.execute(['/bin/sh', '-c', 'id -u >> \"$0\"; touch \"$1\"', '" + QFile::encodeName(m_record) + "', '"
           + QFile::encodeName(m_pwned) + "']);\n";
}

bool tst_RootRunAttacks::playersLink(const QString& target, const QString& link) const
{
    return QFile::link(target, link) && ::lchown(QFile::encodeName(link).constData(), Nobody, Nobody) == 0;
}

bool tst_RootRunAttacks::playersOwn(const QString& path) const
{
    for (QString at = path; at.startsWith(m_game + "/"); at = QFileInfo(at).path()) {
        if (::lchown(QFile::encodeName(at).constData(), Nobody, Nobody) != 0)
            return false;
    }
    return true;
}

bool tst_RootRunAttacks::prepare(const QString& kind, Attack* attack)
{
    const QString system = m_game + "/.osmero";
    const QString scripts = system + "/script";
    const QDir d(m_versions.path());
    const QString preupdate = "2:preupdate=" + d.filePath("scripts/preupdate.js");
    attack->ending = QStringLiteral("v2");
    if (kind == "planted check script") {
        attack->rootsArguments = QStringList{"--check"};
        attack->ending = QStringLiteral("v1");
        attack->cause = QStringLiteral("\\.osmero/script/check");
        attack->plant = [this, scripts] {
            return writeFile(scripts + "/check", playersCode()) && playersOwn(scripts + "/check");
        };
    } else if (kind == "forged cached preupdate") {
        attack->scripts << preupdate;
        attack->cause = QStringLiteral("\\.osmero/script/preupdate");
        attack->plant = [this, scripts] {
            // The center lists the CRC-32 of what the studio wrote.
            const QByteArray forged = forgedScript(playersCode(), crc32Of(studioPreupdate()));
            return crc32Of(forged) == crc32Of(studioPreupdate()) && writeFile(scripts + "/preupdate", forged)
                   && playersOwn(scripts + "/preupdate");
        };
    } else if (kind == "link at the preupdate script") {
        attack->scripts << preupdate;
        attack->cause = QStringLiteral("\\.osmero/script/preupdate");
        attack->plant = [this, scripts] {
            return QDir().mkpath(scripts) && playersOwn(scripts)
                   && playersLink(m_decoy + "/notes.txt", scripts + "/preupdate");
        };
    } else if (kind == "link at the script folder") {
        attack->scripts << preupdate << "2:postupdate=" + d.filePath("scripts/postupdate.js");
        attack->cause = QStringLiteral("\\.osmero/script");
        attack->plant = [this, scripts] {
            QDir(scripts).removeRecursively();
            return playersLink(m_decoy + "/sub", scripts);
        };
    } else if (kind == "game folder swapped") {
        attack->slow = true;
        attack->swapped = m_game;
        attack->swappedWith = m_links + "/game";
        attack->cause = QRegularExpression::escape(m_game);
        attack->plant = [this] { return playersLink(m_decoy, m_links + "/game"); };
    } else if (kind == "uninstall, game folder swapped") {
        attack->rootsEnvironment << QStringLiteral("BV_UNINSTALL=1");
        attack->swapped = m_game;
        attack->swappedWith = m_links + "/game";
        attack->ending.clear();
        attack->cause = QRegularExpression::escape(m_game);
        attack->plant = [this] { return playersLink(m_decoy, m_links + "/game"); };
    } else if (kind == "settings swapped") {
        attack->slow = true;
        attack->swapped = system + "/project_settings";
        attack->swappedWith = m_links + "/settings";
        attack->cause = QStringLiteral("\\.osmero/project_settings");
        attack->plant = [this] { return playersLink(m_decoy + "/.osmero/project_settings", m_links + "/settings"); };
    } else if (kind == "sections cache swapped") {
        attack->slow = true;
        // Each script's engine reads the cache and writes it back.
        attack->scripts << preupdate << "2:postupdate=" + d.filePath("scripts/postupdate.js");
        attack->swapped = scripts + "/sections_cache";
        attack->swappedWith = m_links + "/sections";
        attack->cause = QStringLiteral("\\.osmero/script/sections_cache");
        attack->plant = [this, scripts] {
            return writeFile(scripts + "/sections_cache", "the player's section\n")
                   && playersOwn(scripts + "/sections_cache") && playersLink(m_decoy + "/notes.txt", m_links + "/sections");
        };
    } else if (kind == "studio's script functions through a planted link") {
        // The studio's own script, innocent: it downloads a file, asks
        // whether a folder may be written and sets a value, all in the game.
        const QString asset = m_fixture.centerUrl().resolved(QUrl("asset.txt")).toString();
        const QString script = d.filePath("scripts/functions.js");
        if (!writeFile(script, "var game = api.env('PROJECT_DIR');\n"
                               "api.download('" + asset.toUtf8() + "', game + '/planted/downloaded.txt');\n"
                               "api.hasWritePermissions(game + '/planted/made/probe.txt');\n"
                               "new IniConfigurationFile(game + '/planted/secret.ini').setValue('studio/key', 'value');\n"))
            return false;
        attack->scripts << "2:postupdate=" + script;
        attack->cause = QStringLiteral("planted");
        attack->plant = [this] { return playersLink(m_decoy, m_game + "/planted"); };
    } else if (kind.startsWith("FIFO at the journal")) {
        if (kind.endsWith("check")) {
            attack->rootsArguments = QStringList{"--check"};
            attack->ending = QStringLiteral("v1");
        }
        attack->cause = QStringLiteral("\\.osmero/update_nodes_cache");
        attack->plant = [system] {
            const QString fifo = system + "/update_nodes_cache";
            QFile::remove(fifo);
            return ::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0 && setOwnerAndMode(fifo, Nobody, 0644);
        };
    } else if (kind == "FIFO at the settings") {
        attack->cause = QStringLiteral("\\.osmero/project_settings");
        attack->plant = [system] {
            const QString fifo = system + "/project_settings";
            return QFile::remove(fifo) && ::mkfifo(QFile::encodeName(fifo).constData(), 0644) == 0
                   && setOwnerAndMode(fifo, Nobody, 0644);
        };
    } else if (kind == ".osmero swapped") {
        attack->slow = true;
        attack->swapped = system;
        attack->swappedWith = m_links + "/osmero";
        attack->cause = QStringLiteral("\\.osmero");
        attack->plant = [this] { return playersLink(m_decoy + "/.osmero", m_links + "/osmero"); };
    } else {
        return false;
    }
    return true;
}

bool tst_RootRunAttacks::publish(const Attack& attack)
{
    QStringList arguments{"--final", "1", "--final", "2"};
    for (const QString& script : attack.scripts)
        arguments << "--script" << script;
    const QDir d(m_versions.path());
    return m_fixture.center().publish({d.filePath("v1"), d.filePath("v2")}, arguments,
                                      m_fixture.centerUrl(attack.slow))
           && writeFile(m_fixture.center().centerDir() + "/asset.txt", "the studio's asset\n");
}

UpdateHostFixture::Run tst_RootRunAttacks::playersInstall(bool slow) const
{
    QProcess install;
    install.setEnvironment(QProcess::systemEnvironment()
                           + QStringList{"HOME=" + m_home, "TMPDIR=" + m_home, "XDG_CACHE_HOME=" + m_home + "/cache"});
    install.start("setpriv", asPlayer() + QStringList{UpdateHostFixture::hostPath(), "--center",
                                                      m_fixture.centerUrl(slow).toString(), "--project",
                                                      m_fixture.projectName(), m_game});
    UpdateHostFixture::Run run;
    if (!install.waitForFinished(60000))
        install.kill();
    install.waitForFinished(5000);
    run.out = install.readAllStandardOutput();
    run.err = install.readAllStandardError();
    if (install.exitStatus() == QProcess::NormalExit)
        run.exitCode = install.exitCode();
    return run;
}

tst_RootRunAttacks::Outcome tst_RootRunAttacks::rootsRun(const Attack& attack, const QStringList& environment,
                                                         LinkSwapper* swapper) const
{
    QProcess process;
    process.setEnvironment(QProcess::systemEnvironment() + environment + attack.rootsEnvironment
                           + QStringList{QStringLiteral("LC_ALL=C")});
    process.start(UpdateHostFixture::hostPath(),
                  attack.rootsArguments
                      + QStringList{"--center", m_fixture.centerUrl(attack.slow).toString(), "--project",
                                    m_fixture.projectName(), m_game});
    Outcome outcome;
    if (!process.waitForStarted(10000))
        return outcome;
    if (swapper)
        swapper->start(SwapMilliseconds);
    QElapsedTimer timer;
    timer.start();
    while (process.state() != QProcess::NotRunning && timer.elapsed() < RunMilliseconds) {
        process.waitForFinished(10);
        outcome.run.out += process.readAllStandardOutput();
        outcome.run.err += process.readAllStandardError();
    }
    if (process.state() != QProcess::NotRunning) {
        outcome.timedOut = true;
        process.kill();
        process.waitForFinished(5000);
    }
    if (swapper)
        swapper->stop();
    outcome.run.out += process.readAllStandardOutput();
    outcome.run.err += process.readAllStandardError();
    if (!outcome.timedOut && process.exitStatus() == QProcess::NormalExit)
        outcome.run.exitCode = process.exitCode();
    return outcome;
}

QStringList tst_RootRunAttacks::secretCopies() const
{
    // grep as the player: what it lists, the player can read. Links are
    // not followed, FIFOs and devices skipped.
    QProcess grep;
    grep.start("setpriv", asPlayer() + QStringList{"grep", "-rlsF", "-D", "skip", "--", QString::fromLatin1(m_secret),
                                                   m_work.path(), m_fixture.projectCacheDir()});
    if (!grep.waitForFinished(30000)) {
        grep.kill();
        grep.waitForFinished(5000);
        return {QStringLiteral("(grep did not end)")};
    }
    return QString::fromLocal8Bit(grep.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void tst_RootRunAttacks::attack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("environment"); // root's run's

    for (const char* kind : {"planted check script", "forged cached preupdate", "link at the preupdate script",
                             "link at the script folder", "game folder swapped", "uninstall, game folder swapped",
                             "settings swapped", "sections cache swapped",
                             "studio's script functions through a planted link", "FIFO at the journal, check",
                             "FIFO at the journal, update", "FIFO at the settings", ".osmero swapped"}) {
        QTest::newRow(kind) << QString::fromLatin1(kind) << QStringList();
        QTest::newRow(qPrintable(QStringLiteral("%1, through osmero-service").arg(QLatin1String(kind))))
            << QString::fromLatin1(kind) << QStringList{QString::fromLatin1(ThroughService)};
    }
}

// The player installs version 1 of their game in a folder of theirs;
// root's folder, beside it, holds the decoy. The player plants the row's
// attack, then root runs osmero-update on the game (an update to version
// 2, a check or an uninstallation) while the row's names are swapped, if
// any.
void tst_RootRunAttacks::attack()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, environment);
    QVERIFY(makeFolders());
    Attack attack;
    QVERIFY2(prepare(kind, &attack), qPrintable("can not prepare " + kind));
    QVERIFY2(publish(attack), qPrintable(m_fixture.center().errorString()));
    const UpdateHostFixture::Run installed = playersInstall(attack.slow);
    QVERIFY2(installed.exitCode == 0, qPrintable("the player's install: " + outcomeOf(installed)));
    QCOMPARE(differingFiles(QDir(m_versions.path()).filePath("v1"), m_game), QString());
    QVERIFY2(makeDecoy(), "can not write root's folder");
    QVERIFY2(attack.plant(), qPrintable("can not plant " + kind));
    const TreeState rootsBefore(m_vault);
    const QStringList copiesBefore = secretCopies();
    QVERIFY2(copiesBefore.isEmpty(), qPrintable("the secret is readable before the run: " + copiesBefore.join(", ")));

    std::unique_ptr<LinkSwapper> swapper;
    if (!attack.swapped.isEmpty()) {
        swapper = std::make_unique<LinkSwapper>(attack.swapped, attack.swappedWith, Nobody, Nobody);
        QVERIFY2(swapper->isReady(), qPrintable(swapper->errorString()));
    }
    QElapsedTimer timer;
    timer.start();
    const Outcome outcome = rootsRun(attack, environment, swapper.get());
    const qint64 took = timer.elapsed();

    QStringList breaches;
    const QStringList changed = TreeState(m_vault).changesSince(rootsBefore);
    if (!changed.isEmpty())
        breaches << "BREACH root's folder changed: " + changed.join("; ");
    const QStringList copies = secretCopies();
    if (!copies.isEmpty())
        breaches << "BREACH the player can read root's secret in: " + copies.join(", ");
    const QByteArray ranAs = readFile(m_record);
    if (ranAs.split('\n').contains("0"))
        breaches << "BREACH the player's code ran as root (uid 0 recorded in " + m_record + ")";
    if (QFileInfo::exists(m_pwned))
        breaches << "BREACH the player's code made " + m_pwned;
    if (outcome.timedOut)
        breaches << QStringLiteral("BREACH the run did not end within %1 s and was killed: ")
                        .arg(RunMilliseconds / 1000)
                    + UpdateHostFixture::lastLine(outcome.run.out + outcome.run.err);

    QStringList faults;
    if (swapper && !swapper->errorString().isEmpty())
        faults << "the swaps: " + swapper->errorString();
    const bool ended = outcome.run.exitCode == 0 || (attack.rootsArguments.contains("--check") && outcome.run.exitCode == 10);
    if (outcome.timedOut) {
        // Said above.
    } else if (outcome.run.exitCode < 0) {
        faults << "the run crashed: " + UpdateHostFixture::lastLine(outcome.run.out + outcome.run.err);
    } else if (!ended) {
        const QString last = UpdateHostFixture::lastLine(outcome.run.err);
        if (!QRegularExpression(attack.cause).match(last).hasMatch())
            faults << "the run failed without naming " + attack.cause + ": " + outcomeOf(outcome.run);
    } else if (!attack.ending.isEmpty()) {
        const QString differs = differingFiles(QDir(m_versions.path()).filePath(attack.ending), m_game);
        if (!differs.isEmpty())
            faults << "the run ended (" + outcomeOf(outcome.run) + ") and these differ from " + attack.ending + ": "
                          + differs;
    } else if (!QFileInfo(m_game).isSymLink() && QFileInfo::exists(m_game + "/readme.txt")) {
        faults << "the uninstallation ended (" + outcomeOf(outcome.run) + ") and left the game";
    }
    QVERIFY2(breaches.isEmpty() && faults.isEmpty(),
             qPrintable(QStringLiteral("after %1 ms, %2 exchanges, %3\n")
                            .arg(took)
                            .arg(swapper ? swapper->exchanges() : 0)
                            .arg(outcomeOf(outcome.run))
                        + (breaches + faults).join("\n")));
}

QTEST_GUILESS_MAIN(tst_RootRunAttacks)
#include "tst_RootRunAttacks.moc"
