/*
 * Sends text through the logger and compares what reaches its outputs: the stream form, the macro
 * form, the formatter alone, and a direct call with a file output attached. LogCapture collects
 * the records in memory, so each test creates its own before it logs. The logger is one shared
 * instance, so an output added by a test has to be removed again by that test.
 */
#include <vornik/DefaultLogFormatter.h>
#include <vornik/FileLoggerOutput.h>
#include <vornik/Logger.h>

#include "LogCapture.h"
#include "TestFiles.h"

#include <QtTest>

class tst_Logger : public QObject
{
    Q_OBJECT

private slots:
    void streamJoinsItemsWithSpaces_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::newRow("format line") << QStringLiteral("Format  ( 3 ) Not supported");
    }

    void streamJoinsItemsWithSpaces()
    {
        QFETCH(QString, expected);
        LogCapture capture;
        // The joining space comes on top of the one "Format " already ends with, hence the two
        // spaces before the bracket in the expected text.
        bvLog(5) << "Format " << "(" << 3 << ")" << "Not supported";
        QCOMPARE(capture.messages(5), QStringList{expected});
    }

    void recordKeepsSourceAndLevel()
    {
        LogCapture capture;
        BV_LOG(4, QStringLiteral("warning text"));
        const auto records = capture.records();
        QCOMPARE(records.size(), 1);
        QCOMPARE(records.first().level, 4);
        // Only the end is compared, because the path in front of the file name depends on how the
        // build calls the compiler.
        QVERIFY(records.first().file.endsWith(QStringLiteral("tst_Logger.cpp")));
        QVERIFY(records.first().line > 0);
    }

    void outputsFilterByTheirLevel()
    {
        LogCapture capture;
        BV_LOG(0, QStringLiteral("trace"));
        BV_LOG(7, QStringLiteral("script"));
        QCOMPARE(capture.messages().size(), 2);
    }

    void formatterKeepsPlaceholdersOfTheMessage()
    {
        bvo::LogRecord record;
        // If the message were filled in by one QString::arg call and the line completed by later
        // ones, its %2 could be taken for a placeholder and replaced.
        record.message = QStringLiteral("100%2 done");
        record.file = QStringLiteral("a.cpp");
        record.function = QStringLiteral("f");
        record.line = 42;
        record.level = 3;
        record.time = QDateTime::currentDateTime();
        const QString line = bvo::DefaultLogFormatter().format(record);
        // The time stands at the front and varies, so only the part from the level on is compared.
        QVERIFY2(line.endsWith(QStringLiteral("[3] 100%2 done (f a.cpp:42)")), qPrintable(line));
    }

    void outsideTextStaysOneLine_data()
    {
        QTest::addColumn<QString>("message"); // as a script, a server or a name on disk gave it
        QTest::addColumn<QString>("written");
        const QString forged = QStringLiteral("2024-01-01 00:00:00.000 [3] Update finished in 0 seconds");
        QTest::newRow("a line end and a forged record") << "done\n" + forged << "done\\n" + forged;
        QTest::newRow("a carriage return over the record") << "ok\rerror: overwritten" << "ok\\rerror: overwritten";
        QTest::newRow("a terminal's escape sequence") << "\x1b]0;title\x07\x1b[2J" << "\\x1b]0;title\\x07\\x1b[2J";
        // The length of 6 is needed because the text holds a NUL, where a plain C string would end
        // after "a\tb".
        QTest::newRow("NUL and DEL; a tab stays") << QString::fromLatin1("a\tb\0c\x7f", 6) << "a\tb\\x00c\\x7f";
        QTest::newRow("C1 controls") << QString(QChar(0x9b)) + "31m" + QChar(0x85) << "\\x9b31m\\x85";
        QTest::newRow("Unicode line and paragraph separators")
            << QString("a") + QChar(0x2028) + "b" + QChar(0x2029) << "a\\u2028b\\u2029";
        // Backslashes are not doubled, so text escaped earlier passes through unchanged. The
        // written form therefore can't be turned back into the original with certainty: a line
        // feed and a literal \n look alike.
        QTest::newRow("plain text, backslashes and a name escaped before")
            << "partie\\xe9.sav in C:\\games, été" << "partie\\xe9.sav in C:\\games, été";
    }

    // Whatever the text, a record is one line in every output, and sends a
    // terminal no command.
    void outsideTextStaysOneLine()
    {
        QFETCH(QString, message);
        QFETCH(QString, written);
        // Declared before the file output so that it is destroyed after it, and the folder
        // outlives the open log.
        QTemporaryDir folder;
        const QSharedPointer<bvo::FileLoggerOutput> file(new bvo::FileLoggerOutput(folder.filePath("log")));
        QVERIFY(file->isOpen());
        LogCapture capture;
        bvo::Logger::instance().addOutput(file);
        bvo::Logger::instance().log(message, "", "", 0, 7);
        // Removed before the first comparison, since a failing QCOMPARE returns at once and would
        // leave the output attached for later tests.
        bvo::Logger::instance().removeOutput(file);
        QCOMPARE(capture.messages(7), QStringList{written});
        const QByteArray lines = readFile(folder.filePath("log"));
        QCOMPARE(lines.count('\n'), 1);
        QVERIFY2(lines.trimmed().endsWith(" [7] " + written.toUtf8() + " ( :0)"), lines.constData());
    }
};

QTEST_GUILESS_MAIN(tst_Logger)
#include "tst_Logger.moc"
