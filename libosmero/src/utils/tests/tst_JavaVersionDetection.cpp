/*
 * Tests the search for Java runtimes, the reading of what they answer and the filtering of options
 * they refuse. Most cases use a shell script in a temporary directory as the runtime: its replies
 * decide what detection sees, and its call log shows how often and with what arguments it was
 * started. JAVA_HOME and PATH are replaced by scoped guards, so detection has to run while the
 * guards are alive. A few cases need a real runtime at /usr/bin/java.
 */
#include <bvo/osmero/utils/JavaVersionDetection.h>

#include "LogCapture.h"
#include "TestFiles.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QtTest>

using bvo::osmero::JavaVersionDetection;

namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv
{
public:
    // The old state is read in the initialisers, before the body overwrites it. Whether the
    // variable was set is kept apart from its value, because qgetenv() returns an empty array both
    // for an unset variable and for an empty one.
    ScopedEnv(const char* name, const QByteArray& value, bool set = true)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        if (set)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* m_name;
    bool m_wasSet;
    QByteArray m_old;
};

// A fake runtime: answers "-version" with versionText on standard error,
// the TestArch probe with archLine (or exits archExit when not 0), refuses
// options starting with -Xbad, and refuses -XX:+IgnoreUnrecognizedVMOptions
// unless ignoreSupported. Every call's arguments are appended to calls.log
// beside it.
QString writeFakeJava(const QString& directory, const QByteArray& versionText, const QByteArray& archLine = "64",
                      int archExit = 0, bool ignoreSupported = true)
{
    // The file must be called java, the name that java_paths() appends to each directory.
    const QString path = directory + QStringLiteral("/java");
    // The loop looks at the arguments before any version text is printed: TestArch answers the
    // probe and exits, a refused option exits with 1 and its reason on standard error. Only a call
    // that passes the whole loop reaches the here-document and ends with status 0. The quoted
    // 'EOF' keeps the shell from expanding anything in versionText; archLine stands in single
    // quotes and so must not contain one.
    QByteArray script = "#!/bin/sh\n"
                        "echo \"$@\" >> \"$(dirname \"$0\")/calls.log\"\n"
                        "for a in \"$@\"; do\n"
                        "  case \"$a\" in\n"
                        "    TestArch) [ " + QByteArray::number(archExit) + " -ne 0 ] && exit "
                        + QByteArray::number(archExit) + "; printf '%s\\n' '" + archLine + "'; exit 0;;\n"
                        "    -Xbad*) echo \"Unrecognized option: $a\" >&2; exit 1;;\n"
                        "    -XX:+IgnoreUnrecognizedVMOptions) " + (ignoreSupported ? "" : "echo 'Unrecognized VM option' >&2; exit 1") + ";;\n"
                        "  esac\n"
                        "done\n"
                        "cat >&2 <<'EOF'\n" + versionText + "\nEOF\n";
    if (!writeFile(path, script))
        return QString();
    // Without the execute bit the script could not be started, and each fake runtime would look
    // like a missing one.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// Gives one entry for each start of the fake runtime, oldest first, with its arguments joined by
// single spaces. The log's last newline would add an empty entry, hence SkipEmptyParts.
QStringList calls(const QString& directory)
{
    return QString::fromLocal8Bit(readFile(directory + QStringLiteral("/calls.log"))).split('\n', Qt::SkipEmptyParts);
}

// The underscore form of a version: 1.6.0_65 is expected to come out as 1.6.0.65. "Server VM" here
// against "Client VM" in the next text is what isServer has to tell apart.
const QByteArray OldServer = "java version \"1.6.0_65\"\n"
                             "Java(TM) SE Runtime Environment (build 1.6.0_65-b14)\n"
                             "Java HotSpot(TM) 64-Bit Server VM (build 20.65-b04, mixed mode)";
const QByteArray OldClient = "java version \"1.6.0_65\"\n"
                             "Java HotSpot(TM) Client VM (build 20.65-b04, mixed mode)";
// The date after the quoted number and the +6 of the build must not get into the version, which is
// expected to be 17.0.15.
const QByteArray OpenJdk = "openjdk version \"17.0.15\" 2025-04-15\n"
                           "OpenJDK Runtime Environment (build 17.0.15+6-Debian-1deb12u1)\n"
                           "OpenJDK 64-Bit Server VM (build 17.0.15+6-Debian-1deb12u1, mixed mode, sharing)";

// Follows symbolic links to the real file. The result is empty when /usr/bin/java does not exist,
// which installedRuntime() checks first.
QString realJava()
{
    return QFileInfo(QStringLiteral("/usr/bin/java")).canonicalFilePath();
}

} // namespace

class tst_JavaVersionDetection : public QObject
{
    Q_OBJECT

private slots:
    void candidates_data()
    {
        QTest::addColumn<bool>("javaHomeSet");
        QTest::addColumn<bool>("pathSet");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("two PATH entries") << false << true << QByteArray("/usr/bin:/bin")
                                          << QStringList{"/usr/bin/java", "/bin/java"};
        // A POSIX shell reads an empty PATH entry as the current directory. Here the leading,
        // doubled and trailing colons must yield no candidate, so five entries give two paths.
        QTest::newRow("empty entries are not the working directory")
            << false << true << QByteArray(":/usr/bin::/bin:") << QStringList{"/usr/bin/java", "/bin/java"};
        // JAVA_HOME is /opt/jdk, which gives /opt/jdk/bin/java; the first PATH entry gives the
        // same path again, and both stay in the list.
        QTest::newRow("JAVA_HOME first, duplicates kept")
            << true << true << QByteArray("/opt/jdk/bin:/usr/bin")
            << QStringList{"/opt/jdk/bin/java", "/opt/jdk/bin/java", "/usr/bin/java"};
        QTest::newRow("no PATH") << false << false << QByteArray() << QStringList();
    }

    // The test creates none of the listed files: java_paths() is expected to build candidates from
    // the variables alone, without looking whether they exist.
    void candidates()
    {
        QFETCH(bool, javaHomeSet);
        QFETCH(bool, pathSet);
        QFETCH(QByteArray, path);
        QFETCH(QStringList, expected);
        ScopedEnv home("JAVA_HOME", "/opt/jdk", javaHomeSet);
        ScopedEnv pathVariable("PATH", path, pathSet);
        QCOMPARE(JavaVersionDetection::java_paths(), expected);
    }

    // Rows with detected false leave the last three columns blank, because fakeRuntime() returns
    // before comparing them.
    void fakeRuntime_data()
    {
        QTest::addColumn<QByteArray>("versionText");
        QTest::addColumn<QByteArray>("archLine");
        QTest::addColumn<int>("archExit");
        QTest::addColumn<bool>("detected");
        QTest::addColumn<QString>("version");
        QTest::addColumn<bool>("isServer");
        QTest::addColumn<QString>("arch");
        QTest::newRow("old form, 64-bit server VM") << OldServer << QByteArray("64") << 0 << true << "1.6.0.65" << true << "amd64";
        QTest::newRow("old form, client VM, 32-bit") << OldClient << QByteArray("32") << 0 << true << "1.6.0.65" << false << "x86";
        QTest::newRow("openjdk form") << OpenJdk << QByteArray("64") << 0 << true << "17.0.15" << true << "amd64";
        QTest::newRow("probe answer with blanks") << OpenJdk << QByteArray(" 64 ") << 0 << true << "17.0.15" << true << "amd64";
        // A probe that exits with 1 costs only the architecture. It stays empty although the
        // version text says 64-Bit, so it must not be guessed from that text.
        QTest::newRow("probe that fails: detected without arch") << OpenJdk << QByteArray("64") << 1 << true << "17.0.15" << true << "";
        // Here the probe succeeds but says neither 32 nor 64, and unlike a failed probe this
        // rejects the whole runtime.
        QTest::newRow("empty probe answer: unusable") << OpenJdk << QByteArray("") << 0 << false << "" << false << "";
        QTest::newRow("other probe answer: unusable") << OpenJdk << QByteArray("128") << 0 << false << "" << false << "";
        // A version line alone is not enough; the line naming the VM has to be there too.
        QTest::newRow("no VM line") << QByteArray("openjdk version \"17.0.15\"") << QByteArray("64") << 0 << false << "" << false << "";
        QTest::newRow("not a runtime") << QByteArray("usage: java") << QByteArray("64") << 0 << false << "" << false << "";
    }

    void fakeRuntime()
    {
        QFETCH(QByteArray, versionText);
        QFETCH(QByteArray, archLine);
        QFETCH(int, archExit);
        QFETCH(bool, detected);
        QFETCH(QString, version);
        QFETCH(bool, isServer);
        QFETCH(QString, arch);
        QTemporaryDir dir;
        const QString java = writeFakeJava(dir.path(), versionText, archLine, archExit);
        QVERIFY(!java.isEmpty());

        const JavaVersionDetection::JavaVersion found = JavaVersionDetection::fromPath(java);
        QCOMPARE(!found.isNull(), detected);
        if (!detected)
            return;
        QCOMPARE(found.path, java);
        QCOMPARE(found.version, version);
        QCOMPARE(found.isServer, isServer);
        QCOMPARE(found.arch, arch);
        // fromPath() looks at a single executable. The default is settled by the search over all
        // candidates, see detectionOrderAndDefault().
        QVERIFY(!found.isDefault);
    }

    void missingExecutable()
    {
        QTemporaryDir dir;
        QVERIFY(JavaVersionDetection::fromPath(dir.filePath("java")).isNull());
        QVERIFY(JavaVersionDetection::fromPath(QString()).isNull());
    }

    void installedRuntime()
    {
        const QString java = realJava();
        QVERIFY2(!java.isEmpty(), "a Java runtime is installed by the setup script");
        const JavaVersionDetection::JavaVersion found = JavaVersionDetection::fromPath(java);
        QVERIFY2(!found.isNull(), "the installed runtime answers like a Java runtime");
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+(\\.\\d+)*$")).match(found.version).hasMatch());
        QVERIFY(found.isServer);
        // The architecture is derived from the probe's 64 or 32, giving amd64 or x86, so on other
        // processors either name is accepted.
        if (QSysInfo::currentCpuArchitecture() == QLatin1String("x86_64"))
            QCOMPARE(found.arch, QStringLiteral("amd64"));
        else
            QVERIFY(found.arch == QLatin1String("amd64") || found.arch == QLatin1String("x86"));
    }

    // Three PATH entries must give two results. The first script does not answer like a runtime
    // and is passed over, so the second entry becomes the default although it is not first on
    // PATH.
    void detectionOrderAndDefault()
    {
        QTemporaryDir unusable, fake;
        writeFakeJava(unusable.path(), "usage: java");
        const QString fakeJava = writeFakeJava(fake.path(), OldClient, "32");
        // With JAVA_HOME left set, a runtime of the machine would come before the fake ones and
        // could become the default.
        ScopedEnv home("JAVA_HOME", QByteArray(), false);
        // /usr/bin also gives the fake runtimes their shell tools.
        ScopedEnv path("PATH", (unusable.path() + ':' + fake.path() + ":/usr/bin").toLocal8Bit());

        JavaVersionDetection detection;
        const auto versions = detection.versions();
        QCOMPARE(versions.size(), 2);
        QCOMPARE(versions[0].path, fakeJava);
        QVERIFY(versions[0].isDefault);
        // The path is reported as PATH spelled it, not with its links resolved as in realJava().
        QCOMPARE(versions[1].path, QStringLiteral("/usr/bin/java"));
        QVERIFY(!versions[1].isDefault);
        QCOMPARE(detection.defaultVersion().path, fakeJava);
    }

    // PATH names an existing but empty directory, so there is a candidate path with nothing behind
    // it. The default must then be null.
    void nothingDetected()
    {
        QTemporaryDir empty;
        ScopedEnv home("JAVA_HOME", QByteArray(), false);
        ScopedEnv path("PATH", empty.path().toLocal8Bit());
        JavaVersionDetection detection;
        QVERIFY(detection.versions().isEmpty());
        QVERIFY(detection.defaultVersion().isNull());
    }

    void probeClassIsPrivate()
    {
        // Each probe writes its class into a directory of its own, never into
        // the shared temporary directory, and cleans up after itself.
        QTemporaryDir dir;
        const QString java = writeFakeJava(dir.path(), OpenJdk);
        const QString shared = QDir::temp().filePath("TestArch.class");
        // Something else may have left such a file there, so the test compares before and after
        // instead of demanding that it is absent.
        const bool sharedExisted = QFile::exists(shared);
        QVERIFY(!JavaVersionDetection::fromPath(java).isNull());
        const QStringList logged = calls(dir.path());
        // One start asks for the version and the second is the probe, so the probe is logged[1].
        QCOMPARE(logged.size(), 2);
        // The logged line reads "-cp <directory> TestArch". Splitting at blanks gives three parts
        // only while the directory's path has no blank in it.
        const QStringList probe = logged[1].split(' ');
        QCOMPARE(probe.size(), 3);
        QCOMPARE(probe[0], QStringLiteral("-cp"));
        QCOMPARE(probe[2], QStringLiteral("TestArch"));
        QVERIFY(probe[1] != QDir::tempPath());
        QVERIFY2(!QFileInfo::exists(probe[1]), "the probe's directory is removed afterwards");
        QCOMPARE(QFile::exists(shared), sharedExisted);
    }

    // In an option, ## separates parts that go to the runtime as arguments of their own. The
    // probes column counts the starts of the fake runtime, the one that asks about the ignore flag
    // included.
    void filterOptions_data()
    {
        QTest::addColumn<bool>("ignoreSupported");
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<int>("probes");
        QTest::addColumn<QStringList>("refused");
        const QString ignore = QStringLiteral("-XX:+IgnoreUnrecognizedVMOptions");
        QTest::newRow("flag supported: put first, parts split, nothing probed")
            << true << QStringList{"-Xmx1g", "-cp##game.jar"} << QStringList{ignore, "-Xmx1g", "-cp", "game.jar"} << 1
            << QStringList();
        // Once the flag is accepted no option is tried by itself, so even -Xbad stays. The flag is
        // not added a second time.
        QTest::newRow("flag supported and already given: kept in place")
            << true << QStringList{"-Xmx1g", ignore, "-Xbad"} << QStringList{"-Xmx1g", ignore, "-Xbad"} << 1 << QStringList();
        // Four starts: one for the flag and one for each of the three options.
        QTest::newRow("flag refused: refused option dropped, order kept")
            << false << QStringList{"-Xmx1g", "-Xbad", "-cp##game.jar"} << QStringList{"-Xmx1g", "-cp", "game.jar"} << 4
            << QStringList{"-Xbad"};
        // Both parts are tried in one start, so two options and the flag make three. Dropping only
        // the refused part would leave -cp without its value.
        QTest::newRow("flag refused: a refused value part drops the whole option")
            << false << QStringList{"-cp##-Xbadjar", "-Xms256m"} << QStringList{"-Xms256m"} << 3
            << QStringList{"-cp##-Xbadjar"};
        // The flag is asked about even when there is nothing to filter, hence one start.
        QTest::newRow("no options") << false << QStringList() << QStringList() << 1 << QStringList();
    }

    void filterOptions()
    {
        QFETCH(bool, ignoreSupported);
        QFETCH(QStringList, options);
        QFETCH(QStringList, expected);
        QFETCH(int, probes);
        QFETCH(QStringList, refused);
        QTemporaryDir dir;
        const QString java = writeFakeJava(dir.path(), OpenJdk, "64", 0, ignoreSupported);
        // The capture must exist before the call whose messages it is to collect.
        LogCapture log;

        QCOMPARE(JavaVersionDetection::filterOutUnsupportedOptions(java, options), expected);
        QCOMPARE(calls(dir.path()).size(), probes);
        QCOMPARE(log.count(QStringLiteral("is not supported by"), 4), refused.size());
        for (const QString& option : refused) {
            // The script names the argument it refused. In these rows that is the last part:
            // -Xbadjar for "-cp##-Xbadjar", and the whole option where there is no ##.
            const QString reason = QStringLiteral("Unrecognized option: ") + option.split("##").last();
            QVERIFY2(log.contains(QStringLiteral("Java option \"%1\" is not supported by %2: %3").arg(option, java, reason), 4),
                     qPrintable(log.messages().join('\n')));
        }
        QCOMPARE(log.contains(QStringLiteral("This JVM (%1) supports -XX:+IgnoreUnrecognizedVMOptions").arg(java), 1),
                 ignoreSupported);
    }

    // When no start succeeds, each option counts as refused and the result is empty. The message
    // comes once for each option, not for each part, so two are expected.
    void filterWithRuntimeThatCannotStart()
    {
        QTemporaryDir dir;
        LogCapture log;
        const QString missing = dir.filePath("java");
        QCOMPARE(JavaVersionDetection::filterOutUnsupportedOptions(missing, {"-Xmx1g", "-cp##game.jar"}), QStringList());
        QCOMPARE(log.count(QStringLiteral("is not supported by ") + missing, 4), 2);
    }

    // The installed runtime has to accept the ignore flag. The options are then not tried one by
    // one, and game.jar need not exist.
    void filterWithInstalledRuntime()
    {
        const QStringList result =
            JavaVersionDetection::filterOutUnsupportedOptions(realJava(), {"-Xmx64m", "-cp##game.jar"});
        QCOMPARE(result, (QStringList{"-XX:+IgnoreUnrecognizedVMOptions", "-Xmx64m", "-cp", "game.jar"}));
    }
};

// The tests need an application object but no GUI. The .moc include is needed because the Q_OBJECT
// class is declared in a source file.
QTEST_GUILESS_MAIN(tst_JavaVersionDetection)
#include "tst_JavaVersionDetection.moc"
