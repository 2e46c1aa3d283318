/*
 * Checks how an error's plain text, HTML, code and level fall back on one another, and how copies
 * share the private object behind them. fallbacks() sends a table of text and HTML pairs through
 * the public constructor, while CountedPrivate is handed in as a ready-made private object whose
 * counter makes ownership visible. The remaining tests fix the numeric event types, the reading of
 * link actions and parameters, and the accept flags of events.
 */
#include <bvo/updater/AllPluginsLoadedEventUpdaterPluginEvent.h>
#include <bvo/updater/UpdaterError.h>
#include <bvo/updater/UpdaterPluginAskToUserEvent.h>
#include <bvo/updater/UpdaterPluginCustomUrlClickedEvent.h>
#include <bvo/updater/UpdaterPluginErrorEvent.h>

#include <QtTest>

using namespace bvo::updater;

namespace {

// A private object of a caller's making, counting its instances.
class CountedPrivate : public IUpdaterErrorPrivate
{
public:
    // The counter belongs to the caller and must outlive the object, because the destructor writes
    // to it.
    explicit CountedPrivate(int* alive) : m_alive(alive) { ++*m_alive; }
    ~CountedPrivate() override { --*m_alive; }
    // A null text beside a filled html() lets the test show that isNull() and hasHtml() are worked
    // out from these overrides.
    QString text() const override { return QString(); }
    QString html() const override { return QStringLiteral("<b>html</b>"); }
    qint32 errorCode() const override { return 9; }
    int level() const override { return UpdaterError::Critical; }
    QString details() const override { return QStringLiteral("details"); }

private:
    int* m_alive;
};

} // namespace

class tst_UpdaterError : public QObject
{
    Q_OBJECT

private slots:
    // Null and empty plain texts behave differently: QString() lets text() take over the HTML,
    // while "" stays empty. Null or empty HTML makes html() return the plain text.
    void fallbacks_data()
    {
        QTest::addColumn<QString>("plain");
        QTest::addColumn<QString>("html");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shownHtml");
        QTest::addColumn<bool>("isNull");
        QTest::addColumn<bool>("hasHtml");
        QTest::newRow("text only") << "abc" << QString() << 0 << "abc" << "abc" << false << false;
        // text() and html() return the same string here, yet hasHtml() is true, so comparing the
        // two results would not be a substitute for it.
        QTest::newRow("null text takes html")
            << QString() << "<i>x</i>" << 0 << "<i>x</i>" << "<i>x</i>" << false << true;
        // The literal "" arrives as an empty but non-null QString, which is what separates this
        // row from the one above.
        QTest::newRow("empty text stays empty") << "" << "x" << 0 << "" << "x" << false << true;
        QTest::newRow("empty html shows text") << "plain" << "" << 0 << "plain" << "plain" << false << false;
        QTest::newRow("both given") << "plain" << "<b>rich</b>" << 3 << "plain" << "<b>rich</b>" << false << true;
        // The code plays no part in isNull(): with code 5 and no texts the error is still null,
        // although errorCode() returns 5.
        QTest::newRow("no texts but a code") << QString() << QString() << 5 << "" << "" << true << false;
        QTest::newRow("both empty") << "" << "" << 0 << "" << "" << true << false;
    }

    void fallbacks()
    {
        QFETCH(QString, plain);
        QFETCH(QString, html);
        QFETCH(int, code);
        const UpdaterError error(plain, html, code, UpdaterError::Error);
        QTEST(error.text(), "text");
        QTEST(error.html(), "shownHtml");
        QTEST(error.isNull(), "isNull");
        QTEST(error.hasHtml(), "hasHtml");
        QCOMPARE(error.errorCode(), code);
    }

    void defaults()
    {
        const UpdaterError none;
        QVERIFY(none.isNull());
        QCOMPARE(none.errorCode(), 0);
        // Compared as a number, so that a reordering of the level enumerators is noticed.
        QCOMPARE(int(none.level()), 2);
        QVERIFY(none.details().isNull());

        const UpdaterError simple("abc", UpdaterError::Error);
        QCOMPARE(simple.text(), QStringLiteral("abc"));
        QCOMPARE(simple.html(), QStringLiteral("abc"));
        QVERIFY(!simple.isNull());
        QCOMPARE(simple.errorCode(), 0);

        const UpdaterPluginErrorEvent event(QStringLiteral("Nothing to launch"));
        QCOMPARE(int(event.type()), 1);
        QCOMPARE(event.error().text(), QStringLiteral("Nothing to launch"));
        QCOMPARE(int(event.error().level()), 2);
    }

    void sharedPrivateLivesWithTheLastCopy()
    {
        // Declared outside the inner block because the last copy's destruction at the end of that
        // block still lowers it.
        int alive = 0;
        {
            // The error takes ownership of the private object. The count goes to 1 here, stays 1
            // when the copy is made and when the first error is deleted, and falls to 0 with the
            // copy.
            auto* first = new UpdaterError(new CountedPrivate(&alive));
            const UpdaterError copy = *first;
            delete first;
            QCOMPARE(alive, 1);
            QCOMPARE(copy.html(), QStringLiteral("<b>html</b>"));
            QCOMPARE(copy.details(), QStringLiteral("details"));
            QCOMPARE(copy.errorCode(), 9);
            QVERIFY2(!copy.isNull(), "decided by the private object's own texts");
            QVERIFY2(copy.hasHtml(), "its HTML differs from its text");
        }
        QCOMPARE(alive, 0);
    }

    void events()
    {
        const UpdaterPluginCustomUrlClickedEvent link(
            QUrl("bvo://set-setting?k=launcher.java.force_embedded_version&v=1"));
        QCOMPARE(int(link.type()), 5);
        QCOMPARE(link.action(), QStringLiteral("set-setting"));
        QCOMPARE(link.param("k"), QStringLiteral("launcher.java.force_embedded_version"));
        QCOMPARE(link.param("v"), QStringLiteral("1"));
        QVERIFY(link.param("missing").isNull());

        const UpdaterPluginCustomUrlClickedEvent plain(QUrl("bvo://diagnostictool-open"));
        QCOMPARE(plain.action(), QStringLiteral("diagnostictool-open"));
        QVERIFY(plain.param("k").isNull());

        UpdaterPluginAskToUserEvent question(QStringLiteral("Continue?"), false);
        QCOMPARE(int(question.type()), 6);
        question.setUserAccept(true);
        QVERIFY(question.userAccepted());

        AllPluginsLoadedEventUpdaterPluginEvent loaded;
        QCOMPARE(int(loaded.type()), 7);
        // An event starts out unaccepted; accept() has to be called to change that.
        QVERIFY(!loaded.accepted());
        loaded.accept();
        QVERIFY(loaded.accepted());
    }
};

QTEST_GUILESS_MAIN(tst_UpdaterError)
#include "tst_UpdaterError.moc"
