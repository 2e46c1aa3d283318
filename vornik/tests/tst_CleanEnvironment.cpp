#include <ChildProcess.h>

#include <vornik/CleanEnvironment.h>
#include <vornik/UserRights.h>

#include <QtTest>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

using bvo::CleanEnvironment;

// The environment a run hands its children once it took a user's rights:
// one NAME=value of each name it keeps, whatever malformed or repeated
// entries the environment it started with held. Each row sets the process
// environment to its entries, whole, in a child of the test.
class tst_CleanEnvironment : public QObject
{
    Q_OBJECT

private slots:
    void apply_data();
    void apply();
};

namespace {

// Set by every clean environment, whatever the row gives.
const QByteArrayList Always{"HOME", "USER", "LOGNAME", "SHELL", "PATH"};

} // namespace

void tst_CleanEnvironment::apply_data()
{
    QTest::addColumn<QByteArrayList>("entries");  // the environment the run starts with, in order
    QTest::addColumn<QByteArrayList>("children"); // what its children get but the five always set, sorted

    QTest::newRow("kept names") << QByteArrayList{"LANG=fr_FR.UTF-8", "TERM=xterm", "LC_TIME=de_DE.UTF-8"}
                                << QByteArrayList{"LANG=fr_FR.UTF-8", "LC_TIME=de_DE.UTF-8", "TERM=xterm"};
    QTest::newRow("an entry without a name") << QByteArrayList{"=LANG=C", "TERM=xterm"}
                                             << QByteArrayList{"TERM=xterm"};
    QTest::newRow("an entry without =") << QByteArrayList{"LANG", "TERM=xterm"} << QByteArrayList{"TERM=xterm"};
    QTest::newRow("a kept name twice: the first, as getenv reads it")
        << QByteArrayList{"LANG=fr_FR.UTF-8", "TERM=xterm", "LANG=C;rm -rf ~"}
        << QByteArrayList{"LANG=fr_FR.UTF-8", "TERM=xterm"};
    QTest::newRow("a locale category twice") << QByteArrayList{"LC_ALL=C", "LC_ALL=POSIX"}
                                             << QByteArrayList{"LC_ALL=C"};
    QTest::newRow("root's secret twice") << QByteArrayList{"TOKEN=a", "TOKEN=b"} << QByteArrayList{};
    QTest::newRow("an empty value is a value") << QByteArrayList{"TZ="} << QByteArrayList{"TZ="};
    QTest::newRow("a name of bytes that are no text") << QByteArrayList{"LC_\xff=C"} << QByteArrayList{};
}

void tst_CleanEnvironment::apply()
{
    QFETCH(QByteArrayList, entries);
    QFETCH(QByteArrayList, children);
    const QByteArray seen = inChild([&] {
        // The row's environment as the kernel hands it to a program: an
        // array of entries, nothing checked.
        std::vector<char*> raw;
        for (QByteArray& entry : entries)
            raw.push_back(entry.data());
        raw.push_back(nullptr);
        environ = raw.data();
        const bvo::UserRights user = bvo::UserRights::ownerOf(QStringLiteral("/"));
        CleanEnvironment::apply(CleanEnvironment::of(user, CleanEnvironment::current()));
        QByteArrayList left;
        for (char** entry = environ; entry && *entry; ++entry) {
            const QByteArray variable(*entry);
            if (!Always.contains(variable.left(variable.indexOf('='))))
                left << variable;
        }
        std::sort(left.begin(), left.end());
        return left.join('\n');
    });
    QCOMPARE(seen, children.join('\n'));
}

QTEST_GUILESS_MAIN(tst_CleanEnvironment)
#include "tst_CleanEnvironment.moc"
