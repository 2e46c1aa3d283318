/*
 * Exercises the video player against the real libvlc: loading the library, opening media, painting
 * frames and forwarding log lines. initTestCase creates one VlcInstance that the player tests
 * share, while each test makes its own VlcPlayer on it. The playback tests write small clips into
 * a temporary directory, play them, and watch three outputs: the image the graphics item paints,
 * the repaint events posted to it, and the captured log. Player state is polled by a timer and
 * repaints arrive as posted events, so these tests must keep the event loop running while they
 * wait.
 */
#include <bvo/updater/vlc/VlcInstance.h>
#include <bvo/updater/vlc/VlcPlayer.h>
#include <bvo/updater/vlc/VlcVideoGraphicsItem.h>

#include "LogCapture.h"
#include "VideoClip.h"

#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <vlc/vlc.h>

#include <memory>

using namespace bvo::updater;

namespace {

const QSize kClipSize(64, 48);

// The clip's frames, written once per test.
QString writeClip(const QString& path, const QList<VideoClip::Yuv>& frames)
{
    // An empty string reports a failed write, which the caller can check with isEmpty().
    return VideoClip::write(path, kClipSize, frames) ? path : QString();
}

// Calls libvlc directly instead of through the VlcFunctions table, so the test program itself has
// to link against the library.
QByteArray mediaLocation(const VlcPlayer& player)
{
    libvlc_media_t* media = libvlc_media_player_get_media(player.vlc());
    if (!media)
        return QByteArray();
    char* mrl = libvlc_media_get_mrl(media);
    // Copies the text first, because the library's string is freed on the next line. The media
    // reference taken above is given back as well, or each call would leak one.
    const QByteArray result(mrl);
    libvlc_free(mrl);
    libvlc_media_release(media);
    return result;
}

// Paints the item without a scene or view. Null option and widget pointers are acceptable because
// VlcVideoGraphicsItem::paint ignores both.
QImage render(QGraphicsItem* item)
{
    QImage image(item->boundingRect().size().toSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    QPainter painter(&image);
    item->paint(&painter, nullptr, nullptr);
    return image;
}

// Counts the repaint requests the frame callbacks post to an item.
class FrameCounter : public QObject
{
public:
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::User)
            ++frames;
        // Returning false lets the event travel on to the item, which still has to handle it and
        // request its repaint.
        return false;
    }
    int frames = 0;
};

} // namespace

class tst_VlcPlayer : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void missingLibrary();
    void openChoosesPathOrLocation_data();
    void openChoosesPathOrLocation();
    void playerWithoutMedia();
    void clipPaintsFramesThenStopsOnce();
    void itemDestroyedWhilePlaying();
    void libraryLogLevels_data();
    void libraryLogLevels();

private:
    std::unique_ptr<VlcInstance> m_instance;
    QTemporaryDir m_dir;
};

void tst_VlcPlayer::initTestCase()
{
    // The capture has to exist before the instance, since the constructor logs while it loads.
    LogCapture log;
    m_instance.reset(new VlcInstance);
    QVERIFY2(m_instance->isLoaded(), qPrintable(log.messages().join('\n')));
    QVERIFY(log.contains(QStringLiteral("Loading vlc library"), 1));
    QVERIFY(log.contains(QStringLiteral("[VLC]LibVlc loaded Version :"), 3));
}

// An explicit file name has no fallback, so loading fails at once. Exactly two records are
// expected: the announcement and the load error. A third would mean that resolving or instance
// creation went on after the failure.
void tst_VlcPlayer::missingLibrary()
{
    LogCapture log;
    VlcInstance instance(QStringLiteral("libosmero-no-such-video-library.so"), nullptr);
    QVERIFY(!instance.isLoaded());
    const QList<bvo::LogRecord> records = log.records();
    QCOMPARE(records.size(), 2);
    QCOMPARE(records.at(0).level, 1);
    QCOMPARE(records.at(0).message, QStringLiteral("Loading vlc library"));
    QCOMPARE(records.at(1).level, 5);
    QVERIFY(records.at(1).message.startsWith(QStringLiteral("LIbrary not loaded ")));
}

void tst_VlcPlayer::openChoosesPathOrLocation_data()
{
    QTest::addColumn<QUrl>("url");
    QTest::addColumn<QByteArray>("location");

    // A local file goes by path: the library makes its own location of it.
    const QString path = m_dir.filePath(QStringLiteral("a clip.y4m"));
    // The file need not exist, because opening only creates the media and never plays it. The
    // space in the name shows that the expected location is the encoded form, with "%20".
    QTest::newRow("file") << QUrl::fromLocalFile(path) << QUrl::fromLocalFile(path).toEncoded();
    // A web address goes as it is encoded, query and escapes untouched.
    const QUrl web(QStringLiteral("http://127.0.0.1:9/videos/a%20b.y4m?s=1&t=%C3%A9"));
    QTest::newRow("web") << web << web.toEncoded();
}

void tst_VlcPlayer::openChoosesPathOrLocation()
{
    QFETCH(QUrl, url);
    QFETCH(QByteArray, location);

    VlcPlayer player(m_instance.get());
    QVERIFY(player.open(url));
    QCOMPARE(mediaLocation(player), location);

    // A second open releases the first media before taking the new one.
    QVERIFY(player.open(QUrl(QStringLiteral("http://127.0.0.1:9/other.y4m"))));
    QCOMPARE(mediaLocation(player), QByteArray("http://127.0.0.1:9/other.y4m"));
}

// play() returns early while no media is open, and state() maps a player without media to Idle, so
// neither isPlaying() nor isPaused() can be true.
void tst_VlcPlayer::playerWithoutMedia()
{
    VlcPlayer player(m_instance.get());
    player.play();
    QCOMPARE(player.state(), VlcPlayer::Idle);
    QVERIFY(!player.isPlaying());
    QVERIFY(!player.isPaused());
}

void tst_VlcPlayer::clipPaintsFramesThenStopsOnce()
{
    const QString clip = writeClip(m_dir.filePath(QStringLiteral("colours.y4m")),
                                   { VideoClip::red, VideoClip::green, VideoClip::blue, VideoClip::blue,
                                     VideoClip::blue, VideoClip::blue, VideoClip::blue, VideoClip::blue });
    QVERIFY(!clip.isEmpty());

    LogCapture log;
    VlcPlayer player(m_instance.get());
    // Declared after the player so that it is destroyed first: the item's destructor may call
    // stop() on the player, which must still exist then.
    std::unique_ptr<QGraphicsItem> item(player.createGraphicsItem(kClipSize));
    auto* videoItem = static_cast<VlcVideoGraphicsItem*>(item.get());
    QCOMPARE(item->boundingRect(), QRectF(0, 0, 64, 48));
    // Before any frame has arrived, the item shows the black fill made in onChange().
    QCOMPARE(render(item.get()).pixelColor(10, 10), QColor(Qt::black));

    FrameCounter counter;
    videoItem->installEventFilter(&counter);
    QSignalSpy stopped(&player, &AbstractVideoPlayer::stopped);
    QVERIFY(player.open(QUrl::fromLocalFile(clip)));
    player.play();
    // The signal comes from the one-second poll, not from the library, so it can trail the real
    // end of the clip by up to a second. The long limit leaves room for that and for start-up.
    QVERIFY(stopped.wait(10000));

    QVERIFY2(counter.frames > 0, "no frame reached the item");
    // The last frames are blue.
    const QColor pixel = render(item.get()).pixelColor(32, 24);
    // Compares against loose bounds, since converting the clip's YUV colours to RGB need not give
    // an exact pure blue.
    QVERIFY2(pixel.blue() > 200 && pixel.red() < 80 && pixel.green() < 80, qPrintable(pixel.name()));

    QCOMPARE(log.count(QStringLiteral("State Changed Ended"), 0), 1);
    const QStringList traces = log.messages(0);
    // checkStatus() logs "Stopped" and emits the signal before it logs the state change, and this
    // order is pinned here.
    QVERIFY(traces.indexOf(QStringLiteral("Stopped")) < traces.indexOf(QStringLiteral("State Changed Ended")));

    // Later polls in the same state announce nothing.
    QTest::qWait(1500);
    QCOMPARE(stopped.count(), 1);
}

void tst_VlcPlayer::itemDestroyedWhilePlaying()
{
    QList<VideoClip::Yuv> frames;
    // Makes the clip long enough to be still running when the first frame has been seen and the
    // item is destroyed.
    for (int i = 0; i < 250; ++i)
        frames.append(VideoClip::green);
    const QString clip = writeClip(m_dir.filePath(QStringLiteral("long.y4m")), frames);

    VlcPlayer player(m_instance.get());
    std::unique_ptr<QGraphicsItem> item(player.createGraphicsItem(kClipSize));
    FrameCounter counter;
    static_cast<VlcVideoGraphicsItem*>(item.get())->installEventFilter(&counter);
    QVERIFY(player.open(QUrl::fromLocalFile(clip)));
    player.play();
    QTRY_VERIFY_WITH_TIMEOUT(counter.frames > 0, 10000);

    // The item goes while the video thread still draws: the player stops
    // first, so nothing writes into the freed frame afterwards.
    item.reset();
    QVERIFY(player.frameTarget() == nullptr);
    QVERIFY(!player.isPlaying());
    // Gives any late frame callback or pending event time to show itself before the test ends.
    QTest::qWait(200);
}

void tst_VlcPlayer::libraryLogLevels_data()
{
    QTest::addColumn<int>("libraryLevel");
    QTest::addColumn<int>("loggerLevel");

    QTest::newRow("debug") << 0 << 0;
    QTest::newRow("notice") << 2 << 3;
    QTest::newRow("warning") << 3 << 4;
    QTest::newRow("error") << 4 << 5;
    // A level outside the mapped values falls to logger level 0, the same as debug.
    QTest::newRow("unknown") << 9 << 0;
}

namespace {

// Turns ordinary arguments into the va_list that log_vlc takes, as the library does when it calls
// its log callback.
void logThroughLibraryCallback(int level, const char* format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    log_vlc(nullptr, level, format, arguments);
    va_end(arguments);
}

} // namespace

void tst_VlcPlayer::libraryLogLevels()
{
    QFETCH(int, libraryLevel);
    QFETCH(int, loggerLevel);

    LogCapture log;
    // The "%%" shows that the text is formatted exactly once: it must come out as a single percent
    // sign.
    logThroughLibraryCallback(libraryLevel, "%s %d%%", "decoder", 42);
    const QList<bvo::LogRecord> records = log.records();
    QCOMPARE(records.size(), 1);
    QCOMPARE(records.at(0).message, QStringLiteral("decoder 42%"));
    QCOMPARE(records.at(0).level, loggerLevel);
}

QTEST_MAIN(tst_VlcPlayer)
#include "tst_VlcPlayer.moc"
