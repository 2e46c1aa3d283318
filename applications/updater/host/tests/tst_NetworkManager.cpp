/*
 * Tests NetworkManager against a local nginx server that lives for the whole run. Each download
 * row gets fresh data and outside directories, asks for one file and waits for the callback, then
 * checks the reported result, the target file, the log and that nothing was left elsewhere. A last
 * test reads a reply directly through get().
 */
#include "NetworkManager.h"

#include "LogCapture.h"
#include "NginxServer.h"
#include "TestFiles.h"

#include <QNetworkReply>
#include <QTemporaryDir>
#include <QtTest>

using namespace bvo::updater;

// Receives downloadFile's callback the way the carousel does.
class Receiver : public QObject
{
    Q_OBJECT

public:
    // One entry per callback, in order of arrival, so a test can also tell that it came exactly
    // once.
    QList<std::tuple<QUrl, QString, bool>> calls;

public slots:
    void onImageDownloaded(const QUrl& url, const QString& path, bool success) { calls.append({url, path, success}); }
};

class tst_NetworkManager : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(writeFile(m_server.rootDir() + "/news/picture.png", QByteArray(3000, 'p')));
        QVERIFY2(m_server.start(), qPrintable(m_server.errorString()));
    }

    void download_data()
    {
        QTest::addColumn<QString>("url"); // "@" stands for the server
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("success");
        QTest::addColumn<QString>("reason"); // logged when refused
        QTest::newRow("inside the data directory") << "@/news/picture.png" << "cache/picture.png" << true << "";
        // "$" stands for the row's data directory, which exists only once download() runs.
        QTest::newRow("absolute path inside") << "@/news/picture.png" << "$/cache/b.png" << true << "";
        QTest::newRow("climbs out") << "@/news/picture.png" << "../outside.png" << false << "outside the data directory";
        QTest::newRow("absolute path outside") << "@/news/picture.png" << "/tmp/osmero-outside.png" << false
                                               << "outside the data directory";
        // The path looks relative and inside, but "link" is a symbolic link to the outside
        // directory, so a check of the text alone would accept it.
        QTest::newRow("through a link out") << "@/news/picture.png" << "link/picture.png" << false
                                            << "outside the data directory";
        QTest::newRow("file URL") << "file:///etc/passwd" << "cache/passwd" << false << "not an http(s) URL";
        QTest::newRow("not found") << "@/news/missing.png" << "cache/missing.png" << false << "";
        // The picture has 3000 bytes and download() sets a limit of 2000 for this row.
        QTest::newRow("too large") << "@/news/picture.png" << "cache/large.png" << false << "exceeds 2000 bytes";
    }

    void download()
    {
        QFETCH(QString, url);
        QFETCH(QString, path);
        QFETCH(bool, success);
        QFETCH(QString, reason);
        QTemporaryDir data;
        QTemporaryDir outside;
        QVERIFY(QFile::link(outside.path(), data.filePath("link")));
        path.replace("$", data.path());
        url.replace("@", QStringLiteral("http://127.0.0.1:%1").arg(m_server.port()));

        NetworkManager network(data.path());
        // Chosen by the row's name: renaming the row in download_data() without changing this
        // would lift the limit.
        if (QByteArray(QTest::currentDataTag()) == "too large")
            network.setDownloadSizeLimit(2000);
        // A file standing there already stays whole when the download fails.
        const QString target = QDir(data.path()).absoluteFilePath(path);
        // The row with an absolute path inside has no such file, so it covers a target that is
        // new.
        if (path.startsWith("cache/"))
            QVERIFY(writeFile(target, "old"));
        LogCapture log;
        Receiver receiver;
        // The leading 1 is what Qt's SLOT() macro puts before a signature. The slot's const
        // references count as plain QUrl and QString once Qt normalizes the signature.
        network.downloadFile(QUrl(url), path, &receiver, "1onImageDownloaded(QUrl, QString, bool)");
        // No event loop has run since the call, so even a refusal known at once must not reach the
        // receiver yet.
        QVERIFY2(receiver.calls.isEmpty(), "the callback is queued");
        QTRY_COMPARE(receiver.calls.size(), 1);
        QCOMPARE(std::get<0>(receiver.calls.first()), QUrl(url));
        // The callback carries the path as it was asked for, not the absolute target.
        QCOMPARE(std::get<1>(receiver.calls.first()), path);
        QCOMPARE(std::get<2>(receiver.calls.first()), success);
        if (success)
            QCOMPARE(readFile(target), QByteArray(3000, 'p'));
        else if (path.startsWith("cache/"))
            QCOMPARE(readFile(target), QByteArray("old"));
        if (!reason.isEmpty())
            QVERIFY2(log.contains(reason, 4), qPrintable(log.messages(4).join('\n')));
        QVERIFY(!QFileInfo::exists(outside.filePath("picture.png")));
        QVERIFY(!QFileInfo::exists("/tmp/osmero-outside.png"));
        // Finds leftovers of partial downloads whose names go on after the extension, such as
        // "picture.png.x"; hidden files count too.
        QCOMPARE(QDir(data.filePath("cache")).entryList(QDir::Files | QDir::Hidden).filter(".png.").size(), 0);
    }

    void getReturnsTheReply()
    {
        QTemporaryDir data;
        NetworkManager network(data.path());
        QNetworkReply* reply = network.get(QNetworkRequest(
            QUrl(QStringLiteral("http://127.0.0.1:%1/news/picture.png").arg(m_server.port()))));
        // The reply's signals need the event loop, which first runs in wait(), so the spy can not
        // miss finished.
        QSignalSpy finished(reply, &QNetworkReply::finished);
        QVERIFY(finished.wait());
        QCOMPARE(reply->readAll().size(), 3000);
        // Deleted here while the manager still lives, as network is destroyed only at the end of
        // the scope.
        delete reply;
    }

private:
    NginxServer m_server;
};

QTEST_GUILESS_MAIN(tst_NetworkManager)
#include "tst_NetworkManager.moc"
