#include "UpdateCenterPublisher.h"

#include <LogCapture.h>
#include <TestFiles.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

using bvo::osmero::UpdateCenterDirectory;
using bvo::osmero::UpdateCenterPublisher;

// What the publisher says of what players will not get as it stands in the
// version folders: files put in a patch whole for their size, and empty
// folders. The size from which a file gets no delta is lowered here: files
// of 2 GiB are too slow to hash in a test.
class tst_UpdateCenterPublisher : public QObject
{
    Q_OBJECT

private slots:
    void notices_data();
    void notices();
};

void tst_UpdateCenterPublisher::notices_data()
{
    QTest::addColumn<QStringList>("v1"); // files ("path") and folders ("path/")
    QTest::addColumn<QStringList>("v2");
    QTest::addColumn<QStringList>("expected");
    const QStringList game{"data/big.bin", "data/small.bin"};
    const QString whole = "data/big.bin is put in patch 1_2 whole: a file of 4 KiB or more gets no delta";
    const QString empty = "Version %1: the empty folder %2 is not carried to players: versions carry files";
    QTest::newRow("a large file changed") << game << game << QStringList{whole};
    QTest::newRow("nothing to say") << QStringList{"data/small.bin"} << QStringList{"data/small.bin"}
                                    << QStringList();
    // Only the topmost folder that holds no file is named.
    QTest::newRow("empty folders")
        << game + QStringList{"saves/", "logs/old/", "data/empty/"} << game + QStringList{"logs/old/"}
        << QStringList{empty.arg(1).arg("data/empty"), empty.arg(1).arg("logs"), empty.arg(1).arg("saves"),
                       empty.arg(2).arg("logs"), whole};
}

void tst_UpdateCenterPublisher::notices()
{
    QFETCH(QStringList, v1);
    QFETCH(QStringList, v2);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    const auto write = [&](const QString& version, const QStringList& entries) {
        for (const QString& entry : entries) {
            const QString path = dir.filePath(version + "/" + entry);
            const bool ok = entry.endsWith('/') ? QDir().mkpath(path)
                                                : writeFile(path, noise(entry.contains("big") ? 6000 : 100,
                                                                        quint32(version.size() + entry.size())));
            if (!ok)
                return false;
        }
        return true;
    };
    QVERIFY(write("v1", v1) && write("v2", v2));
    // The large file differs between the versions.
    if (v2.contains("data/big.bin"))
        QVERIFY(writeFile(dir.filePath("v2/data/big.bin"), noise(6000, 77)));

    UpdateCenterPublisher::Options options;
    options.project = "game";
    options.url = QUrl("http://127.0.0.1:1/center/");
    options.noDeltaFrom = 4096;
    UpdateCenterPublisher publisher(options);
    publisher.addVersion(bvo::VersionNumber("1"), dir.filePath("v1"));
    publisher.addVersion(bvo::VersionNumber("2"), dir.filePath("v2"));
    UpdateCenterDirectory center(dir.filePath("center"));
    QVERIFY(center.inspect(options.project, options.url));
    LogCapture log;
    QVERIFY2(publisher.publish(center), qPrintable(publisher.errorString()));
    QCOMPARE(publisher.notices(), expected);
    QVERIFY2(!log.contains("Can not open dictionary"), "the size is known before a delta is tried");
}

QTEST_GUILESS_MAIN(tst_UpdateCenterPublisher)
#include "tst_UpdateCenterPublisher.moc"
