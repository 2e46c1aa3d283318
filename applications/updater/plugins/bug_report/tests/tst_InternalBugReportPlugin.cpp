/*
 * Runs the built plug-in in a test host against a local SMTP sink and checks what a user and a
 * mail server would see. BugReport supplies settings, loads the plug-in, finds its page and clicks
 * the button, while MessageBoxAnswerer closes the boxes that would otherwise block the run. The
 * tests then compare the received mail, the box texts, the log and the temporary directory. Sink
 * and host are created anew in the tests that send, so mail ids start at 1 again.
 */
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginInfo.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include "LogCapture.h"
#include "OptionsDialog.h"
#include "PluginDirectory.h"
#include "SettingsManager.h"
#include "SmtpSink.h"
#include "TestFiles.h"
#include "TestHost.h"
#include "UpdaterHost.h"

#include <vornik/Strings.h>
#include <vornik/ZipCompression.h>

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTabWidget>
#include <QTextEdit>
#include <QtTest>

#include <memory>

using namespace bvo::updater;

namespace {

const char* const kRecipient = "reports@osmero.example";
// Must equal the plug-in's own separator, as the bodies are compared literally.
const QString kSeparator = QStringLiteral("\n\n----------------------\n\n");

// Answers the message boxes the plug-in opens (each in a loop of its own)
// and keeps "title: text" of each.
class MessageBoxAnswerer : public QObject
{
public:
    MessageBoxAnswerer()
    {
        // The timer still fires inside the nested event loop of a box, which is what lets the box
        // be answered while the plug-in's slot is blocked in it.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* box = qobject_cast<QMessageBox*>(widget);
                if (box && box->isVisible()) {
                    // Recorded before the click, which ends the box's loop.
                    seen.append(box->windowTitle() + QStringLiteral(": ") + box->text());
                    box->button(QMessageBox::Ok)->click();
                }
            }
        });
        m_timer.start(20);
    }

    QStringList seen;

private:
    QTimer m_timer;
};

// The bug report plug-in in a host whose mail server is the given port.
class BugReport
{
public:
    BugReport(quint16 port, const QVariantMap& extra = {})
    {
        QVariantMap settings{{"bugreport.mail_server", "127.0.0.1"}, {"bugreport.mail_port", port},
                             {"bugreport.recipient", kRecipient}, {"bugreport.mail_timeout", 2}};
        // Inserted after the defaults, so an extra value wins: a "bugreport.mail_timeout" of 1
        // replaces the 2 above.
        for (auto it = extra.begin(); it != extra.end(); ++it)
            settings.insert(it.key(), it.value());
        host.reset(new TestHost(settings));
    }

    bool load()
    {
        if (!host->plugins().addPlugin("faultmail", "", FAULTMAIL_LIBRARY) || !host->load())
            return false;
        // The page is found by its tab title and its widgets by type, which is enough because it
        // holds a single text field and a single push button. If the page is missing, both
        // pointers stay null and load fails.
        QTabWidget* tabs = host->host()->optionsDialog()->tabs();
        for (int i = 0; i < tabs->count(); ++i) {
            if (tabs->tabText(i) == QLatin1String("Bug report")) {
                description = tabs->widget(i)->findChild<QTextEdit*>();
                button = tabs->widget(i)->findChild<QPushButton*>();
            }
        }
        return description && button;
    }

    // Clicks the button and waits for the button to be ready again; the
    // message boxes shown meanwhile land in answerer.seen.
    bool sendAndWait()
    {
        button->click();
        // The click runs the plug-in's slot directly, so the button must already be disabled.
        // Without this check the wait below could succeed at once on a button that never changed.
        if (button->isEnabled() || button->text() != QLatin1String("Sending...."))
            return false;
        // The button is enabled only after the box has been answered, so answerer.seen is complete
        // by then. The 15 seconds leave ample room for the time-outs of 1 and 2 seconds used with
        // this method.
        return QTest::qWaitFor([this] { return button->isEnabled(); }, 15000) &&
               button->text() == QLatin1String("Send a bug report");
    }

    // Declared before host and therefore destroyed after it, so a box opened while the host goes
    // down would still be answered.
    MessageBoxAnswerer answerer;
    std::unique_ptr<TestHost> host;
    // Both widgets belong to the host's options dialog; the pointers must not be used after host
    // is reset.
    QTextEdit* description = nullptr;
    QPushButton* button = nullptr;
};

// Points the temporary directory somewhere private for one scope.
class ScopedTempDir
{
public:
    // m_dir is created before the variable changes, so it lies in the usual place, and temporary
    // directories made during the scope land inside it.
    ScopedTempDir() : m_previous(qgetenv("TMPDIR")) { qputenv("TMPDIR", m_dir.path().toLocal8Bit()); }
    ~ScopedTempDir() { qputenv("TMPDIR", m_previous); }
    QStringList entries() const { return QDir(m_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot); }

private:
    QTemporaryDir m_dir;
    QByteArray m_previous;
};

} // namespace

// Methods ending in _data supply the rows for the test of the same name.
class tst_InternalBugReportPlugin : public QObject
{
    Q_OBJECT

private slots:
    void reportReachesTheMailServer_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("withWindow");
        QTest::addColumn<bool>("withLogs");
        // One row has all the optional content and the other has none, which shows that a report
        // goes out even when nothing can be attached.
        QTest::newRow("description, window and logs") << "The game does not start." << true << true;
        QTest::newRow("no description, no window, no logs") << "" << false << false;
    }

    void reportReachesTheMailServer()
    {
        QFETCH(QString, description);
        QFETCH(bool, withWindow);
        QFETCH(bool, withLogs);

        SmtpSink smtp;
        QVERIFY2(smtp.start(), qPrintable(smtp.errorString()));
        // The three extra settings cover a list value, the proxy key with its odd spelling, and a
        // secret word with a capital letter.
        BugReport report(smtp.port(), {{"k", QStringList{"a", "b"}},
                                       {"net.proxy.crendentials", "proxyuser:hunter2"},
                                       {"auth.Token", "t0ken"}});
        QVERIFY(report.load());
        QLabel window("Quenzo");
        window.resize(120, 80);
        // Set after loading, which works because the plug-in looks the window up for each report.
        // The log files below are likewise written before the click, not before loading.
        if (withWindow)
            report.host->api()->setSetting("MAIN_WINDOW", QVariant::fromValue<QWidget*>(&window), false);
        const QString logs = report.host->dataDir() + "/logs";
        if (withLogs) {
            QVERIFY(writeFile(logs + "/updater.log", "first run\n"));
            QVERIFY(writeFile(logs + "/old/updater-1.log", "older run\n"));
        }
        report.description->setPlainText(description);

        // Created just before the click, so that whatever is found in it later was left there by
        // the report.
        ScopedTempDir temp;
        // A mail date has whole seconds only: 10:00:00.9 arrives as 10:00:00 and would seem to lie
        // before the start without this second of slack.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        QVERIFY(report.sendAndWait());
        QCOMPARE(report.answerer.seen, QStringList{"Bug report sent: Thanks for sending this bug report."});
        // The directory with the log archive must be gone by the time the user can click again.
        QVERIFY2(temp.entries().isEmpty(), qPrintable(temp.entries().join(", ")));

        QVERIFY(smtp.waitForMessages(1));
        const SmtpSink::Message mail = smtp.messages().value(0);
        QCOMPARE(mail.sender, QStringLiteral("<>"));
        QCOMPARE(mail.recipients, QStringList{kRecipient});
        QCOMPARE(mail.header("Subject"), QStringLiteral("[Automatic osmero bug report]"));
        QCOMPARE(mail.header("To"), QString(kRecipient));
        const QDateTime date = QDateTime::fromString(mail.header("Date"), Qt::RFC2822Date);
        QVERIFY2(date >= before && date <= QDateTime::currentDateTime().addSecs(1), qPrintable(mail.header("Date")));

        const SmtpSink::Part body = mail.part(QString());
        QCOMPARE(body.contentType, QStringLiteral("text/plain"));
        const QString text = QString::fromUtf8(body.content);
        // With an empty description the text starts directly with the separator.
        const QString head = description + kSeparator + bvo::bv_user_name() + kSeparator;
        QVERIFY2(text.startsWith(head), qPrintable(text));
        // The leading line break ties the match to the start of a line. It also works for the
        // first setting, because the separator ends with one.
        QVERIFY2(text.contains("\nk = [a,b,] \n"), qPrintable(text));
        QVERIFY2(text.contains("\nnet.proxy.crendentials = <redacted> \n"), qPrintable(text));
        QVERIFY2(text.contains("\nauth.Token = <redacted> \n"), qPrintable(text));
        // The secrets must not turn up anywhere in the body, not just not beside their keys.
        QVERIFY(!text.contains("hunter2") && !text.contains("t0ken"));
        QVERIFY2(text.contains("\nUPDATER_VERSION = 3.8 \n"), qPrintable(text));

        const SmtpSink::Part screenshot = mail.part("screenshot.png");
        // Checks both rows at once: content is expected exactly when there was a window.
        QCOMPARE(screenshot.content.isEmpty(), !withWindow);
        if (withWindow) {
            QCOMPARE(screenshot.contentType, QStringLiteral("image/png"));
            const QImage image = QImage::fromData(screenshot.content, "PNG");
            // The picture must cover the whole window, 120 by 80.
            QCOMPARE(image.size(), window.size());
        }

        const SmtpSink::Part archive = mail.part("logs.zip");
        QCOMPARE(archive.content.isEmpty(), !withLogs);
        if (withLogs) {
            QCOMPARE(archive.contentType, QStringLiteral("application/octet-stream"));
            QByteArray bytes = archive.content;
            QBuffer device(&bytes);
            bvo::ZipCompression zip;
            QVERIFY2(zip.open(&device, QIODevice::ReadOnly), qPrintable(zip.errorString()));
            QBuffer log;
            QVERIFY(log.open(QIODevice::WriteOnly));
            // Paths in the archive are relative to the logs folder and keep their subfolders.
            QVERIFY(zip.extract("old/updater-1.log", &log));
            QCOMPARE(log.data(), QByteArray("older run\n"));
            // Two files were written, so the folder "old" must not count as an entry of its own.
            QCOMPARE(zip.listEntries().size(), 2);
        }
    }

    void withoutSettingsTheBodyEndsAfterTheSeparators()
    {
        SmtpSink smtp;
        QVERIFY2(smtp.start(), qPrintable(smtp.errorString()));
        BugReport report(smtp.port());
        QVERIFY(report.load());
        // The host's settings manager leaves; the mail server stays as read at start.
        report.host->api()->removeObject(report.host->host()->settings());
        report.description->setPlainText("x");
        QVERIFY(report.sendAndWait());
        QVERIFY(smtp.waitForMessages(1));
        QCOMPARE(QString::fromUtf8(smtp.messages().value(0).part(QString()).content),
                 "x" + kSeparator + bvo::bv_user_name() + kSeparator);
        // Registered again so that the host is taken down with the same objects it started with.
        report.host->api()->addObject(report.host->host()->settings());
    }

    void failedSendSaysSoAndFreesTheButton_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("logged");
        QTest::newRow("550 at the end of the message") << int(SmtpSink::Reject) << "Mail 1 not sent (550)";
        // 354 is the server's go-ahead for the message text, the last reply received before the
        // sink falls silent.
        QTest::newRow("no answer: the time-out") << int(SmtpSink::Stall) << "Mail 1 not sent (354): server response timeout";
        // -1 is no sink mode; it marks the row without a server, where no reply arrives and the
        // code stays 0.
        QTest::newRow("nobody listening") << -1 << "Mail 1 not sent (0)";
    }

    void failedSendSaysSoAndFreesTheButton()
    {
        QFETCH(int, mode);
        QFETCH(QString, logged);
        LogCapture log;
        SmtpSink smtp(mode < 0 ? SmtpSink::Accept : SmtpSink::Mode(mode));
        QVERIFY2(smtp.start(), qPrintable(smtp.errorString()));
        // The sink is started even for the row without a server, to obtain a port that is known to
        // be unused once it stops.
        const quint16 port = smtp.port();
        if (mode < 0)
            smtp.stop();
        // One second keeps the stalled row short; it reaches libcurl as 1000 ms for the send and 1
        // s for each answer.
        BugReport report(port, {{"bugreport.mail_timeout", 1}});
        QVERIFY(report.load());
        ScopedTempDir temp;
        QVERIFY(report.sendAndWait());
        QCOMPARE(report.answerer.seen,
                 QStringList{"Error: The bug report was not sent due to an error while sending the mail."});
        QVERIFY2(log.contains(logged, 5), qPrintable(log.messages(5).join("\n")));
        // A failed send must clean up its archive just as a successful one does.
        QVERIFY2(temp.entries().isEmpty(), qPrintable(temp.entries().join(", ")));
    }

    void unloadingEndsAStalledSend()
    {
        SmtpSink smtp(SmtpSink::Stall);
        QVERIFY2(smtp.start(), qPrintable(smtp.errorString()));
        // Sixty seconds, so that the time-out cannot be what ends the send within the limit
        // checked below.
        BugReport report(smtp.port(), {{"bugreport.mail_timeout", 60}});
        QVERIFY(report.load());
        report.button->click();
        // Gives the worker time to connect and reach the wait for an answer.
        QTest::qWait(300);
        QElapsedTimer unloading;
        unloading.start();
        // Destroys the plug-in along with the host; the mailer's destructor has to cut the socket
        // for this to return quickly.
        report.host.reset();
        QVERIFY2(unloading.elapsed() < 5000, qPrintable(QString::number(unloading.elapsed())));
        // A send ended by the destructor emits no signal, so no error box may appear.
        QVERIFY(report.answerer.seen.isEmpty());
    }

    void withoutOptionsDialogThePluginIsDropped()
    {
        PluginDirectory plugins;
        QVERIFY(plugins.addPlugin("faultmail", "", FAULTMAIL_LIBRARY));
        // This bare manager offers no options dialog, so init returns false: the plug-in stays
        // listed but does not count as loaded.
        UpdaterPluginsManager manager;
        manager.setPluginPath(plugins.path());
        manager.loadPlugins(true);
        QCOMPARE(manager.plugins().size(), 1);
        QVERIFY(!manager.plugins().first()->isLoaded());
    }
};

// Creates the QApplication that the widgets need. The moc file is included below because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(tst_InternalBugReportPlugin)
#include "tst_InternalBugReportPlugin.moc"
