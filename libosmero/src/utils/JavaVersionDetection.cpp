/*
 * Finds Java runtimes by running the candidates from JAVA_HOME and PATH, and works out which JVM
 * options a given runtime accepts. The constructor does the whole detection, so it blocks while
 * the candidates run one after the other. Each run goes through runProbe, which limits its time.
 * The option filter does not use the detected versions; it works on the path it is given.
 */
#include <bvo/osmero/utils/JavaVersionDetection.h>

#include <vornik/Logger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

namespace bvo {
namespace osmero {

// The compiled TestArch class (utils/java/TestArch.java), generated at build time.
extern const unsigned char JavaTestArch_class[];
extern const unsigned int JavaTestArch_class_len;

namespace {

// Applies to the start and to the run separately, so a probe can take up to about a minute.
constexpr int ProbeTimeoutMs = 30000;
const QString IgnoreUnrecognizedOption = QStringLiteral("-XX:+IgnoreUnrecognizedVMOptions");
// Joins the arguments of an option that has several: "-a##b" is passed on as "-a" and "b".
const QString OptionPartSeparator = QStringLiteral("##");

// The defaults describe a failed run, so runProbe can return early without filling anything in.
// Look at finished before trusting the exit code.
struct ProbeResult
{
    bool finished = false; // started and ended by itself within the time
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// Runs program with arguments, its standard input /dev/null, for at most
// the probe time; a run that outlives it is killed.
ProbeResult runProbe(const QString& program, const QStringList& arguments, const QString& workingDirectory = QString())
{
    ProbeResult result;
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.setStandardInputFile(QProcess::nullDevice());
    process.start(program, arguments);
    if (!process.waitForStarted(ProbeTimeoutMs))
        return result;
    if (!process.waitForFinished(ProbeTimeoutMs)) {
        process.kill();
        // Waits without a limit for the killed process to end, so that the QProcess is not
        // destroyed while its child still runs.
        process.waitForFinished(-1);
        return result;
    }
    // After a crash finished stays false, although the output is collected all the same.
    result.finished = process.exitStatus() == QProcess::NormalExit;
    result.exitCode = process.exitCode();
    result.standardOutput = process.readAllStandardOutput();
    result.standardError = process.readAllStandardError();
    return result;
}

QString upToNul(const QByteArray& bytes)
{
    return QString::fromLocal8Bit(bytes.constData(), qstrnlen(bytes.constData(), bytes.size()));
}

// The runtime's data model from the embedded TestArch class, written into a
// private directory of this probe: "x86", "amd64", an empty string when the
// probe could not run, or a null string when it answered something else.
QString probeArchitecture(const QString& javaPath)
{
    QTemporaryDir directory;
    // QString("") is empty but not null. fromPath tells the two apart, so the failures here must
    // not return a plain QString().
    if (!directory.isValid())
        return QString("");
    // Java looks for the class TestArch in a file of exactly this name below the class path.
    QFile classFile(directory.filePath(QStringLiteral("TestArch.class")));
    if (!classFile.open(QIODevice::WriteOnly)
        || classFile.write(reinterpret_cast<const char*>(JavaTestArch_class), JavaTestArch_class_len)
            != static_cast<qint64>(JavaTestArch_class_len)) {
        return QString("");
    }
    // Closing flushes the buffered bytes, which must be on disk before java reads the file.
    classFile.close();

    const ProbeResult probe = runProbe(javaPath, {QStringLiteral("-cp"), directory.path(), QStringLiteral("TestArch")},
                                       directory.path());
    if (!probe.finished || probe.exitCode != 0)
        return QString("");
    const QString answer = QString::fromLocal8Bit(probe.standardOutput).simplified();
    if (answer == QLatin1String("32"))
        return QStringLiteral("x86");
    if (answer == QLatin1String("64"))
        return QStringLiteral("amd64");
    return QString();
}

} // namespace

JavaVersionDetection::JavaVersionDetection()
{
    detectVersions();
}

QList<JavaVersionDetection::JavaVersion> JavaVersionDetection::versions() const
{
    return m_versions;
}

JavaVersionDetection::JavaVersion JavaVersionDetection::defaultVersion() const
{
    for (const JavaVersion& version : m_versions) {
        if (version.isDefault)
            return version;
    }
    // No usable runtime was found; callers get a default-built version.
    return JavaVersion();
}

QStringList JavaVersionDetection::java_paths()
{
    QStringList paths;
    const QByteArray javaHome = qgetenv("JAVA_HOME");
    // JAVA_HOME goes first, and since detectVersions makes the first usable runtime the default,
    // it wins over PATH.
    if (!javaHome.isEmpty())
        paths << QString::fromLocal8Bit(javaHome) + QStringLiteral("/bin/java");
    // An empty PATH entry would mean the working directory: a java planted
    // there must not be run.
    const QString path = QString::fromLocal8Bit(qgetenv("PATH"));
    for (const QString& entry : path.split(QLatin1Char(':'), Qt::SkipEmptyParts))
        paths << QDir(entry).absoluteFilePath(QStringLiteral("java"));
    return paths;
}

JavaVersionDetection::JavaVersion JavaVersionDetection::fromPath(const QString& path)
{
    if (path.isEmpty() || !QFileInfo::exists(path))
        return JavaVersion();
    BV_LOG(0, path);

    const ProbeResult versionProbe = runProbe(path, {QStringLiteral("-version")});
    if (!versionProbe.finished)
        return JavaVersion();
    // Older runtimes say "java version", OpenJDK builds "openjdk version".
    static const QRegularExpression versionLine(
        QStringLiteral("(?:java|openjdk) version \"([\\d_.-]+)\".*(Client|Server) VM"),
        QRegularExpression::DotMatchesEverythingOption);
    // java prints its version to standard error. The number and the VM kind are on different
    // lines, which is why the dot has to match line ends too.
    const QRegularExpressionMatch match = versionLine.match(upToNul(versionProbe.standardError));
    if (!match.hasMatch())
        return JavaVersion();

    const QString arch = probeArchitecture(path);
    // A null string means an unexpected answer and drops the runtime. An empty one means the probe
    // could not run; the runtime is then kept with an empty arch.
    if (arch.isNull())
        return JavaVersion();

    JavaVersion version;
    version.path = path;
    version.version = match.captured(1).replace(QLatin1Char('_'), QLatin1Char('.'));
    version.isServer = match.captured(2).compare(QLatin1String("server"), Qt::CaseInsensitive) == 0;
    version.arch = arch;
    return version;
}

void JavaVersionDetection::detectVersions()
{
    for (const QString& path : java_paths()) {
        JavaVersion version = fromPath(path);
        if (version.isNull())
            continue;
        version.isDefault = m_versions.isEmpty();
        m_versions << version;
    }
}

QStringList JavaVersionDetection::filterOutUnsupportedOptions(const QString& javaPath, const QStringList& options)
{
    return filterOutUnsupportedOptions(javaPath, options, QStringList());
}

QStringList JavaVersionDetection::filterOutUnsupportedOptions(const QString& javaPath, const QStringList& options,
                                                              const QStringList& starter)
{
    // The starter is a command that java is launched through: {"nice", "-n", "5"} runs nice with
    // "-n", "5", the java path and then the arguments.
    const auto probe = [&javaPath, &starter](const QStringList& arguments) {
        return starter.isEmpty() ? runProbe(javaPath, arguments)
                                 : runProbe(starter.first(), starter.mid(1) + QStringList{javaPath} + arguments);
    };
    QStringList result;
    // A JVM that accepts this option ignores the -XX options it does not know, so one run is
    // enough and the options are returned without being tried.
    const ProbeResult ignoreProbe = probe({IgnoreUnrecognizedOption, QStringLiteral("-version")});
    if (ignoreProbe.finished && ignoreProbe.exitCode == 0) {
        BV_LOG(1, QStringLiteral("This JVM (%1) supports -XX:+IgnoreUnrecognizedVMOptions").arg(javaPath));
        // Goes in front of the others, unless the caller already lists it.
        if (!options.contains(IgnoreUnrecognizedOption))
            result << IgnoreUnrecognizedOption;
        for (const QString& option : options)
            result << option.split(OptionPartSeparator);
        return result;
    }

    for (const QString& option : options) {
        const QStringList parts = option.split(OptionPartSeparator);
        BV_LOG(1, QStringLiteral("Checking Java option: ") + parts.join(QLatin1Char(' ')));
        // Options are tried one at a time, each with all its parts. -version makes the JVM exit
        // once it has accepted them, and a rejected option shows as a non-zero exit code.
        const ProbeResult optionProbe = probe(parts + QStringList{QStringLiteral("-version")});
        if (optionProbe.finished && optionProbe.exitCode == 0) {
            result << parts;
            continue;
        }
        // A rejected option is logged and left out with all its parts; the others keep their
        // order.
        BV_LOG(4, QStringLiteral("Java option \"%1\" is not supported by %2: %3")
                      .arg(option, javaPath, upToNul(optionProbe.standardError).trimmed()));
    }
    return result;
}

} // namespace osmero
} // namespace bvo
