/*
 * Checks Label, which wraps its text in an HTML template with the current colour. Label::text()
 * gives back the text as set, while QLabel::text() holds the markup on display. Enter and Leave
 * events sent by hand swap in the alternative text and restore the cursor, and the linkHovered
 * signal drives the pointing hand.
 */
#include "Label.h"
#include "Screenshots.h"

#include <QApplication>
#include <QtTest>

using bvo::updater::Label;

namespace {

// Joined by hand and not with arg(), so a %1 or %2 inside the text stays as it is. It has to match
// LABEL_TEMPLATE.
QString markup(const QString& colour, const QString& text)
{
    return QStringLiteral("<html><head><style type=\"text/css\">*{color : ") + colour +
           QStringLiteral(";}*:link { color : yellow; }a:hover { color : white; }</style></head><body>") + text +
           QStringLiteral("</body></html>");
}

// sendEvent() delivers before it returns, so the event can live on the stack.
void send(QWidget* widget, QEvent::Type type)
{
    QEvent event(type);
    QCoreApplication::sendEvent(widget, &event);
}

} // namespace

class tst_Label : public QObject
{
    Q_OBJECT

private slots:
    void cleanup();
    void markupTemplate();
    void colourAndLiteralText();
    void alternativeText_data();
    void alternativeText();
    void leaveRestoresCursor();
    void linkHoverCursor();
    void fontSize();
};

// Qt Test runs this after each test and data row. Override cursors are a stack shared by the whole
// application, so one left behind would leak into the next test.
void tst_Label::cleanup()
{
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
}

void tst_Label::markupTemplate()
{
    QCOMPARE(QString::fromLatin1(bvo::updater::LABEL_TEMPLATE),
             QStringLiteral("<html><head><style type=\"text/css\">*{color : %1;}*:link { color : yellow; }"
                            "a:hover { color : white; }</style></head><body>%2</body></html>"));
}

void tst_Label::colourAndLiteralText()
{
    Label label;
    QCOMPARE(label.color(), QColor(Qt::white));
    QCOMPARE(label.font().family(), QStringLiteral("Myriad pro"));
    QCOMPARE(label.font().pointSize(), 12);

    // The text itself contains place markers; filling the template with chained arg() calls could
    // replace them.
    label.setText(QStringLiteral("50%1 of %2 done"));
    QCOMPARE(label.text(), QStringLiteral("50%1 of %2 done"));
    QCOMPARE(label.QLabel::text(), markup(QStringLiteral("#ffffff"), QStringLiteral("50%1 of %2 done")));
    QCOMPARE(label.textFormat(), Qt::AutoText);

    label.setColor(QColor("#3b3b3b"));
    // The colour is checked after a new setText(); nothing is asserted about text that was set
    // before setColor().
    label.setText(QStringLiteral("Checking"));
    QCOMPARE(label.QLabel::text(), markup(QStringLiteral("#3b3b3b"), QStringLiteral("Checking")));
    label.resize(200, 40);
    saveScreenshot(&label, QStringLiteral("label"));
}

void tst_Label::alternativeText_data()
{
    QTest::addColumn<QString>("alternative");
    QTest::addColumn<QString>("shownWhileHovered");

    QTest::newRow("no alternative") << QString() << QStringLiteral("status");
    QTest::newRow("alternative") << QStringLiteral("1 MB/s") << QStringLiteral("1 MB/s");
}

void tst_Label::alternativeText()
{
    QFETCH(QString, alternative);
    QFETCH(QString, shownWhileHovered);

    Label label;
    label.setText(QStringLiteral("status"));
    label.setAlternativeText(alternative);
    QCOMPARE(label.QLabel::text(), markup(QStringLiteral("#ffffff"), QStringLiteral("status")));
    send(&label, QEvent::Enter);
    QCOMPARE(label.QLabel::text(), markup(QStringLiteral("#ffffff"), shownWhileHovered));
    // Only the display changes during the hover; text() still gives the main text.
    QCOMPARE(label.text(), QStringLiteral("status"));
    send(&label, QEvent::Leave);
    QCOMPARE(label.QLabel::text(), markup(QStringLiteral("#ffffff"), QStringLiteral("status")));
}

void tst_Label::leaveRestoresCursor()
{
    Label label;
    // The cursor is pushed by the test, not by the label: Leave takes it off all the same.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    send(&label, QEvent::Leave);
    QVERIFY(!QApplication::overrideCursor());
}

void tst_Label::linkHoverCursor()
{
    Label label;
    // Emitting the signal directly stands in for a real pointer. QLabel sends an empty link when
    // the pointer leaves one.
    emit label.linkHovered(QStringLiteral("https://example.org/"));
    QVERIFY(QApplication::overrideCursor());
    QCOMPARE(QApplication::overrideCursor()->shape(), Qt::PointingHandCursor);
    emit label.linkHovered(QString());
    QVERIFY(!QApplication::overrideCursor());
}

void tst_Label::fontSize()
{
    Label label;
    label.setFontSize(15);
    QCOMPARE(label.font().pointSize(), 15);
    QCOMPARE(label.font().styleStrategy(), QFont::PreferAntialias);
    QCOMPARE(label.font().family(), QStringLiteral("Myriad pro"));
}

QTEST_MAIN(tst_Label)
#include "tst_Label.moc"
