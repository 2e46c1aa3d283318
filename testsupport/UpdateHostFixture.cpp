/*
 * Gives tests of osmero-update a small game in three versions, a center to publish them on and a
 * way to run the program against it. start() comes first: it writes the game and starts the
 * center's server. Each case then goes from beginCase(), which sets the project's name, through
 * publish() and run() to endCase(), which removes the installation and the project's cache. run()
 * gathers output and exit code, and differences() compares what was installed with the files of
 * the version expected.
 */
#include "UpdateHostFixture.h"

#include "TestFiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// `bytes` with a few short runs overwritten, as a game patch changes a file.
QByteArray edited(QByteArray bytes, quint32 seed)
{
    // Needs more than 64 bytes. A run starts at most at size - 65 and is 32 long, so it stays
    // inside and the size does not change. The same seed gives the same edits on every run.
    QRandomGenerator generator(seed);
    for (int edit = 0; edit < 8; ++edit) {
        const int at = int(generator.bounded(bytes.size() - 64));
        bytes.replace(at, 32, noise(32, seed + edit));
    }
    return bytes;
}

} // namespace

bool UpdateHostFixture::start(const QStringList& serverConfig, const QString& slowRate)
{
    if (!QFileInfo(hostPath()).isExecutable()) {
        m_error = QStringLiteral("osmero-update is not built: ") + hostPath();
        return false;
    }
    // Root's runs in a player's game take the player's rights, and whoever
    // first makes the shared "Brenvo" of the temporary folder owns it: made
    // here as root's own run would make it, it takes every user's cache,
    // root's included, whichever run comes first.
    if (::geteuid() == 0) {
        const QByteArray shared = QFile::encodeName(QDir::tempPath() + QStringLiteral("/Brenvo"));
        // mkdir() passes its mode through the umask, which at 022 would leave 01755, so chmod()
        // sets it again. This happens only when the folder was made here; one that exists keeps
        // its owner and mode.
        if (::mkdir(shared.constData(), 01777) == 0)
            ::chmod(shared.constData(), 01777);
    }
    if (!writeGame()) {
        m_error = QStringLiteral("can not write the game in ") + m_game.path();
        return false;
    }
    // Slow enough for several progress reports during an install.
    if (!m_center.start(QStringList{QStringLiteral("location /slow/ { alias @ROOT@/; limit_rate %1; }").arg(slowRate)}
                        + serverConfig)) {
        m_error = m_center.errorString();
        return false;
    }
    return true;
}

bool UpdateHostFixture::beginCase()
{
    if (!m_center.beginCase())
        return false;
    // The process id keeps test programs running at the same time out of each other's cache, and
    // the case's name does so for the cases of one program: process 4321 with a case named "c2"
    // gets "host4321c2".
    m_center.setProjectName(
        QStringLiteral("host%1%2").arg(QCoreApplication::applicationPid()).arg(m_center.caseName()));
    return true;
}

void UpdateHostFixture::endCase()
{
    // Both paths depend on the case, so the folders go before the center ends it.
    QDir(installDir()).removeRecursively();
    QDir(projectCacheDir()).removeRecursively();
    m_center.endCase();
}

QString UpdateHostFixture::lastLine(const QByteArray& output)
{
    return QString::fromUtf8(output.trimmed()).section(QLatin1Char('\n'), -1);
}

QString UpdateHostFixture::reachedLine(const QByteArray& output)
{
    // Splitting empty output still gives one empty line, so the index below is valid. When the
    // last line is only the offer to run again, the line before it is taken; an offer that stands
    // alone is returned itself.
    const QStringList lines = QString::fromUtf8(output.trimmed()).split(QLatin1Char('\n'));
    const bool offered = lines.size() > 1 && lines.last().endsWith(QLatin1String(" run osmero-update again to go on"));
    return lines.at(lines.size() - (offered ? 2 : 1));
}

QString UpdateHostFixture::projectCacheDir() const
{
    // Needs the project's name to be set: endCase() removes this folder whole, and without a name
    // the path would be that of the folder all projects share.
    return QDir::tempPath() + QStringLiteral("/Brenvo/") + projectName();
}

QUrl UpdateHostFixture::centerUrl(bool slow) const
{
    // The slow address leads to the same files through the "/slow/" location that start()
    // configured, at its limited rate.
    return slow ? m_center.server().url(QStringLiteral("slow/") + m_center.caseName() + QLatin1Char('/'))
                : m_center.centerUrl();
}

// `last` goes up to 3, the versions writeGame() makes. With 2 it publishes v1 and v2 and passes
// "--final 2". The `slow` given here should match the one given to run(), as each picks its
// address by it.
bool UpdateHostFixture::publish(int last, bool slow, const QStringList& extraArguments)
{
    QStringList versions;
    for (int v = 1; v <= last; ++v)
        versions << gamePath(QStringLiteral("v%1").arg(v));
    return m_center.publish(versions, QStringList{QStringLiteral("--final"), QString::number(last)} + extraArguments,
                            centerUrl(slow));
}

UpdateHostFixture::Run UpdateHostFixture::run(const QStringList& extraArguments, bool slow, const QString& directory,
                                              const std::function<void(QProcess&, const QByteArray&)>& onOutput,
                                              const QStringList& environment, int timeoutMs)
{
    QProcess process;
    if (!environment.isEmpty())
        process.setEnvironment(QProcess::systemEnvironment() + environment);
    const QStringList arguments = QStringList{QStringLiteral("--center"), centerUrl(slow).toString(),
                                              QStringLiteral("--project"), projectName()}
                                  + extraArguments
                                  + QStringList{directory.isEmpty() ? installDir() : directory};
    Run run;
    // Output arrives in pieces that may end in the middle of a line. After "ab\ncd" the callback
    // gets "ab", and "cd" waits here for its newline.
    QByteArray pending;
    QObject::connect(&process, &QProcess::readyReadStandardOutput, [&] {
        const QByteArray bytes = process.readAllStandardOutput();
        run.out += bytes;
        pending += bytes;
        int end;
        while ((end = pending.indexOf('\n')) >= 0) {
            const QByteArray line = pending.left(end);
            pending.remove(0, end + 1);
            // The callback may act on the process, so it is called only while that runs. Lines
            // that arrive with its end, or a last one without a newline, are found in `run.out`
            // only.
            if (onOutput && process.state() == QProcess::Running)
                onOutput(process, line);
        }
    });
    process.start(hostPath(), arguments);
    if (!process.waitForStarted(10000))
        return run;
    QEventLoop loop;
    QObject::connect(&process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), &loop,
                     &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    // Processing events here, instead of blocking in waitForFinished(), lets the test's own timers
    // and signals go on during the run. The time limit counts from the start of the process.
    while (process.state() != QProcess::NotRunning && timer.elapsed() < timeoutMs)
        loop.processEvents(QEventLoop::WaitForMoreEvents, 100);
    // Past the limit the process is killed and waited for. The result then has the output read so
    // far, but no error output and no exit code.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
        return run;
    }
    run.out += process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    // After a crash the exit code means nothing, so the field keeps its initial value.
    if (process.exitStatus() == QProcess::NormalExit)
        run.exitCode = process.exitCode();
    return run;
}

QStringList UpdateHostFixture::packFiles() const
{
    QStringList packs;
    QDirIterator it(m_center.centerDir(), {QStringLiteral("*.ozpc")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        packs << it.next();
    return packs;
}

QMap<QString, QByteArray> UpdateHostFixture::snapshot(const QString& installed) const
{
    const QDir root(installed.isEmpty() ? installDir() : installed);
    QMap<QString, QByteArray> files;
    QDirIterator it(root.path(), QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = root.relativeFilePath(it.next());
        if (path.startsWith(QLatin1String(".osmero/")))
            continue;
        // The mode becomes part of the key, so a lost executable bit is noticed even when the
        // bytes agree: differences() then reports "missing x bin/game" and "extra bin/game".
        const QString mode = QFileInfo(it.filePath()).isExecutable() ? QStringLiteral("x ") : QString();
        files.insert(mode + path, readFile(it.filePath()));
    }
    return files;
}

QString UpdateHostFixture::differences(const QString& version, const QString& installed) const
{
    const QMap<QString, QByteArray> expected = snapshot(gamePath(version));
    const QMap<QString, QByteArray> actual = snapshot(installed);
    QStringList problems;
    for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
        if (!actual.contains(it.key()))
            problems << QStringLiteral("missing ") + it.key();
        else if (actual.value(it.key()) != it.value())
            problems << QStringLiteral("differs ") + it.key();
    }
    for (auto it = actual.cbegin(); it != actual.cend(); ++it) {
        if (!expected.contains(it.key()))
            problems << QStringLiteral("extra ") + it.key();
    }
    return problems.join(QStringLiteral(", "));
}

QString UpdateHostFixture::hostPath()
{
    // With the variable unset the path is relative to the working directory; start() checks that a
    // program is there.
    return QDir(QString::fromLocal8Bit(qgetenv("OSMERO_BINARY_DIR"))).filePath(QStringLiteral("bin/osmero-update"));
}

bool UpdateHostFixture::writeGame() const
{
    const QDir d(m_game.path());
    const QByteArray c1 = noise(256 * 1024, 3);
    // Each version is edited from the one before, so most of the file stays the same from v1 to
    // v3.
    const QByteArray c2 = edited(c1, 30);
    const QByteArray c3 = edited(c2, 31);
    const QByteArray launcher = "#!/bin/sh\necho game\n";
    // Once false it stays so, and the && chains skip all later writes.
    bool written = true;
    for (const char* version : {"v1", "v2", "v3"}) {
        // Entries of 128 KiB: the progress moves in small steps, and one
        // of them (maps/m1.map in v1) is fetched after 90 % of the bytes.
        for (int i = 0; i < 8; ++i)
            written = written && writeFile(d.filePath(QStringLiteral("%1/data/a%2.bin").arg(version).arg(i)),
                                           noise(128 * 1024, quint32(100 + i)));
        written = written && writeFile(d.filePath(QStringLiteral("%1/bin/game").arg(version)), launcher);
    }
    // From v1 to v2 c.bin and the readme change, m1.map goes and d.bin comes; from v2 to v3 c.bin
    // changes again and m2.map comes. The large files of v1 add up to 1024 + 256 + 128 = 1408 KiB,
    // so if m1.map comes last it starts at 1280, about 91 %.
    written = written && writeFile(d.filePath("v1/data/c.bin"), c1) && writeFile(d.filePath("v1/readme.txt"), "version one\n")
              && writeFile(d.filePath("v1/maps/m1.map"), noise(128 * 1024, 4))
              && writeFile(d.filePath("v2/data/c.bin"), c2) && writeFile(d.filePath("v2/readme.txt"), "version two\n")
              && writeFile(d.filePath("v2/data/d.bin"), noise(64 * 1024, 5))
              && writeFile(d.filePath("v3/data/c.bin"), c3) && writeFile(d.filePath("v3/readme.txt"), "version two\n")
              && writeFile(d.filePath("v3/data/d.bin"), noise(64 * 1024, 5))
              && writeFile(d.filePath("v3/maps/m2.map"), noise(96 * 1024, 6));
    // Equals mode 0755. writeFile() sets no executable bit, so the launcher of each version gets
    // it here, and snapshot() relies on it.
    const QFile::Permissions exec = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther;
    return written && QFile::setPermissions(d.filePath("v1/bin/game"), exec)
           && QFile::setPermissions(d.filePath("v2/bin/game"), exec)
           && QFile::setPermissions(d.filePath("v3/bin/game"), exec);
}
