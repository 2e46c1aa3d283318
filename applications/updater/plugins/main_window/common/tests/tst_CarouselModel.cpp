/*
 * Feeds CarouselModel JSON documents and pictures and checks which items it keeps, which one is
 * current and what it stores on disk. Documents are put together by imageEntry() and document().
 * Tests that need no picture loaded run on an OfflineApi; the others load a TestHost, and the web
 * tests add an NginxServer whose request list shows what was fetched. Two counts must be kept
 * apart throughout: items() holds each entry the model accepted, while entries() counts those
 * whose picture could be used. Loading a further document adds to the items already there, which
 * the rotation test relies on.
 */
#include "CarouselModel.h"
#include "LogCapture.h"
#include "MemorySettingsManager.h"
#include "NginxServer.h"
#include "TestHost.h"

#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace bvo::updater;

namespace {

// The defaults give an accepted entry: a picture last modified at second 1 that is not the default
// item. The modification time becomes part of the cached file's name, so tests that look for that
// file depend on this value.
QJsonObject imageEntry(const QString& source, int lastModif = 1, bool isDefault = false, const QString& type = "Image")
{
    return QJsonObject{ { "type", type },
                        { "image", QJsonObject{ { "source", source }, { "last_modif", lastModif } } },
                        { "default", isDefault } };
}

QByteArray document(const QJsonArray& items)
{
    return QJsonDocument(QJsonObject{ { "items", items } }).toJson();
}

// A plug-in API with only a settings manager: no network service.
struct OfflineApi
{
    // Members are initialised in the order they are declared, so manager has to stay above api:
    // the reference is taken from manager.api() and needs a manager that is already built.
    explicit OfflineApi(const QVariantMap& settings) : api(*manager.api())
    {
        api.addObject(new MemorySettingsManager(settings));
    }
    UpdaterPluginsManager manager;
    UpdaterPluginApi& api;
};

// QVERIFY returns from the function it stands in, so a failed save marks the test as failed but
// leaves only this helper, not the test that called it.
void writePicture(const QString& path, const QColor& colour)
{
    QImage picture(8, 8, QImage::Format_RGB32);
    picture.fill(colour);
    QVERIFY(picture.save(path));
}

} // namespace

class tst_CarouselModel : public QObject
{
    Q_OBJECT

private slots:
    void cacheNames_data();
    void cacheNames();
    void noDataDirectoryNoCache();
    void entryTypes_data();
    void entryTypes();
    void listsOfNumbers_data();
    void listsOfNumbers();
    void annotationsAndFields();
    void noNetworkService();
    void builtInLocalPicturesAreReadInPlace();
    void rotation();
    void documentsAndPicturesFromTheWeb();
    void publishedDocumentsNameWebPicturesOnly();
};

void tst_CarouselModel::cacheNames_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QByteArray>("guid");
    QTest::addColumn<uint>("lastModif");
    QTest::addColumn<QString>("name");

    QTest::newRow("base name") << "http://h/x/a.png" << QByteArray() << 5u << "a_5.png";
    QTest::newRow("guid, suffix kept") << "http://h/pic.JPEG" << QByteArray("x1") << 7u << "x1_7.JPEG";
    QTest::newRow("jpeg becomes jpg") << "http://h/news/summer.jpeg" << QByteArray() << 130u << "summer_130.jpg";
    QTest::newRow("first dot ends the base") << "http://h/a.b.gif" << QByteArray() << 1u << "a_1.gif";
    // Hostile names cannot leave the cache directory or name a program.
    QTest::newRow("guid with dot-dots") << "http://h/a.png" << QByteArray("../../etc/x") << 2u << "etcx_2.png";
    // The escapes decode to slashes, so the path ends in ../../evil.png; dots and slashes are gone
    // from the result and evil_3.png is left.
    QTest::newRow("escaped slashes") << "http://h/..%2F..%2Fevil.png" << QByteArray() << 3u << "evil_3.png";
    QTest::newRow("shell text") << "http://h/a;rm%20-rf.png" << QByteArray() << 4u << "arm-rf_4.png";
    // An empty name means the source gets no cache file: here the suffix is not that of a picture,
    // and in the next row there is none.
    QTest::newRow("not a picture") << "http://h/run.sh" << QByteArray() << 1u << "";
    QTest::newRow("no suffix") << "http://h/picture" << QByteArray() << 1u << "";
}

// Fills an ImageData by hand and asks for its name directly, so nothing is loaded and the sources
// need not exist.
void tst_CarouselModel::cacheNames()
{
    QFETCH(QString, source);
    QFETCH(QByteArray, guid);
    QFETCH(uint, lastModif);
    QFETCH(QString, name);

    OfflineApi offline({ { "data_dir", "/tmp/x" } });
    CarouselModel model(&offline.api);
    CarouselModel::ImageData image;
    image.source = QUrl(source);
    image.guid = guid;
    // The time is set in UTC from plain seconds, so the number in the expected name is the
    // lastModif of the row whatever the time zone of the machine.
    image.last_modif = QDateTime::fromSecsSinceEpoch(lastModif, Qt::UTC);
    QCOMPARE(model.cachedImageName(image), name);
}

// Without a data_dir setting the cache directory is an empty string, and one message is logged.
// The capture is created before the model so that a message from the constructor would be caught
// as well.
void tst_CarouselModel::noDataDirectoryNoCache()
{
    LogCapture log;
    OfflineApi offline({});
    CarouselModel model(&offline.api);
    QCOMPARE(model.cacheDirectory(), QString());
    QCOMPARE(log.messages(4).size(), 1);
}

// The type is compared without regard to case, as IMAGE is accepted. The video row yields no item
// and no message, since the entry carries a picture but no movie source; an unknown or missing
// type yields no item and one message that quotes the type.
void tst_CarouselModel::entryTypes_data()
{
    QTest::addColumn<QString>("type");
    QTest::addColumn<int>("items");
    QTest::addColumn<QString>("logged");

    QTest::newRow("IMAGE") << "IMAGE" << 1 << "";
    QTest::newRow("video") << "video" << 0 << "";
    QTest::newRow("Audio") << "Audio" << 0 << "Carousel - type unsupported :Audio";
    QTest::newRow("missing") << "" << 0 << "Carousel - type unsupported :";
}

void tst_CarouselModel::entryTypes()
{
    QFETCH(QString, type);
    QFETCH(int, items);
    QFETCH(QString, logged);

    OfflineApi offline({ { "data_dir", "/tmp/x" } });
    CarouselModel model(&offline.api);
    // Started after the model is built, so that only messages from loading the document are
    // compared.
    LogCapture log;
    QJsonObject entry = imageEntry("http://h/a.png", 5, false, type);
    // An empty type in the row stands for an entry without the key, not for a key with an empty
    // value.
    if (type.isEmpty())
        entry.remove("type");
    // An entry that is dropped does not make the load fail: the document itself is well formed, so
    // true is expected in each row.
    QVERIFY(model.loadJson(document({ entry })));
    QCOMPARE(model.items().size(), items);
    QCOMPARE(log.messages(5), logged.isEmpty() ? QStringList() : QStringList{ logged });
}

// A list counts only when it has exactly the wanted length and each element converts to a number;
// the text "1" does, "a" does not. One bad element rejects the whole list, so [ "a", 1, 2, 3 ]
// gives an empty rectangle and not one with three good values.
void tst_CarouselModel::listsOfNumbers_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QRect>("rect");

    QTest::newRow("four") << QVariant(QVariantList{ 40, 300, 200, 50 }) << QRect(40, 300, 200, 50);
    QTest::newRow("numeric text") << QVariant(QVariantList{ "1", 2, 3, 4 }) << QRect(1, 2, 3, 4);
    QTest::newRow("three") << QVariant(QVariantList{ 10, 20, 30 }) << QRect(0, 0, 0, 0);
    QTest::newRow("a word") << QVariant(QVariantList{ "a", 1, 2, 3 }) << QRect(0, 0, 0, 0);
    QTest::newRow("not a list") << QVariant(7) << QRect(0, 0, 0, 0);
}

void tst_CarouselModel::listsOfNumbers()
{
    QFETCH(QVariant, value);
    QFETCH(QRect, rect);
    QCOMPARE(rect_from_list(value), rect);
    // These two checks do not use the row and repeat for each. A list that is too long is refused
    // just as a short one is, and the result for a size is the invalid QSize(-1, -1), not 0 by 0.
    QCOMPARE(size_from_list(QVariantList{ 1, 2, 3 }), QSize(-1, -1));
    QCOMPARE(timing_from_list(QVariantList{ 3, "x" }), qMakePair(0, 0));
}

// Follows the optional fields of one entry into the item, then checks the values used where the
// entry says nothing: the context is Update and the background under the pointer is transparent.
void tst_CarouselModel::annotationsAndFields()
{
    OfflineApi offline({ { "data_dir", "/tmp/x" } });
    CarouselModel model(&offline.api);
    QJsonObject entry = imageEntry("http://h/a.png");
    entry["link"] = "https://example.org/news";
    entry["duration"] = 300;
    entry["pub_date"] = "2026-05-01T10:00:00Z";
    entry["annotations"] = QJsonArray{ QJsonObject{
        { "area", QJsonArray{ 40, 300, 200, 50 } },
        { "text", "<b>Hi</b>" },
        { "background", QJsonObject{ { "color", "#102030" } } },
        { "timing", QJsonArray{ 1, 2 } } } };
    QVERIFY(model.loadJson(document({ entry })));
    // value(0) returns a null pointer on an empty list where at(0) would assert, so a missing item
    // fails at the QVERIFY below.
    const QSharedPointer<CarouselModel::Item> item = model.items().value(0);
    QVERIFY(item);
    QCOMPARE(item->link, QUrl("https://example.org/news"));
    QCOMPARE(item->duration, 300);
    QCOMPARE(item->context, CarouselModel::Update);
    QCOMPARE(item->publicationDate, QDateTime(QDate(2026, 5, 1), QTime(10, 0), Qt::UTC));
    QCOMPARE(item->annotations.size(), 1);
    const CarouselModel::Annotation& annotation = item->annotations.first();
    QCOMPARE(annotation.area, QRect(40, 300, 200, 50));
    QCOMPARE(annotation.background.color, QColor("#102030"));
    QCOMPARE(annotation.background_over.color, QColor(Qt::transparent));
    QCOMPARE(annotation.timing, qMakePair(1, 2));
    // Text that does not parse makes loadJson return false and leaves the items loaded before in
    // place.
    QVERIFY(!model.loadJson(QByteArray("{ not json")));
    QCOMPARE(model.items().size(), 1);
}

// Without a network service the failure is reported at once by the return value. No server needs
// to listen on the port, and there is no signal to wait for.
void tst_CarouselModel::noNetworkService()
{
    OfflineApi offline({ { "data_dir", "/tmp/x" } });
    CarouselModel model(&offline.api);
    QVERIFY(!model.loadJson(QUrl("http://127.0.0.1:9/carousel.json")));
}

// A document handed over as bytes may name local files. Of its two entries one has a readable
// picture, so entries() is 1, and loaded is emitted once for the document rather than once for
// each picture.
void tst_CarouselModel::builtInLocalPicturesAreReadInPlace()
{
    TestHost host;
    QVERIFY(host.load());
    QTemporaryDir pictures;
    const QString good = pictures.filePath("good.png");
    writePicture(good, Qt::red);
    const QString broken = pictures.filePath("broken.png");
    QFile file(broken);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("not a picture");
    file.close();

    CarouselModel model(host.api());
    QSignalSpy loaded(&model, &CarouselModel::loaded);
    QVERIFY(model.loadJson(document({ imageEntry(QUrl::fromLocalFile(good).toString()),
                                      imageEntry(QUrl::fromLocalFile(broken).toString()) })));
    QCOMPARE(model.entries(), 1);
    QCOMPARE(loaded.count(), 1);
    // A local picture that does not load is left alone, never deleted.
    QVERIFY(QFile::exists(broken));
    // good_1.png is the name the cache would give this picture, from its base name and the default
    // modification time 1. Its absence shows the file was read where it is and not copied.
    QVERIFY(!QDir(model.cacheDirectory()).exists("good_1.png"));
}

// Walks one model through a growing list: a ready default item, then two items whose picture is
// missing, then a ready one. Each load adds to the items before it, so the steps depend on their
// order.
void tst_CarouselModel::rotation()
{
    QTemporaryDir pictures;
    writePicture(pictures.filePath("p.png"), Qt::blue);
    const QString ready = QUrl::fromLocalFile(pictures.filePath("p.png")).toString();
    const QString missing = QUrl::fromLocalFile(pictures.filePath("missing.png")).toString();

    TestHost host;
    QVERIFY(host.load());
    CarouselModel model(host.api());
    // Loading alone is not relied on to choose an item; next() is called before current() is
    // examined.
    QVERIFY(model.loadJson(document({ imageEntry(ready, 1, true) })));
    model.next();
    QVERIFY(model.current() && model.current()->isDefault);
    // A single ready item stays current.
    model.next();
    model.previous();
    QVERIFY(model.current() && model.current()->isDefault);

    // Non-default items that are not ready leave the default one current.
    QVERIFY(model.loadJson(document({ imageEntry(missing, 2), imageEntry(missing, 3) })));
    model.next();
    QVERIFY(model.current()->isDefault);

    // Once one is ready the default item is never chosen again.
    QVERIFY(model.loadJson(document({ imageEntry(ready, 4) })));
    model.next();
    QVERIFY(!model.current()->isDefault);
    // One step forward and one back has to end on the same item, whichever item next() went to in
    // between.
    const auto first = model.current();
    model.next();
    model.previous();
    QCOMPARE(model.current(), first);

    // After clear() there is no current item, and the model can be filled again and used like a
    // new one.
    model.clear();
    QVERIFY(!model.current());
    QVERIFY(model.loadJson(document({ imageEntry(ready, 5) })));
    model.next();
    QVERIFY(model.current());
}

// Both entries name the same picture with the same modification time and so share one cache file,
// a_5.png. The model has to answer both from one download: two entries, one loaded signal, one
// request for /a.png.
void tst_CarouselModel::documentsAndPicturesFromTheWeb()
{
    NginxServer nginx;
    QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));
    writePicture(nginx.rootDir() + "/a.png", Qt::green);
    QFile json(nginx.rootDir() + "/carousel.json");
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(document({ imageEntry(nginx.url("a.png").toString(), 5), imageEntry(nginx.url("a.png").toString(), 5) }));
    json.close();

    TestHost host;
    QVERIFY(host.load());
    CarouselModel model(host.api());
    QSignalSpy loaded(&model, &CarouselModel::loaded);
    QVERIFY(model.loadJson(nginx.url("carousel.json")));
    // The document and then its picture arrive through the event loop, so the count has to be
    // polled; a plain comparison right after loadJson() would run too early.
    QTRY_COMPARE_WITH_TIMEOUT(model.entries(), 2, 10000);
    QCOMPARE(loaded.count(), 1);
    QVERIFY(QFile::exists(model.cacheDirectory() + "/a_5.png"));

    int pictureRequests = 0;
    for (const NginxServer::Request& request : nginx.requests())
        pictureRequests += request.uri == "/a.png" ? 1 : 0;
    // Only requests for the picture are counted, as the document itself is requested too.
    QCOMPARE(pictureRequests, 1);

    // A second model finds the picture in the cache.
    CarouselModel again(host.api());
    QVERIFY(again.loadJson(nginx.url("carousel.json")));
    QTRY_COMPARE_WITH_TIMEOUT(again.entries(), 2, 10000);
    // The server's list goes on growing, so the total is counted afresh. It has to stay at 1: the
    // second model, on the same host, takes a_5.png from the cache directory.
    pictureRequests = 0;
    for (const NginxServer::Request& request : nginx.requests())
        pictureRequests += request.uri == "/a.png" ? 1 : 0;
    QCOMPARE(pictureRequests, 1);
}

// The same kind of local address that is accepted in a document passed as bytes is refused in one
// fetched from a server. The item stays in items() but never becomes an entry, and the refusal is
// logged once.
void tst_CarouselModel::publishedDocumentsNameWebPicturesOnly()
{
    QTemporaryDir pictures;
    writePicture(pictures.filePath("local.png"), Qt::red);
    NginxServer nginx;
    QFile json(nginx.rootDir() + "/carousel.json");
    QVERIFY(json.open(QIODevice::WriteOnly));
    json.write(document({ imageEntry(QUrl::fromLocalFile(pictures.filePath("local.png")).toString()) }));
    json.close();
    QVERIFY2(nginx.start(), qPrintable(nginx.errorString()));

    TestHost host;
    QVERIFY(host.load());
    CarouselModel model(host.api());
    LogCapture log;
    QSignalSpy changed(&model, &CarouselModel::changed);
    QVERIFY(model.loadJson(nginx.url("carousel.json")));
    // wait() reports a signal that arrives while it runs. That works here because the reply is
    // handled in the event loop, after loadJson() has returned.
    QVERIFY(changed.wait(10000));
    QCOMPARE(model.items().size(), 1);
    QCOMPARE(model.entries(), 0);
    QCOMPARE(log.messages(4).filter("refused picture").size(), 1);
}

// The Q_OBJECT class is defined in this source file, so the output of moc is included below, after
// the class it refers to.
QTEST_MAIN(tst_CarouselModel)
#include "tst_CarouselModel.moc"
