/*
 * Checks a message guard from both sides, in this process and in a child.
 * unexpectedMessageFailsTheTest() starts the program again with an environment variable set and
 * the functions to run as arguments, then reads the exit code and the output. The functions meant
 * to fail skip themselves unless that variable is set, so a normal run stays green.
 * expectedWarningPasses() runs in either process.
 */
#include <QtWarningGuard.h>

#include <QProcess>
#include <QtTest>

// The guard itself: a test that meets an unexpected Qt warning fails, one
// that expected it passes. The failing cases run in a child process of this
// same program, selected by OSMERO_GUARD_CHILD.
class tst_QtWarningGuard : public QObject
{
    Q_OBJECT

private:
    static bool isChild() { return qEnvironmentVariableIsSet("OSMERO_GUARD_CHILD"); }

private slots:
    void childWarns()
    {
        if (!isChild())
            QSKIP("runs in the child process only");
        qWarning("QIODevice::read (QFile, \"x\"): device not open");
    }

    void childIsCritical()
    {
        if (!isChild())
            QSKIP("runs in the child process only");
        qCritical("something went wrong");
    }

    void unexpectedMessageFailsTheTest_data()
    {
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("message");
        QTest::newRow("warning") << "childWarns" << "device not open";
        QTest::newRow("critical") << "childIsCritical" << "something went wrong";
        // Both functions run in one child. "expected 44" matches the pattern the first one
        // registered, so the failure shows that an expectation ends with its function.
        QTest::newRow("expected by an earlier function") << "expectedWarningPasses childWarnsAfterAnotherFunctionExpectedIt"
                                                         << "expected 44";
    }

    void unexpectedMessageFailsTheTest()
    {
        QFETCH(QString, function);
        QFETCH(QString, message);
        // Without this, a child running all functions would start children of its own.
        if (isChild())
            QSKIP("the parent's test");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("OSMERO_GUARD_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), function.split(QLatin1Char(' ')));
        QVERIFY(child.waitForFinished(30000));
        const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
        // QtTest exits with the number of failures, so 1 means that in the row with two functions
        // only one failed.
        QCOMPARE(child.exitCode(), 1);
        // The last name in the list is the function that has to fail.
        QVERIFY2(output.contains(QStringLiteral("FAIL!  : tst_QtWarningGuard::") + function.split(QLatin1Char(' ')).last()
                                 + "() Unexpected Qt message: ")
                     && output.contains(message),
                 qPrintable(output));
    }

    void expectedWarningPasses()
    {
        // One expectation covers both messages below, 42 and 43, as the pattern leaves the number
        // open.
        QtWarningGuard::expect(QRegularExpression(QStringLiteral("^expected \\d+$")));
        qWarning("expected %d", 42);
        qWarning("expected %d", 43);
    }

    void childWarnsAfterAnotherFunctionExpectedIt()
    {
        if (!isChild())
            QSKIP("runs in the child process only");
        qWarning("expected 44");
    }
};

QTEST_GUILESS_MAIN(tst_QtWarningGuard)
#include "tst_QtWarningGuard.moc"
