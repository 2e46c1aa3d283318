/*
 * Checks which links bv_open_link() opens under each LinkScope and that a refusal is logged with
 * its reason. OpenedUrls and LogCapture collect the effects, so each case compares the return
 * value, the opened addresses and the log. The second test shows that OpenLinkAction and
 * CarouselImageItem apply the narrower web scope.
 */
#include "CarouselImageItem.h"
#include "LinkGate.h"
#include "LogCapture.h"
#include "OpenLinkAction.h"
#include "OpenedUrls.h"

#include <QtTest>

using bvo::updater::bv_open_link;
using bvo::updater::LinkScope;

class tst_LinkGate : public QObject
{
    Q_OBJECT

private slots:
    void gate_data();
    void gate();
    void linkItems_data();
    void linkItems();
};

// The two flags are the results expected for LinkScope::Web and LinkScope::WebAndHost; they differ
// only in the bvo rows.
void tst_LinkGate::gate_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("web");
    QTest::addColumn<bool>("webAndHost");

    QTest::newRow("http") << "http://quenzo.example/news" << true << true;
    QTest::newRow("https") << "https://quenzo.example/forum?topic=1" << true << true;
    // QUrl turns the scheme into lower case while parsing, so capitals make no difference.
    QTest::newRow("scheme in capitals") << "HTTPS://quenzo.example/" << true << true;
    QTest::newRow("host link") << "bvo://diagnostictool-open" << false << true;
    QTest::newRow("host setting link") << "bvo://set-setting?k=launcher.java.force_embedded_version&v=1" << false
                                       << true;
    QTest::newRow("local file") << "file:///etc/passwd" << false << false;
    QTest::newRow("ftp") << "ftp://quenzo.example/patch.zip" << false << false;
    QTest::newRow("mail") << "mailto:support@quenzo.example" << false << false;
    QTest::newRow("script") << "javascript:alert(1)" << false << false;
    QTest::newRow("data") << "data:text/html,<b>x</b>" << false << false;
    // The right scheme is not enough: three slashes leave the host empty.
    QTest::newRow("http without host") << "http:///etc/passwd" << false << false;
    QTest::newRow("relative") << "news/today.html" << false << false;
    QTest::newRow("empty") << "" << false << false;
}

void tst_LinkGate::gate()
{
    QFETCH(QString, url);
    QFETCH(bool, web);
    QFETCH(bool, webAndHost);

    for (LinkScope scope : {LinkScope::Web, LinkScope::WebAndHost}) {
        const bool allowed = scope == LinkScope::Web ? web : webAndHost;
        // Both collectors are made anew for each scope, so the counts below start from zero.
        OpenedUrls opened;
        LogCapture log;
        QCOMPARE(bv_open_link(QUrl(url), scope), allowed);
        QCOMPARE(opened.urls().size(), allowed ? 1 : 0);
        if (allowed)
            QCOMPARE(opened.urls().first(), QUrl(url));
        // The wording of the reason depends on the scope, and a refused link is logged exactly
        // once.
        const QString reason = scope == LinkScope::Web ? QStringLiteral("only http and https links are opened")
                                                       : QStringLiteral("only http, https and bvo links are opened");
        QCOMPARE(log.count(QStringLiteral("Link not opened: "), 4), allowed ? 0 : 1);
        QCOMPARE(log.contains(reason, 4), !allowed);
    }
}

void tst_LinkGate::linkItems_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("opened");

    QTest::newRow("web link") << "https://quenzo.example/" << true;
    // The same link passes the gate under WebAndHost; it is refused here because these items use
    // the web scope.
    QTest::newRow("host link from outside") << "bvo://diagnostictool-open" << false;
    QTest::newRow("local file") << "file:///tmp/x" << false;
    QTest::newRow("empty") << "" << false;
}

// Community menu entries and carousel pictures carry links from settings
// and remote documents: web links only.
void tst_LinkGate::linkItems()
{
    QFETCH(QString, url);
    QFETCH(bool, opened);

    OpenedUrls urls;
    bvo::updater::OpenLinkAction action(QStringLiteral("Forum"), QUrl(url), nullptr);
    // Validity depends only on the link not being empty. A file or bvo link still makes a valid
    // action and is stopped when it is triggered.
    QCOMPARE(action.isValid(), !url.isEmpty());
    action.trigger();
    QCOMPARE(urls.urls().size(), opened ? 1 : 0);

    // Without this the link opened by the action would be counted again for the picture.
    urls.clear();
    // An empty picture will do, since only the link matters for the click.
    bvo::updater::CarouselImageItem picture(QPixmap(), QUrl(url), nullptr);
    picture.urlButtonClicked();
    QCOMPARE(urls.urls().size(), opened ? 1 : 0);
}

QTEST_MAIN(tst_LinkGate)
#include "tst_LinkGate.moc"
