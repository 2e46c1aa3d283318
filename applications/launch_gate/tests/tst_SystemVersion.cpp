/*
 * Checks how version numbers are read and compared. fromRelease() is lenient: it takes what it can
 * from a kernel release string and puts 0 for the rest. parse() is strict and refuses text that is
 * not one to three plain numbers. The ordering must go by number, major before minor before
 * bug-fix.
 */
#include "SystemVersion.h"

#include <QtTest>

// Lets a SystemVersion travel through the test tables; it has to come before the first
// addColumn<SystemVersion>().
Q_DECLARE_METATYPE(SystemVersion)

class tst_SystemVersion : public QObject
{
    Q_OBJECT

private slots:
    void fromRelease_data()
    {
        QTest::addColumn<QString>("release");
        QTest::addColumn<SystemVersion>("expected");
        QTest::newRow("Debian 12") << "6.1.0-18-amd64" << SystemVersion{6, 1, 0};
        QTest::newRow("two-digit numbers") << "6.18.44-fc-v1782" << SystemVersion{6, 18, 44};
        // The 3 of "rc3" must not end up as the bug-fix number.
        QTest::newRow("no bug-fix number") << "6.8-rc3" << SystemVersion{6, 8, 0};
        QTest::newRow("major only") << "7" << SystemVersion{7, 0, 0};
        QTest::newRow("fourth number ignored") << "2.6.32.71" << SystemVersion{2, 6, 32};
        QTest::newRow("no number") << "unknown" << SystemVersion{0, 0, 0};
        // A first number that does not fit becomes 0 and leaves the other two in their places.
        QTest::newRow("number too large") << "99999999999.1.2" << SystemVersion{0, 1, 2};
    }

    void fromRelease()
    {
        QFETCH(QString, release);
        QFETCH(SystemVersion, expected);
        // Compared as text, so a failure prints both versions readably.
        QCOMPARE(SystemVersion::fromRelease(release).toString(), expected.toString());
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected"); // empty: refused
        QTest::newRow("three numbers") << "10.4.11" << "10.4.11";
        QTest::newRow("two numbers") << "10.5" << "10.5.0";
        QTest::newRow("one number") << "11" << "11.0.0";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("four numbers") << "6.1.0.1" << "";
        QTest::newRow("letters") << "6.x" << "";
        // fromRelease() accepts such a suffix, parse() must not.
        QTest::newRow("kernel suffix") << "6.1.0-18" << "";
        QTest::newRow("negative") << "-6.1" << "";
        QTest::newRow("blank inside") << "6. 1" << "";
        QTest::newRow("trailing dot") << "6.1." << "";
        QTest::newRow("too large") << "6.99999999999" << "";
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const std::optional<SystemVersion> version = SystemVersion::parse(text);
        // A refusal becomes an empty string, which equals the empty `expected`; an accepted
        // version has three numbers and cannot be mistaken for it.
        QCOMPARE(version ? version->toString() : QString(), expected);
    }

    void orders_data()
    {
        QTest::addColumn<SystemVersion>("lower");
        QTest::addColumn<SystemVersion>("higher");
        QTest::newRow("major first") << SystemVersion{9, 9, 9} << SystemVersion{10, 0, 0};
        // Compared as text, "10" would come before "9".
        QTest::newRow("then minor, as numbers") << SystemVersion{6, 9, 0} << SystemVersion{6, 10, 0};
        QTest::newRow("then bug-fix") << SystemVersion{10, 4, 11} << SystemVersion{10, 4, 12};
    }

    void orders()
    {
        QFETCH(SystemVersion, lower);
        QFETCH(SystemVersion, higher);
        QVERIFY(lower < higher);
        // Less-than must hold in one direction and never between equal versions, as sorting
        // requires.
        QVERIFY(!(higher < lower));
        QVERIFY(!(lower < lower));
        QVERIFY(lower == lower && !(lower == higher));
    }
};

QTEST_APPLESS_MAIN(tst_SystemVersion)
#include "tst_SystemVersion.moc"
