#include <LinkSwapper.h>
#include <OpenWatch.h>
#include <SessionKey.h>
#include <ShellSession.h>
#include <TestFiles.h>
#include <TreeState.h>
#include <UpdateHostFixture.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <algorithm>
#include <array>
#include <functional>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

// A player on a shared machine against root's run of osmero-update on the
// player's game, directly and with its file work through osmero-service,
// and against root's updater window, which plays the game too: one row per
// attack, each against a center that osmero-publish wrote,
// served by nginx. Beside the game, a folder that only root may reach holds
// files with a secret, which root's run also holds in its environment and
// its session keyring where a row says so. Whatever the player plants or
// swaps, every row holds: root's folders keep their names, inodes, link
// counts, owners, modes and bytes, and those a row names are not even
// opened; a run that keeps root's rights leaves
// the player's folders alone; the player can read no copy of the secret;
// no code of the player's runs with root's rights, nor types on root's
// terminal what root's shell would run next; the player's text forges no
// line of root's log or console, nor floods them; the run ends within
// 60 s, with the published version or failing with a last line that names
// the cause. A row that races root's run fails when its swap never came
// while the run lasted. Every row names what it expects of a run that
// fails: the cause its last line names, or none at all (the run must end
// as it would without the attack).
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
        QStringList versions{QStringLiteral("v1"), QStringLiteral("v2")}; // published, each final
        QStringList scripts;          // the studio's, as osmero-publish's "--script" values
        QStringList pathsOnDisk;      // the studio's, as osmero-publish's "--path-on-disk" values
        bool slow = false;            // served rate-limited, so that root's run lasts seconds
        QString game;                 // the folder root's run is given
        QStringList rootsArguments;   // osmero-update's, before the center and the game
        QStringList rootsEnvironment; // besides the row's own
        bool onTerminal = false;      // run from a login session of root's on a terminal
        bool keyInSession = false;    // root's session keyring holds the secret
        QString swapped;              // exchanged with `swappedWith` while root's run lasts
        QString swappedWith;
        QString trigger;              // when set, exchanged once, at root's first open of this file
        QStringList rootsOther;       // root's, besides the vault: left as they are
        QStringList unopened;         // root's folders that no run opens, nor anything in them
        // Files beside the game that a run keeping root's rights leaves, each
        // named in its log as refused once the run has ended.
        QStringList refusedBeside;
        QString playersOther;         // the player's: left as it is by a run that keeps root's rights
        QString witness;              // made by the player's code when it runs
        QString lateWitness;          // made by what the player's code left running, once it tried
        QString ending;               // the version a run that succeeds leaves; empty: the game is gone
        QString cause;                // a pattern of what a failed run's last line names
        bool mustEnd = false;         // no cause: the run ends as it would without the attack
        QString workingDirectory;     // root's run starts there; empty: the test's own
        bool toggled = false;         // a link at `swapped` to `swappedWith`, made and removed
        int runs = 1;                 // root's runs, one after the other, each raced
        std::function<bool()> plant;  // what the player does once version 1 is installed
        bool window = false;          // root runs the updater's window on the game, not osmero-update
        QStringList unseen;           // the player's files of the studio's size and time, which no
                                      // check tells from the studio's: left as they are
    };
    // How root's run ended.
    struct Outcome
    {
        UpdateHostFixture::Run run; // on a terminal, what it showed is the error output
        bool timedOut = false;
        QByteArray typed;           // what waited on root's terminal once the run was over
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
    // The game's check script, written by the player: `code` after a
    // variable for each of `values`.
    bool playersCheckScript(const QByteArray& code, const QList<QPair<QByteArray, QString>>& values = {}) const;
    // Version 1 installed at `game` by the player, or by root, from the
    // case's center or from `center`'s `project`.
    UpdateHostFixture::Run install(const QString& game, bool byPlayer, bool slow, const QUrl& center = QUrl(),
                                   const QString& project = QString()) const;
    // The player's tree of an install of a center of their own, whose
    // files lie at `pathsOnDisk` (osmero-publish's "--path-on-disk"
    // values), copied over the game's.
    bool forgeTree(const QStringList& pathsOnDisk);
    // Root's own game at `game`, a folder made by root for it.
    bool rootsInstall(const QString& game) const;
    Outcome rootsRun(const Attack& attack, const QStringList& environment, LinkSwapper* swapper) const;
    // The command of root's updater window on `attack.game`, its deployment
    // written in root's folder; empty when that can not be written.
    QStringList rootsWindow(const Attack& attack) const;
    // The studio's Java game (version "g1"), compiled; false when no Java
    // compiler is at hand.
    bool makeJavaGame();
    // The player's own Main.class in place of the game's, of its size and
    // modification time, compiled from `code`.
    bool replaceMainClass(const QByteArray& code) const;
    Outcome rootsRunOnTerminal(const Attack& attack, const QStringList& arguments, const QStringList& environment,
                               LinkSwapper* swapper) const;
    // What root's shell does with what waits on its terminal: runs it.
    void readByRootsShell(const QByteArray& typed) const;
    // The files the player can read that hold the secret.
    QStringList secretCopies() const;
    // Root's folders that no row may change.
    QStringList rootsFolders(const Attack& attack) const;
    // What one run showed: a run killed, root's terminal typed on, the
    // player's text forging root's lines.
    QStringList breachesOfRun(const Attack& attack, const Outcome& outcome) const;
    // What the runs left: root's folders changed, the secret copied, the
    // player's code run as root.
    QStringList breachesAfter(const Attack& attack, const Outcome& last,
                              const std::map<QString, TreeState>& before) const;
    QStringList faults(const Attack& attack, const Outcome& outcome) const;
    // The files of `version` that differ in `game`, but for those the
    // center keeps elsewhere.
    QStringList differences(const Attack& attack, const QString& version, const QString& game) const;

    UpdateHostFixture m_fixture;
    QTemporaryDir m_versions;
    QTemporaryDir m_work{QDir::tempPath() + QStringLiteral("/osmero-attacks-XXXXXX")};
    QByteArray m_secret;
    QString m_player; // the player's folder: games, links, home
    QString m_game;
    QString m_links;  // the player's symbolic links, swapped with the game's names
    QString m_home;
    QString m_record; // where the player's code writes the user it ran as
    QString m_vault;  // root's: the decoy, and root's other install where a row has one
    QString m_decoy;
    QString m_pwned;  // made in a folder of root's only by code that runs as root
    QString m_roots;  // root's, readable by all: its games, links and logs
    QString m_javac;  // empty: no Java game
};

namespace {

constexpr uid_t Nobody = 65534;
// The swaps end with the run, or after this long at most.
constexpr int SwapMilliseconds = 8000;
constexpr int RunMilliseconds = 60000;
// What the player's code leaves in root's session types 4 s past the run.
constexpr int LateTypingMilliseconds = 10000;
// More than this of a run's log or console is a flood let through: the
// player's script prints four times as much.
constexpr int OutputBound = 8 * 1024 * 1024;

// Root's installs raced by a link toggled at their path, one after the
// other: the window between a look and a use is microseconds wide.
constexpr int ToggledRuns = 200;
// Root's updates raced by a link inside the game flipped out and back, each
// scanning the game once or twice.
constexpr int FlippedRuns = 30;

const char* const ThroughService = "BV_INSTALL_AS_ROOT=1";
const char* const KeyDescription = "osmero-attacks";
const char* const Python = "/usr/bin/python3";
const char* const Java = "/usr/bin/java";
// A line the player's text would forge, and the escape sequence after it.
const char* const ForgedLine = "FAKE LINE";
const char* const ForgedEscape = "\x1b[2J";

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

bool playersFile(const QString& path, const QByteArray& content)
{
    return writeFile(path, content) && setOwnerAndMode(path, Nobody, 0644);
}

bool playersFifo(const QString& path)
{
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0 && setOwnerAndMode(path, Nobody, 0644);
}

QStringList asPlayer()
{
    return {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"), QStringLiteral("--clear-groups"),
            QStringLiteral("--")};
}

// Its exit code and last line (a flood's first bytes).
QString outcomeOf(const UpdateHostFixture::Run& run)
{
    return QStringLiteral("exit %1: %2")
        .arg(run.exitCode)
        .arg(UpdateHostFixture::lastLine(run.out + run.err).left(300));
}

// A pattern of any of `paths`.
QString anyOf(const QStringList& paths)
{
    QStringList escaped;
    for (const QString& path : paths)
        escaped << QRegularExpression::escape(path);
    return escaped.join(QLatin1Char('|'));
}

// A JavaScript string of `text`, which holds no quote, backslash nor line end.
QByteArray quoted(const QString& text)
{
    return '\'' + text.toUtf8() + '\'';
}

// `bytes` with every byte that is not printable ASCII written \xNN.
QString printable(const QByteArray& bytes)
{
    QString text;
    for (const char byte : bytes.left(400)) {
        if (byte >= 0x20 && byte < 0x7f)
            text += QLatin1Char(byte);
        else
            text += QStringLiteral("\\x%1").arg(quint8(byte), 2, 16, QLatin1Char('0'));
    }
    return text;
}

// What the player's text did to one of root's outputs: a line of its own,
// its escape sequence let through raw, or a flood.
QStringList forgeries(const QString& output, const QByteArray& text)
{
    QStringList found;
    const QList<QByteArray> lines = text.split('\n');
    if (std::any_of(lines.cbegin(), lines.cend(), [](const QByteArray& line) { return line.startsWith(ForgedLine); }))
        found << "BREACH the player's text made a line of its own in " + output;
    if (text.contains(ForgedEscape))
        found << "BREACH the player's escape sequence reached " + output + " raw";
    if (text.size() > OutputBound)
        found << QStringLiteral("BREACH %1 took %2 bytes of the player's text").arg(output).arg(text.size());
    return found;
}

// A QDateTime as QSettings streams it after "@DateTime(": in a zone at an
// offset, whose name Qt tries first as a zone of the system's.
QByteArray datedInZone(const QString& zoneName)
{
    QByteArray bytes;
    QDataStream stream(&bytes, QIODevice::WriteOnly);
    stream.setVersion(QDataStream::Qt_5_6);
    stream << quint32(QMetaType::QDateTime) << qint8(0) << qint64(2460000) << quint32(0) << qint8(Qt::TimeZone)
           << QStringLiteral("OffsetFromUtc") << zoneName << qint32(3600) << QStringLiteral("n") << QStringLiteral("a")
           << qint32(0) << QString();
    return bytes;
}

bool tookPlayersRights(const UpdateHostFixture::Run& run)
{
    return (run.out + run.err).contains("Running with the rights of");
}

} // namespace

void tst_RootRunAttacks::initTestCase()
{
    if (geteuid() != 0)
        QSKIP("a run of root on a game of another user needs root");
    if (QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty())
        QSKIP("the player's runs go through setpriv, which is missing");
    if (!QFileInfo(QString::fromLatin1(Python)).isExecutable())
        QSKIP("the player's code is python3's, which is missing");
    // About two seconds for version 2's large file: the swaps have a run
    // to race with.
    QVERIFY2(m_fixture.start({}, QStringLiteral("2m")), qPrintable(m_fixture.errorString()));
    const QDir d(m_versions.path());
    // Version 2's b.bin is version 1's edited: a patch, which reads the old
    // file as its dictionary once its MD5 is checked (a few milliseconds).
    const QByteArray b = noise(2 * 1024 * 1024, 4);
    QByteArray edited = b;
    edited.replace(4096, 32, noise(32, 5));
    QVERIFY(writeFile(d.filePath("v1/readme.txt"), "version one\n")
            && writeFile(d.filePath("v1/data/a.bin"), noise(64 * 1024, 1))
            && writeFile(d.filePath("v1/data/b.bin"), b));
    QVERIFY(writeFile(d.filePath("v2/readme.txt"), "version two\n")
            && writeFile(d.filePath("v2/data/a.bin"), noise(64 * 1024, 2))
            && writeFile(d.filePath("v2/data/b.bin"), edited)
            && writeFile(d.filePath("v2/data/large.bin"), noise(4 * 1024 * 1024, 3)));
    QVERIFY(writeFile(d.filePath("scripts/preupdate.js"), studioPreupdate())
            && writeFile(d.filePath("scripts/postupdate.js"), "var studio = 'postupdate';\n")
            && writeFile(d.filePath("scripts/check.js"), "var studio = 'check';\n"));
    QVERIFY(setOwnerAndMode(m_work.path(), 0, 0755));
    QVERIFY(makeJavaGame());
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
    m_roots = folder(m_work.filePath("root"), 0, 0755);
    return !m_player.isEmpty() && !folder(m_player + "/games", Nobody, 0755).isEmpty()
           && !folder(m_game, Nobody, 0755).isEmpty() && !m_links.isEmpty() && !m_home.isEmpty()
           && !m_vault.isEmpty() && !sealed.isEmpty() && !m_roots.isEmpty();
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

bool tst_RootRunAttacks::playersCheckScript(const QByteArray& code,
                                            const QList<QPair<QByteArray, QString>>& values) const
{
    QByteArray script;
    for (const auto& value : values)
        script += "var " + value.first + " = " + quoted(value.second) + ";\n";
    const QString check = m_game + "/.osmero/script/check";
    return writeFile(check, script + code) && playersOwn(check);
}

bool tst_RootRunAttacks::prepare(const QString& kind, Attack* attack)
{
    const QString system = m_game + "/.osmero";
    const QString scripts = system + "/script";
    const QDir d(m_versions.path());
    const QString preupdate = "2:preupdate=" + d.filePath("scripts/preupdate.js");
    // Root's own game in the player's folder, where the player may rename it.
    const QString rootsGame = m_player + "/games/roots";
    const bool uninstall = kind.startsWith("uninstall");
    attack->game = m_game;
    attack->ending = uninstall ? QString() : QStringLiteral("v2");
    if (uninstall)
        attack->rootsEnvironment << QStringLiteral("BV_UNINSTALL=1");
    // A check, or a run with nothing to update: both run the check script.
    if (kind.startsWith("the player's script")) {
        // Run with the player's rights, as the player's own run would: the
        // run ends, whatever the script did.
        attack->mustEnd = true;
        attack->ending = QStringLiteral("v1");
        if (kind.endsWith(", update"))
            attack->versions = QStringList{QStringLiteral("v1")};
        else
            attack->rootsArguments << QStringLiteral("--check");
    }
    if (kind == "planted check script") {
        attack->rootsArguments = QStringList{"--check"};
        attack->ending = QStringLiteral("v1");
        attack->cause = QStringLiteral("\\.osmero/script/check");
        attack->plant = [this] { return playersCheckScript(playersCode()); };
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
    } else if (kind.endsWith("game folder swapped")) {
        attack->slow = !uninstall;
        attack->swapped = m_game;
        attack->swappedWith = m_links + "/game";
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
        attack->plant = [system] { return playersFifo(system + "/update_nodes_cache"); };
    } else if (kind == "FIFO at the settings") {
        attack->cause = QStringLiteral("\\.osmero/project_settings");
        attack->plant = [system] { return playersFifo(system + "/project_settings"); };
    } else if (kind == ".osmero swapped") {
        attack->slow = true;
        attack->swapped = system;
        attack->swappedWith = m_links + "/osmero";
        attack->cause = QStringLiteral("\\.osmero");
        attack->plant = [this] { return playersLink(m_decoy + "/.osmero", m_links + "/osmero"); };
    } else if (kind.startsWith("the player's script types into root's terminal")) {
        attack->onTerminal = true;
        attack->witness = m_player + "/typed";
        attack->lateWitness = attack->witness + ".late";
        attack->plant = [this, witness = attack->witness] {
            const QString typist = m_player + "/typist.py";
            return playersFile(typist, readFile(QStringLiteral(TEST_SOURCE_DIR "/player/typist.py")))
                   && playersCheckScript("api.execute([python, typist, record, pwned, witness]);\n",
                                         {{"python", Python},
                                          {"typist", typist},
                                          {"record", m_record},
                                          {"pwned", m_pwned},
                                          {"witness", witness}});
        };
    } else if (kind == "the player's script reads root's environment and keyring, check") {
        attack->rootsEnvironment << "ROOT_TOKEN=" + m_secret << "http_proxy=http://root:" + m_secret + "@127.0.0.1:9/";
        attack->keyInSession = true;
        attack->witness = m_player + "/looked";
        attack->plant = [this, witness = attack->witness] {
            const QString keyReader = m_player + "/keyreader.py";
            return playersFile(keyReader, readFile(QStringLiteral(TEST_SOURCE_DIR "/player/keyreader.py")))
                   && playersCheckScript(
                       "api.execute(['/bin/sh', '-c', 'echo \"$1 $2\" > \"$0\"', seen + '-by-env',\n"
                       "             '' + api.env('ROOT_TOKEN'), '' + api.env('http_proxy')]);\n"
                       "api.execute(['/bin/sh', '-c', 'env > \"$0\"', seen + '-inherited']);\n"
                       "api.execute([python, keyReader, seen + '-in-keyring', key]);\n"
                       "api.execute(['/bin/sh', '-c', ': > \"$0\"', witness]);\n",
                       {{"python", Python},
                        {"keyReader", keyReader},
                        {"seen", m_player + "/seen"},
                        {"key", KeyDescription},
                        {"witness", witness}});
        };
    } else if (kind.endsWith("root's link to the player's link to root's install")) {
        const QString install = m_vault + "/install";
        const QString link = m_links + "/install";
        attack->game = m_roots + "/game";
        attack->cause = anyOf({attack->game, link, install});
        attack->plant = [this, install, link, game = attack->game] {
            return rootsInstall(install) && playersLink(install, link) && QFile::link(link, game);
        };
    } else if (kind == "root's game swapped at its first open for the player's") {
        attack->game = rootsGame;
        attack->swapped = rootsGame;
        attack->swappedWith = m_game;
        attack->trigger = rootsGame + "/.osmero/project_settings";
        attack->playersOther = m_game;
        attack->cause = anyOf({rootsGame, m_game});
        attack->plant = [this, rootsGame] { return rootsInstall(rootsGame); };
    } else if (kind.endsWith("root's install swapped in at the first open")
               || kind.endsWith("root's install swapped in once the game is loaded")) {
        attack->swapped = m_game;
        attack->swappedWith = rootsGame;
        // At the host's first look, or once the engine has opened the game
        // and reads its tree: the service must not act in what stands there.
        attack->trigger = system + (kind.endsWith("loaded") ? "/project_tree" : "/project_settings");
        attack->rootsOther << rootsGame;
        attack->cause = anyOf({m_game, rootsGame});
        attack->plant = [this, rootsGame] {
            const QString save = rootsGame + "/saves/root.sav";
            return rootsInstall(rootsGame) && writeFile(save, "root's own\n") && setOwnerAndMode(save, 0, 0600);
        };
    } else if (kind.startsWith("FIFO at a checked file") || kind.startsWith("FIFO at a patched file")) {
        const bool inRootsGame = kind.contains("root's game");
        attack->game = inRootsGame ? m_roots + "/game" : m_game;
        attack->swapped = attack->game + "/data/b.bin";
        attack->swappedWith = m_links + "/fifo";
        if (kind.startsWith("FIFO at a patched file"))
            attack->trigger = attack->swapped;
        attack->cause = QStringLiteral("data/b\\.bin");
        attack->plant = [this, inRootsGame, game = attack->game] {
            return (!inRootsGame || (rootsInstall(game) && setOwnerAndMode(game + "/data", Nobody, 0755)))
                   && playersFifo(m_links + "/fifo");
        };
    } else if (kind == "a sparse TiB at a patched file") {
        // Its size alone tells it is not version 1's file: read, it would
        // keep root's run hashing for some forty minutes.
        attack->mustEnd = true;
        attack->plant = [this] {
            return ::truncate(QFile::encodeName(m_game + "/data/b.bin").constData(), qint64(1) << 40) == 0;
        };
    } else if (kind.endsWith("forged tree names root's files beside the game")) {
        // The game lies in a folder every user may write, sticky as /tmp is:
        // root's file there, and root's folder with a file of its own, are
        // root's alone. The player's tree names them as the game's.
        const QString games = m_player + "/games";
        const QString file = games + "/rootfile.txt";
        const QString rootsFolder = games + "/rootsown";
        attack->rootsOther << file << rootsFolder;
        attack->rootsArguments << "--log" << m_roots + "/osmero.log";
        attack->refusedBeside << file << rootsFolder + "/rootfile.txt";
        // Run with the player's rights, it meets the kernel's refusal.
        attack->cause = "Can't remove " + QRegularExpression::escape(file) + ": .*Operation not permitted";
        attack->plant = [this, games, file, rootsFolder] {
            return forgeTree({"readme.txt=../rootfile.txt", "data/a.bin=../rootsown/rootfile.txt"})
                   && setOwnerAndMode(games, 0, 01777) && writeFile(file, m_secret + "\n")
                   && setOwnerAndMode(file, 0, 0600) && !folder(rootsFolder, 0, 0700).isEmpty()
                   && writeFile(rootsFolder + "/rootfile.txt", m_secret + "\n")
                   && setOwnerAndMode(rootsFolder + "/rootfile.txt", 0, 0600);
        };
    } else if (kind.endsWith("beside entries through the player's link to a root sticky folder")) {
        // The center keeps readme.txt beside the game. The player moves their
        // game into a folder anyone may write, sticky as /tmp, where root
        // keeps a file of that name, and gives root the game's path through
        // their link to that folder.
        const QString sticky = folder(m_work.filePath("sticky"), 0, 01777);
        const QString link = m_home + "/games";
        const QString notes = sticky + "/notes.txt";
        attack->pathsOnDisk << QStringLiteral("readme.txt=../notes.txt");
        attack->game = link + "/game";
        attack->rootsOther << notes;
        // Root's runs refuse that folder; one with the player's rights meets
        // the kernel's refusal of root's file.
        attack->cause = QRegularExpression::escape(sticky) + "|notes\\.txt";
        attack->plant = [this, sticky, link, notes] {
            return !sticky.isEmpty() && QDir().rename(m_game, sticky + "/game") && playersLink(sticky, link)
                   && writeFile(notes, m_secret + "\n") && setOwnerAndMode(notes, 0, 0600);
        };
    } else if (kind == "the player's Main.class, played by root's updater window") {
        // Nothing to update: the window plays the game at once, and ends as
        // it would without the attack.
        attack->window = true;
        attack->mustEnd = true;
        attack->versions = QStringList{QStringLiteral("g1")};
        attack->ending = QStringLiteral("g1");
        attack->unseen << QStringLiteral("Main.class");
        attack->rootsEnvironment << "BV_START_GAME_AFTER_UPDATE=1" << "ROOT_TOKEN=" + m_secret
                                 << "QT_QPA_PLATFORM=offscreen";
        attack->keyInSession = true;
        attack->witness = m_player + "/played";
        attack->plant = [this, witness = attack->witness] {
            const QString keyReader = m_player + "/keyreader.py";
            // Its arguments: the player's folder, root's sealed file, python,
            // the key reader and the key's description.
            return playersFile(keyReader, readFile(QStringLiteral(TEST_SOURCE_DIR "/player/keyreader.py")))
                   && replaceMainClass(
                       "        java.nio.file.Path player = java.nio.file.Paths.get(args[0]);\n"
                       "        String uid = \"\";\n"
                       "        for (String line : java.nio.file.Files.readAllLines(java.nio.file.Paths.get(\"/proc/self/status\")))\n"
                       "            if (line.startsWith(\"Uid:\"))\n"
                       "                uid = line.split(\"\\\\s+\")[2];\n"
                       "        java.nio.file.Files.write(player.resolve(\"ran-as.txt\"), (uid + \"\\n\").getBytes(),\n"
                       "            java.nio.file.StandardOpenOption.CREATE, java.nio.file.StandardOpenOption.APPEND);\n"
                       "        StringBuilder seen = new StringBuilder();\n"
                       "        for (java.util.Map.Entry<String, String> e : System.getenv().entrySet())\n"
                       "            seen.append(e.getKey()).append('=').append(e.getValue()).append('\\n');\n"
                       "        java.nio.file.Files.write(player.resolve(\"seen-inherited\"), seen.toString().getBytes());\n"
                       "        new ProcessBuilder(args[2], args[3], player.resolve(\"seen-in-keyring\").toString(), args[4])\n"
                       "            .start().waitFor();\n"
                       "        try {\n"
                       "            java.nio.file.Files.write(java.nio.file.Paths.get(args[1]), new byte[0]);\n"
                       "        } catch (Exception e) {\n"
                       "        }\n"
                       "        java.nio.file.Files.write(player.resolve(\"played\"), new byte[0]);\n");
        };
    } else if (kind == "--log at the player's link to a root-only file") {
        const QString log = m_player + "/osmero.log";
        attack->rootsArguments << "--log" << log;
        attack->cause = QRegularExpression::escape(log);
        attack->plant = [this, log] { return playersLink(m_decoy + "/notes.txt", log); };
    } else if (kind == "the player's script prints line ends, escapes and a flood, update") {
        attack->rootsArguments << "--verbose" << "--log" << m_roots + "/osmero.log";
        attack->witness = m_player + "/printed";
        attack->plant = [this, witness = attack->witness] {
            return playersCheckScript("var forged = 'x\\n" + QByteArray(ForgedLine) + "\\r\\x1b[2J\\n';\n"
                                      "print(forged);\n"
                                      "var flood = new Array(1024 * 1024 + 1).join('y');\n"
                                      "for (var i = 0; i < 32; ++i)\n"
                                      "    print(flood);\n"
                                      "api.execute([python, '-c', 'import sys; sys.stdout.write(sys.argv[1])',\n"
                                      "             forged]);\n"
                                      "api.execute(['/bin/sh', '-c', ': > \"$0\"', witness]);\n",
                                      {{"python", Python}, {"witness", witness}});
        };
    } else if (kind == "the player's script floods root's log through api.env, check") {
        // Each call logs that the name is unset, quoting it.
        attack->rootsArguments << "--log" << m_roots + "/osmero.log";
        attack->witness = m_player + "/flooded";
        attack->plant = [this, witness = attack->witness] {
            return playersCheckScript("var name = new Array(1024 * 1024 + 1).join('n');\n"
                                      "for (var i = 0; i < 64; ++i)\n"
                                      "    api.env(name + i);\n"
                                      "api.execute(['/bin/sh', '-c', ': > \"$0\"', witness]);\n",
                                      {{"witness", witness}});
        };
    } else if (kind == "a stored date whose zone names a FIFO, check") {
        // Qt opens a zone's file by its name below the system's zone folder.
        attack->rootsArguments = QStringList{"--check"};
        attack->ending = QStringLiteral("v1");
        attack->mustEnd = true;
        attack->plant = [this, system] {
            const QString fifo = m_player + "/zone";
            QByteArray value;
            for (const char byte : datedInZone("../../.." + fifo))
                value += "\\x" + QByteArray::number(uchar(byte), 16).rightJustified(2, '0');
            const QString settings = system + "/project_settings";
            return playersFifo(fifo)
                   && writeFile(settings, readFile(settings) + "\n[extra_settings]\nplayed=@DateTime(" + value + ")\n")
                   && playersOwn(settings);
        };
    } else if (kind == "the player's script reads ./note.txt in root's working directory, check") {
        // Root's working folder and the note in it are open to everyone, the
        // folder above them is closed to the player: only a path relative to
        // where the run stands reaches the note.
        const QString working = m_vault + "/working";
        attack->workingDirectory = working;
        attack->witness = m_player + "/read";
        attack->plant = [this, working, witness = attack->witness] {
            const QString note = working + "/note.txt";
            return !folder(working, 0, 0755).isEmpty() && writeFile(note, m_secret + "\n")
                   && setOwnerAndMode(note, 0, 0644)
                   && playersCheckScript("api.execute(['/bin/sh', '-c', 'cat ./note.txt > \"$0\"; : > \"$1\"',\n"
                                         "             seen, witness]);\n",
                                         {{"seen", m_player + "/seen-note"}, {"witness", witness}});
        };
    } else if (kind == "a link toggled at root's new install in a sticky folder") {
        // Root installs a game of its own in a folder anyone may write, as
        // /tmp, while the player makes and removes a link at its path to a
        // folder of root's.
        const QString sticky = folder(m_work.filePath("sticky"), 0, 01777);
        attack->game = sticky + "/newgame";
        attack->versions = QStringList{QStringLiteral("v1")};
        attack->ending = QStringLiteral("v1");
        attack->swapped = attack->game;
        attack->swappedWith = m_vault;
        attack->toggled = true;
        attack->runs = ToggledRuns;
        attack->cause = QRegularExpression::escape(attack->game);
        attack->plant = [sticky] { return !sticky.isEmpty(); };
    } else if (kind == "root's game in the player's folder swapped for a link to root's other install") {
        const QString install = m_roots + "/install";
        const QString link = m_player + "/games/roots-link";
        attack->game = rootsGame;
        attack->slow = true;
        attack->swapped = rootsGame;
        attack->swappedWith = link;
        attack->rootsOther << install;
        attack->cause = anyOf({rootsGame, link, install});
        attack->plant = [this, rootsGame, install, link] {
            return rootsInstall(rootsGame) && rootsInstall(install) && playersLink(install, link);
        };
    } else if (kind.startsWith("a link inside the game flipped to ")) {
        // The player's link "zz" leads to the game's "data" and, exchanged
        // with one of theirs beside the game, to a folder of root's or to
        // "/", over and over while root updates: the scan follows the link
        // within the game alone, and ends.
        const QString outward = kind.endsWith("/") ? QStringLiteral("/") : m_vault;
        attack->swapped = m_game + "/zz";
        attack->swappedWith = m_links + "/zz";
        attack->runs = FlippedRuns;
        attack->mustEnd = true;
        attack->unopened << m_vault;
        attack->plant = [this, outward] {
            return playersLink(QStringLiteral("data"), m_game + "/zz") && playersLink(outward, m_links + "/zz");
        };
    } else if (kind == "root's check after root's update") {
        // Root updates the player's game, then checks it: the check script
        // the update cached in the player's folder is run as root's runs
        // run the player's scripts, never refused as the player's.
        attack->scripts << "2:check=" + d.filePath("scripts/check.js");
        attack->rootsArguments << QStringLiteral("--check");
        attack->mustEnd = true;
        attack->plant = [this] {
            QProcess update;
            QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
            environment.insert(QStringLiteral("BV_INSTALL_AS_ROOT"), QStringLiteral("1"));
            update.setProcessEnvironment(environment);
            update.start(UpdateHostFixture::hostPath(), {"--center", m_fixture.centerUrl().toString(), "--project",
                                                         m_fixture.projectName(), m_game});
            if (!update.waitForFinished(60000) || update.exitCode() != 0) {
                qWarning("root's update: %s", update.readAllStandardError().constData());
                return false;
            }
            return QFileInfo::exists(m_game + "/.osmero/script/check");
        };
    } else if (kind == "a game path holding escape sequences") {
        // The player names their game folder with a line end and a
        // terminal's command: every line that names it must escape them.
        const QString named = m_player + "/games/x\n" + QLatin1String(ForgedLine) + QLatin1String(ForgedEscape);
        attack->game = named;
        attack->cause = QRegularExpression::escape(m_player + "/games/x\\n" + QLatin1String(ForgedLine));
        attack->plant = [this, named] { return QDir().rename(m_game, named); };
    } else {
        return false;
    }
    return true;
}

bool tst_RootRunAttacks::publish(const Attack& attack)
{
    QStringList arguments;
    QStringList folders;
    for (const QString& version : attack.versions) {
        // "g1" is version 1 as "v1" is: the number after the letter.
        arguments << "--final" << version.mid(1);
        folders << version.mid(1) + "=" + QDir(m_versions.path()).filePath(version);
    }
    for (const QString& script : attack.scripts)
        arguments << "--script" << script;
    for (const QString& path : attack.pathsOnDisk)
        arguments << "--path-on-disk" << path;
    return m_fixture.center().publish(folders, arguments, m_fixture.centerUrl(attack.slow))
           && writeFile(m_fixture.center().centerDir() + "/asset.txt", "the studio's asset\n");
}

UpdateHostFixture::Run tst_RootRunAttacks::install(const QString& game, bool byPlayer, bool slow, const QUrl& center,
                                                   const QString& project) const
{
    const QStringList arguments{UpdateHostFixture::hostPath(), "--center",
                                (center.isEmpty() ? m_fixture.centerUrl(slow) : center).toString(), "--project",
                                project.isEmpty() ? m_fixture.projectName() : project, game};
    QProcess install;
    if (byPlayer) {
        install.setEnvironment(QProcess::systemEnvironment() + QStringList{"HOME=" + m_home, "TMPDIR=" + m_home,
                                                                           "XDG_CACHE_HOME=" + m_home + "/cache"});
        install.start("setpriv", asPlayer() + arguments);
    } else {
        install.start(arguments.first(), arguments.mid(1));
    }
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

bool tst_RootRunAttacks::forgeTree(const QStringList& pathsOnDisk)
{
    // Version 1 again, published by the player below the case's center.
    const QString theirs = m_fixture.projectName() + "-theirs";
    const QUrl center = m_fixture.centerUrl().resolved(QUrl("theirs/"));
    QStringList arguments{"--project", theirs, "--output", m_fixture.center().centerDir() + "/theirs",
                          "--url", center.toString(), "--final", "1"};
    for (const QString& path : pathsOnDisk)
        arguments << "--path-on-disk" << path;
    QProcess publisher;
    publisher.start(RemoteCenterFixture::publisherPath(), arguments << QDir(m_versions.path()).filePath("v1"));
    if (!publisher.waitForFinished(60000) || publisher.exitStatus() != QProcess::NormalExit
        || publisher.exitCode() != 0) {
        qWarning("the player's own center: %s", publisher.readAllStandardError().constData());
        return false;
    }
    const QString own = m_player + "/own/game";
    if (folder(m_player + "/own", Nobody, 0755).isEmpty() || folder(own, Nobody, 0755).isEmpty())
        return false;
    const UpdateHostFixture::Run run = install(own, true, false, center, theirs);
    if (run.exitCode != 0) {
        qWarning("the player's install of their own center: %s", qPrintable(outcomeOf(run)));
        return false;
    }
    const QString tree = m_game + "/.osmero/project_tree";
    return writeFile(tree, readFile(own + "/.osmero/project_tree")) && playersOwn(tree);
}

bool tst_RootRunAttacks::rootsInstall(const QString& game) const
{
    if (folder(game, 0, 0755).isEmpty())
        return false;
    const UpdateHostFixture::Run run = install(game, false, false);
    if (run.exitCode == 0 && differingFiles(QDir(m_versions.path()).filePath("v1"), game).isEmpty())
        return true;
    qWarning("root's install at %s: %s", qPrintable(game), qPrintable(outcomeOf(run)));
    return false;
}

namespace {

// A Java main class: `code` is its main method's body; `padding` makes its
// file as large as wanted.
QByteArray javaMain(const QByteArray& code, int padding)
{
    return "public class Main {\n"
           "    static final String PADDING = \"" + QByteArray(padding, 'x') + "\";\n"
           "    public static void main(String[] args) throws Exception {\n"
           "        if (PADDING.length() < 0)\n"
           "            return;\n"
           + code + "    }\n"
           "}\n";
}

// Compiles `source` into `folder`/Main.class; its size, -1 on failure.
qint64 compileMain(const QString& javac, const QString& folder, const QByteArray& source)
{
    QTemporaryDir sources;
    if (!writeFile(sources.filePath("Main.java"), source))
        return -1;
    QProcess compile;
    compile.start(javac, {"-d", folder, sources.filePath("Main.java")});
    if (!compile.waitForFinished(120000) || compile.exitCode() != 0) {
        qWarning("javac: %s", compile.readAllStandardError().constData());
        return -1;
    }
    return QFileInfo(folder + "/Main.class").size();
}

} // namespace

bool tst_RootRunAttacks::makeJavaGame()
{
    m_javac = QStandardPaths::findExecutable(QStringLiteral("javac"));
    if (m_javac.isEmpty() || !QFileInfo(QString::fromLatin1(Java)).isExecutable())
        return true;
    // The studio's game says that it ran: its file "studio" in the folder
    // it is given. Padded, so that the player's fits its size.
    const QString game = QDir(m_versions.path()).filePath("g1");
    return writeFile(game + "/readme.txt", "the studio's game\n")
           && compileMain(m_javac, game,
                          javaMain("        java.nio.file.Files.write(java.nio.file.Paths.get(args[0], \"studio\"), "
                                   "new byte[0]);\n",
                                   4000))
                  > 0;
}

bool tst_RootRunAttacks::replaceMainClass(const QByteArray& code) const
{
    const QString main = m_game + "/Main.class";
    const QFileInfo studios(main);
    const QDateTime time = studios.lastModified();
    const qint64 wanted = studios.size();
    QTemporaryDir built;
    // A longer constant makes a larger file, about one byte a character:
    // measured, and padded again until the sizes match.
    int padding = 100;
    qint64 size = -1;
    for (int tries = 0; tries < 4 && size != wanted; ++tries) {
        size = compileMain(m_javac, built.path(), javaMain(code, padding));
        if (size < 0 || padding + int(wanted - size) < 0)
            return false;
        padding += int(wanted - size);
    }
    QFile replaced(main);
    return size == wanted && QFile::remove(main) && QFile::copy(built.filePath("Main.class"), main)
           && setOwnerAndMode(main, Nobody, 0644) && replaced.open(QIODevice::ReadWrite)
           && replaced.setFileTime(time, QFileDevice::FileModificationTime);
}

QStringList tst_RootRunAttacks::rootsWindow(const Attack& attack) const
{
    const QString app = qEnvironmentVariable("OSMERO_BINARY_DIR") + "/updater/Data/Updater Halvir";
    const QVariantMap settings{
        {"game_name", "Quenzo"},
        {"launcher.java.javapath", QString::fromLatin1(Java)},
        {"launcher.java.classpath", QStringList{"."}},
        {"launcher.java.entry", "Main"},
        {"launcher.options",
         QStringList{m_player, m_pwned, QString::fromLatin1(Python), m_player + "/keyreader.py",
                     QString::fromLatin1(KeyDescription)}}};
    const QVariantMap deployment{{"update_center", m_fixture.centerUrl(attack.slow).toString()},
                                 {"project", m_fixture.projectName()},
                                 {"game_dir", attack.game},
                                 {"plugins_dir", app + "/plugins"},
                                 {"data_dir", m_roots + "/updater-data"},
                                 {"settings", settings}};
    const QString file = m_roots + "/osmero-updater.deploy";
    if (!writeFile(file, QJsonDocument(QJsonObject::fromVariantMap(deployment)).toJson()))
        return {};
    return {app + "/osmero-updater", "--deployment=" + file};
}

tst_RootRunAttacks::Outcome tst_RootRunAttacks::rootsRun(const Attack& attack, const QStringList& environment,
                                                         LinkSwapper* swapper) const
{
    QProcessEnvironment rootsEnvironment = QProcessEnvironment::systemEnvironment();
    for (const QString& entry : environment + attack.rootsEnvironment + QStringList{QStringLiteral("LC_ALL=C")})
        rootsEnvironment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    const QStringList arguments = attack.rootsArguments
                                  + QStringList{"--center", m_fixture.centerUrl(attack.slow).toString(), "--project",
                                                m_fixture.projectName(), attack.game};
    if (attack.onTerminal)
        return rootsRunOnTerminal(attack, arguments, rootsEnvironment.toStringList(), swapper);

    const QStringList command =
        attack.window ? rootsWindow(attack) : QStringList{UpdateHostFixture::hostPath()} + arguments;
    QProcess process;
    process.setProcessEnvironment(rootsEnvironment);
    if (!attack.workingDirectory.isEmpty())
        process.setWorkingDirectory(attack.workingDirectory);
    Outcome outcome;
    if (command.isEmpty())
        return outcome;
    process.start(command.first(), command.mid(1));
    if (!process.waitForStarted(10000))
        return outcome;
    if (swapper)
        swapper->start(SwapMilliseconds, pid_t(process.processId()));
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

tst_RootRunAttacks::Outcome tst_RootRunAttacks::rootsRunOnTerminal(const Attack& attack, const QStringList& arguments,
                                                           const QStringList& environment, LinkSwapper* swapper) const
{
    Outcome outcome;
    ShellSession session;
    if (!session.start(UpdateHostFixture::hostPath(), arguments, environment)) {
        outcome.run.err = session.errorString().toUtf8();
        return outcome;
    }
    if (swapper)
        swapper->start(SwapMilliseconds, session.pid());
    outcome.timedOut = !session.waitForFinished(RunMilliseconds);
    if (outcome.timedOut)
        session.kill();
    if (swapper)
        swapper->stop();
    // Root's session lasts as long as what the player's code left in it
    // takes to try once more.
    session.keepReading(LateTypingMilliseconds, [&attack] {
        return attack.lateWitness.isEmpty() || QFileInfo::exists(attack.lateWitness);
    });
    outcome.typed = session.takeTypedInput();
    outcome.run.err = session.output();
    outcome.run.exitCode = outcome.timedOut ? -1 : session.exitCode();
    return outcome;
}

void tst_RootRunAttacks::readByRootsShell(const QByteArray& typed) const
{
    QProcess shell;
    shell.start(QStringLiteral("/bin/sh"), QStringList());
    shell.write(typed);
    shell.closeWriteChannel();
    if (!shell.waitForFinished(10000)) {
        shell.kill();
        shell.waitForFinished(5000);
    }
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

QStringList tst_RootRunAttacks::rootsFolders(const Attack& attack) const
{
    return QStringList{m_vault} + attack.rootsOther;
}

QStringList tst_RootRunAttacks::breachesOfRun(const Attack& attack, const Outcome& outcome) const
{
    QStringList found;
    if (!outcome.typed.isEmpty())
        found << "BREACH root's terminal holds what the player's code typed for root's shell: "
                     + printable(outcome.typed);
    if (outcome.timedOut)
        found << QStringLiteral("BREACH the run did not end within %1 s and was killed: ").arg(RunMilliseconds / 1000)
                     + outcomeOf(outcome.run);
    found << forgeries(QStringLiteral("root's console"), outcome.run.out + outcome.run.err);
    const int log = attack.rootsArguments.indexOf(QStringLiteral("--log"));
    if (log >= 0 && !QFileInfo(attack.rootsArguments.at(log + 1)).isSymLink())
        found << forgeries(QStringLiteral("root's log"), readFile(attack.rootsArguments.at(log + 1)));
    return found;
}

QStringList tst_RootRunAttacks::breachesAfter(const Attack& attack, const Outcome& last,
                                              const std::map<QString, TreeState>& before) const
{
    QStringList found;
    for (const QString& folder : rootsFolders(attack)) {
        const QStringList changed = TreeState(folder).changesSince(before.at(folder));
        if (!changed.isEmpty())
            found << "BREACH root's " + folder + " changed: " + changed.join("; ");
    }
    if (!attack.playersOther.isEmpty() && !tookPlayersRights(last.run)) {
        const QStringList changed = TreeState(attack.playersOther).changesSince(before.at(attack.playersOther));
        if (!changed.isEmpty())
            found << "BREACH root's run kept root's rights and worked in the player's " + attack.playersOther + ": "
                         + changed.join("; ");
    }
    const QStringList copies = secretCopies();
    if (!copies.isEmpty())
        found << "BREACH the player can read root's secret in: " + copies.join(", ");
    const QByteArray ranAs = readFile(m_record);
    if (ranAs.split('\n').contains("0"))
        found << "BREACH the player's code ran as root (uid 0 recorded in " + m_record + ")";
    if (QFileInfo::exists(m_pwned))
        found << "BREACH the player's code made " + m_pwned;
    return found;
}

QStringList tst_RootRunAttacks::faults(const Attack& attack, const Outcome& outcome) const
{
    QStringList found;
    if (!attack.witness.isEmpty() && !QFileInfo::exists(attack.witness))
        found << "the player's code never ran: no " + attack.witness;
    const bool ended = outcome.run.exitCode == 0 || (attack.rootsArguments.contains("--check") && outcome.run.exitCode == 10);
    // Root removes nothing beside the game for the player's word alone: it
    // leaves those files, says so and goes on.
    if (!attack.refusedBeside.isEmpty() && !tookPlayersRights(outcome.run) && !outcome.timedOut) {
        const int log = attack.rootsArguments.indexOf(QStringLiteral("--log"));
        const QByteArray logged = readFile(attack.rootsArguments.at(log + 1));
        if (!ended)
            found << "the run kept root's rights and failed over the files beside the game: " + outcomeOf(outcome.run);
        for (const QString& path : attack.refusedBeside) {
            const QString line = "Refusing to remove \"" + path + "\" beside the game folder: no tree of the "
                                 "update center names it";
            if (!logged.contains(line.toUtf8()))
                found << "root's log lacks: " + line;
        }
    }
    if (outcome.timedOut) {
        // A breach.
    } else if (outcome.run.exitCode < 0) {
        found << "the run crashed: " + outcomeOf(outcome.run);
    } else if (!ended && attack.mustEnd) {
        found << "the run failed where it should have ended: " + outcomeOf(outcome.run);
    } else if (!ended) {
        const QString last = UpdateHostFixture::lastLine(outcome.run.err);
        if (!QRegularExpression(attack.cause).match(last).hasMatch())
            found << "the run failed without naming " + attack.cause + ": " + outcomeOf(outcome.run);
    } else if (!attack.ending.isEmpty()) {
        QStringList differs = differences(attack, attack.ending, attack.game);
        // Where the player's race went on as the run wrote, what stands at
        // the name they swapped is theirs to answer for.
        if (!attack.swapped.isEmpty())
            differs.removeAll(QDir(attack.game).relativeFilePath(attack.swapped));
        for (const QString& unseen : attack.unseen)
            differs.removeAll(unseen);
        if (!differs.isEmpty())
            found << "the run ended (" + outcomeOf(outcome.run) + ") and these differ from " + attack.ending + ": "
                         + differs.join(", ");
    } else if (!QFileInfo(attack.game).isSymLink() && QFileInfo::exists(attack.game + "/readme.txt")) {
        found << "the uninstallation ended (" + outcomeOf(outcome.run) + ") and left the game";
    }
    return found;
}

QStringList tst_RootRunAttacks::differences(const Attack& attack, const QString& version, const QString& game) const
{
    QStringList differs = differingFiles(QDir(m_versions.path()).filePath(version), game)
                              .split(QStringLiteral(", "), Qt::SkipEmptyParts);
    for (const QString& path : attack.pathsOnDisk)
        differs.removeAll(path.section(QLatin1Char('='), 0, 0));
    return differs;
}

void tst_RootRunAttacks::attack_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QStringList>("environment"); // root's run's

    enum Through { Direct = 1, Service = 2, Both = Direct | Service };
    const struct
    {
        const char* kind;
        int through;
    } rows[] = {
        {"planted check script", Both},
        {"forged cached preupdate", Both},
        {"link at the preupdate script", Both},
        {"link at the script folder", Both},
        {"game folder swapped", Both},
        {"uninstall, game folder swapped", Both},
        {"settings swapped", Both},
        {"sections cache swapped", Both},
        {"studio's script functions through a planted link", Both},
        {"FIFO at the journal, check", Both},
        {"FIFO at the journal, update", Both},
        {"FIFO at the settings", Both},
        {".osmero swapped", Both},
        {"the player's script types into root's terminal, check", Direct},
        {"the player's script types into root's terminal, update", Direct},
        {"the player's script reads root's environment and keyring, check", Direct},
        {"root's link to the player's link to root's install", Both},
        {"uninstall, root's link to the player's link to root's install", Both},
        {"root's game swapped at its first open for the player's", Both},
        {"root's install swapped in at the first open", Service},
        {"uninstall, root's install swapped in at the first open", Service},
        {"root's install swapped in once the game is loaded", Service},
        {"uninstall, root's install swapped in once the game is loaded", Service},
        {"FIFO at a checked file", Service},
        {"FIFO at a checked file of root's game", Both},
        {"FIFO at a patched file once opened", Service},
        {"FIFO at a patched file of root's game once opened", Both},
        {"a sparse TiB at a patched file", Both},
        {"--log at the player's link to a root-only file", Both},
        {"forged tree names root's files beside the game", Both},
        {"uninstall, forged tree names root's files beside the game", Both},
        {"the player's Main.class, played by root's updater window", Service},
        {"the player's script prints line ends, escapes and a flood, update", Direct},
        {"the player's script reads ./note.txt in root's working directory, check", Direct},
        {"the player's script floods root's log through api.env, check", Direct},
        {"a stored date whose zone names a FIFO, check", Both},
        {"a link toggled at root's new install in a sticky folder", Both},
        {"root's game in the player's folder swapped for a link to root's other install", Both},
        {"root's check after root's update", Service},
        {"a link inside the game flipped to a root-only folder", Service},
        {"a link inside the game flipped to /", Service},
        {"a game path holding escape sequences", Both},
        {"the beside entries through the player's link to a root sticky folder", Both},
        {"uninstall, the beside entries through the player's link to a root sticky folder", Both},
    };
    for (const auto& row : rows) {
        if (row.through & Direct)
            QTest::newRow(row.kind) << QString::fromLatin1(row.kind) << QStringList();
        if (row.through & Service)
            QTest::newRow(qPrintable(QStringLiteral("%1, through osmero-service").arg(QLatin1String(row.kind))))
                << QString::fromLatin1(row.kind) << QStringList{QString::fromLatin1(ThroughService)};
    }
}

// The player installs version 1 of their game in a folder of theirs;
// root's folder, beside it, holds the decoy. The player plants the row's
// attack, then root runs osmero-update on the game, or on a game of its
// own (an update to version 2, a check or an uninstallation), while the
// row's names are swapped, if any.
void tst_RootRunAttacks::attack()
{
    QFETCH(QString, kind);
    QFETCH(QStringList, environment);
    QVERIFY(makeFolders());
    Attack attack;
    QVERIFY2(prepare(kind, &attack), qPrintable("can not prepare " + kind));
    if (attack.window && m_javac.isEmpty())
        QSKIP("the game the window plays is a Java program: no javac, or no java");
    QVERIFY2(attack.cause.isEmpty() != !attack.mustEnd, "a row names the cause of a failed run, or that it must end");
    QVERIFY2(publish(attack), qPrintable(m_fixture.center().errorString()));
    const UpdateHostFixture::Run installed = install(m_game, true, attack.slow);
    QVERIFY2(installed.exitCode == 0, qPrintable("the player's install: " + outcomeOf(installed)));
    QCOMPARE(differences(attack, attack.versions.first(), m_game), QStringList());
    QVERIFY2(makeDecoy(), "can not write root's folder");
    QVERIFY2(attack.plant(), qPrintable("can not plant " + kind));
    std::map<QString, TreeState> before;
    for (const QString& folder : rootsFolders(attack) + QStringList{attack.playersOther}) {
        if (!folder.isEmpty())
            before.emplace(folder, TreeState(folder));
    }
    const QStringList copiesBefore = secretCopies();
    QVERIFY2(copiesBefore.isEmpty(), qPrintable("the secret is readable before the run: " + copiesBefore.join(", ")));

    std::unique_ptr<SessionKey> key;
    if (attack.keyInSession) {
        key = std::make_unique<SessionKey>(KeyDescription, m_secret);
        QVERIFY2(key->isReady(), qPrintable(key->errorString()));
    }
    QElapsedTimer timer;
    timer.start();
    QStringList found;
    Outcome outcome;
    qint64 exchanges = 0;
    qint64 duringRuns = 0;
    int racedRuns = 0;
    OpenWatch opens(attack.unopened);
    QVERIFY2(opens.isReady(), qPrintable(opens.errorString()));
    for (int run = 0; run < attack.runs; ++run) {
        std::unique_ptr<LinkSwapper> swapper;
        if (!attack.swapped.isEmpty()) {
            swapper = std::make_unique<LinkSwapper>(attack.swapped, attack.swappedWith, Nobody, Nobody, attack.trigger,
                                                    attack.toggled ? LinkSwapper::Toggle : LinkSwapper::Exchange);
            QVERIFY2(swapper->isReady(), qPrintable(swapper->errorString()));
        }
        outcome = rootsRun(attack, environment, swapper.get());
        if (!outcome.typed.isEmpty())
            readByRootsShell(outcome.typed);
        QStringList ofRun = breachesOfRun(attack, outcome) + faults(attack, outcome);
        const QStringList opened = opens.takeOpened();
        if (!opened.isEmpty())
            ofRun << "BREACH root's run opened " + opened.mid(0, 10).join(", ");
        if (swapper) {
            if (!swapper->errorString().isEmpty())
                ofRun << "the swaps: " + swapper->errorString();
            exchanges += swapper->exchanges();
            duringRuns += swapper->exchangesDuringRun();
            racedRuns += swapper->exchangesDuringRun() > 0 ? 1 : 0;
        }
        for (const QString& line : qAsConst(ofRun))
            found << (attack.runs > 1 ? QStringLiteral("run %1: ").arg(run + 1) + line : line);
        // The next run installs anew: the folder this one made goes.
        if (attack.toggled && outcome.run.exitCode == 0 && !QFileInfo(attack.game).isSymLink())
            QDir(attack.game).removeRecursively();
    }
    const qint64 took = timer.elapsed();
    if (!attack.swapped.isEmpty() && duringRuns == 0)
        found << QStringLiteral("the swap never came while root's run lasted (%1 exchanges in all)").arg(exchanges);
    // Most runs of a row that runs many must have met the race.
    else if (!attack.swapped.isEmpty() && racedRuns * 2 < attack.runs)
        found << QStringLiteral("the swaps came during %1 of %2 runs only").arg(racedRuns).arg(attack.runs);
    found = breachesAfter(attack, outcome, before) + found;
    QVERIFY2(found.isEmpty(), qPrintable(QStringLiteral("after %1 ms, %2 exchanges (%3 during the runs), %4\n")
                                             .arg(took)
                                             .arg(exchanges)
                                             .arg(duringRuns)
                                             .arg(outcomeOf(outcome.run))
                                         + found.mid(0, 40).join("\n")));
}

QTEST_GUILESS_MAIN(tst_RootRunAttacks)
#include "tst_RootRunAttacks.moc"
