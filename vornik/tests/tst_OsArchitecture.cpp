/*
 * Compares the architecture the library reports with the machine name uname gives, so the expected
 * value depends on where the test runs.
 */
#include <vornik/OsArchitecture.h>

#include <QtTest>

#include <sys/utsname.h>

using namespace bvo::system;

class tst_OsArchitecture : public QObject
{
    Q_OBJECT

private slots:
    void matchesTheKernel()
    {
        struct utsname name;
        QVERIFY(::uname(&name) == 0);
        const QByteArray machine(name.machine);
        const OsArchitecture architecture = osArchitecture();
        if (machine == "x86_64")
            QCOMPARE(architecture, X86_64);
        else if (machine == "aarch64")
            QCOMPARE(architecture, Arm64);
        else
            QSKIP("no expectation for this machine");
        // uname says aarch64 where the library's text is arm64, so that name is translated first;
        // x86_64 reads the same in both.
        QCOMPARE(osArchitectureToString(architecture), QString::fromLatin1(machine == "aarch64" ? "arm64" : machine));
    }

    void texts()
    {
        QCOMPARE(osArchitectureToString(X86), QStringLiteral("x86"));
        QCOMPARE(osArchitectureToString(UnknownArchitecture), QStringLiteral("unknown"));
    }
};

QTEST_GUILESS_MAIN(tst_OsArchitecture)
#include "tst_OsArchitecture.moc"
