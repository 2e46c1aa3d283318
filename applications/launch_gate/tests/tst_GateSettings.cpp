/*
 * Tests the loading of settings and the range check, using files written to temporary folders and
 * the INI file of the build. The data functions supply rows to the test of the same name. Many bad
 * files are the valid text with one piece replaced, so the expected reason points at a single
 * check in load. The test of the shipped file also depends on the kernel it runs on.
 */
#include "GateSettings.h"

#include "TestFiles.h"

#include <QTemporaryDir>
#include <QtTest>

#include <sys/utsname.h>

// Lets a SystemVersion be stored in a test table and fetched back with QFETCH.
Q_DECLARE_METATYPE(SystemVersion)

namespace {

// The bad cases replace exact pieces of this text. If an edit here makes a piece disappear, its
// replacement does nothing, the file stays valid and that case fails as accepted.
const QByteArray valid = "[kernel]\nsupported_from=10.5\nsupported_below=11\n"
                         "[support]\nkey=q7m2x93k4\nurl=https://support.example/refund?lang=fr\n";

QString shippedSettings()
{
    // With the variable unset the path becomes /bin/launchgate.ini, not an empty one.
    return qEnvironmentVariable("OSMERO_BINARY_DIR") + "/bin/launchgate.ini";
}

} // namespace

class tst_GateSettings : public QObject
{
    Q_OBJECT

private slots:
    void readsEveryValue()
    {
        QTemporaryDir dir;
        QVERIFY(writeFile(dir.filePath("launchgate.ini"), valid));
        GateSettings settings;
        QString error;
        // On failure the test prints the loader's own reason.
        QVERIFY2(settings.load(dir.filePath("launchgate.ini"), &error), qPrintable(error));
        // The file says "10.5"; the part it lacks is filled with 0.
        QCOMPARE(settings.supportedFrom.toString(), QString("10.5.0"));
        QCOMPARE(settings.supportedBelow.toString(), QString("11.0.0"));
        QCOMPARE(settings.key, QByteArray("q7m2x93k4"));
        QCOMPARE(settings.supportUrl, QUrl("https://support.example/refund?lang=fr"));
    }

    // The rule "major 10, minor above 4" as the range 10.5 up to 11.
    void isSupportedOS_data()
    {
        QTest::addColumn<SystemVersion>("running");
        QTest::addColumn<bool>("supported");
        // This row and the next sit on either side of the lower bound: minor 4 decides against
        // 10.4.11 although its bug-fix number is the higher one.
        QTest::newRow("10.4.11, last before the range") << SystemVersion{10, 4, 11} << false;
        QTest::newRow("10.5.0, first of the range") << SystemVersion{10, 5, 0} << true;
        QTest::newRow("10.8.5") << SystemVersion{10, 8, 5} << true;
        // Large minor and bug-fix numbers stay below 11.0.0, because the major number decides
        // first.
        QTest::newRow("10.99.99") << SystemVersion{10, 99, 99} << true;
        QTest::newRow("11.0.0, the range's end") << SystemVersion{11, 0, 0} << false;
        QTest::newRow("9.9.9") << SystemVersion{9, 9, 9} << false;
        // The default value, which is also what fromRelease returns for text without leading
        // numbers.
        QTest::newRow("unreadable release, 0.0.0") << SystemVersion{} << false;
    }

    void isSupportedOS()
    {
        QFETCH(SystemVersion, running);
        QFETCH(bool, supported);
        // The bounds are set directly, so this test covers the comparison without any file.
        GateSettings settings;
        settings.supportedFrom = {10, 5, 0};
        settings.supportedBelow = {11, 0, 0};
        QCOMPARE(settings.isSupportedOS(running), supported);
    }

    void shippedRangeSupportsThisKernel()
    {
        GateSettings settings;
        QString error;
        QVERIFY2(settings.load(shippedSettings(), &error), qPrintable(error));
        utsname system{};
        QCOMPARE(uname(&system), 0);
        const SystemVersion running = SystemVersion::fromRelease(system.release);
        // Ties the result to the host: on a kernel outside the shipped range the test fails and
        // prints that kernel's release.
        QVERIFY2(settings.isSupportedOS(running), system.release);
        QVERIFY2(settings.isSupportedOS({6, 1, 0}), "Debian 12's kernel is refused");
        // Stricter than load, which asks only that the key is not empty: the shipped one must be
        // nine lowercase letters or digits.
        QVERIFY2(QRegularExpression("^[a-z0-9]{9}$").match(settings.key).hasMatch(), settings.key.constData());
        // load would take http as well; the shipped address has to be https.
        QCOMPARE(settings.supportUrl.scheme(), QString("https"));
    }

    // Each bad file fails with its own reason and changes nothing.
    void refusesBadFiles_data()
    {
        QTest::addColumn<QByteArray>("content"); // "<missing>": no file, "<folder>": a folder
        QTest::addColumn<QString>("reason");
        QTest::newRow("no file") << QByteArray("<missing>") << "the file does not exist";
        // A folder passes the existence check and fails on opening, so this reason is QFile's own
        // wording and not one of the loader's.
        QTest::newRow("a folder") << QByteArray("<folder>") << "file to open is a directory";
        // An empty file opens and parses without error, so the first value asked for is the one
        // reported.
        QTest::newRow("empty file") << QByteArray() << "\"kernel/supported_from\" is missing";
        // The support section is absent too, but the versions are read first and their reason
        // wins.
        QTest::newRow("range end missing")
            << QByteArray("[kernel]\nsupported_from=10.5\n") << "\"kernel/supported_below\" is missing";
        QTest::newRow("range start not a version")
            << QByteArray(valid).replace("supported_from=10.5", "supported_from=10.x")
            << "\"kernel/supported_from\" is not a version: \"10.x\"";
        // fromRelease would accept this suffix; a setting goes through parse, which refuses it.
        QTest::newRow("range end with a suffix")
            << QByteArray(valid).replace("supported_below=11", "supported_below=11.0.0-rc1")
            << "\"kernel/supported_below\" is not a version: \"11.0.0-rc1\"";
        // The reason shows three numbers where the file has fewer, since it prints the parsed
        // versions and not the text.
        QTest::newRow("empty range") << QByteArray(valid).replace("supported_below=11", "supported_below=10.5")
                                     << "the supported range is empty: 10.5.0 is not below 10.5.0";
        QTest::newRow("reversed range") << QByteArray(valid).replace("supported_below=11", "supported_below=9")
                                        << "the supported range is empty: 10.5.0 is not below 9.0.0";
        // Removes the whole line, whereas the next row leaves the name with an empty value; load
        // gives both the same reason.
        QTest::newRow("key missing") << QByteArray(valid).replace("key=q7m2x93k4\n", "")
                                     << "\"support/key\" is missing or empty";
        QTest::newRow("key empty") << QByteArray(valid).replace("key=q7m2x93k4", "key=")
                                   << "\"support/key\" is missing or empty";
        QTest::newRow("url missing") << QByteArray(valid).replace("url=https://support.example/refund?lang=fr\n", "")
                                     << "\"support/url\" is not an http or https address: \"\"";
        // The rows cover different checks: other schemes, no scheme at all, an https address
        // without a host, and a space in the host that strict parsing rejects.
        const QList<QByteArray> badUrls = {"file:///etc/passwd", "javascript:alert(1)", "ftp://support.example/",
                                           "bvo://diagnostictool-open", "support.example/refund", "https:///refund",
                                           "http://exa mple.com/"};
        // The expected reason quotes the address exactly as written, because load reports the text
        // from the file and not the parsed form.
        for (const QByteArray& url : badUrls)
            QTest::newRow("url " + url)
                << QByteArray(valid).replace("https://support.example/refund?lang=fr", url)
                << QString("\"support/url\" is not an http or https address: \"%1\"").arg(QString(url));
    }

    void refusesBadFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath("launchgate.ini");
        // For "<missing>" neither branch acts, and the path stays unused.
        if (content == "<folder>")
            QVERIFY(QDir().mkpath(path));
        else if (content != "<missing>")
            QVERIFY(writeFile(path, content));

        GateSettings settings;
        // A key that no row contains. The address is checked after the key is read, so the address
        // rows would reveal a load that stored values before its last check.
        settings.key = "before";
        QString error;
        QVERIFY2(!settings.load(path, &error), "a bad settings file was accepted");
        // The whole text must match, so a file that fails for a different reason than intended
        // does not pass.
        QCOMPARE(error, reason);
        QCOMPARE(settings.key, QByteArray("before"));
    }
};

// Runs on a QCoreApplication, so these tests need no display.
QTEST_GUILESS_MAIN(tst_GateSettings)
#include "tst_GateSettings.moc"
