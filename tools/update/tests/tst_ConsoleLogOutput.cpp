/*
 * Feeds hand-made log records to the static ConsoleLogOutput::isRoutine and compares its answer
 * with the one each table row expects, with no engine or logger running.
 */
#include "ConsoleLogOutput.h"

#include <QtTest>

using bvo::osmero::ConsoleLogOutput;

// Which engine lines --verbose leaves to the log file: a routine line is
// known by where it is written and its fixed text, so that the same text
// from elsewhere, or another line of the same place, still shows.
class tst_ConsoleLogOutput : public QObject
{
    Q_OBJECT

private slots:
    void routine_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("function");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("routine");
        // The rows give the source file as an absolute path, a relative one or a bare name, so
        // recognition can't depend on the directories in front.
        const QString queue = "/src/libosmero/src/update/UpdateOperationQueue.cpp";
        QTest::newRow("group change") << queue << "changeGroup" << "CHANGING GROUP 2000" << true;
        QTest::newRow("operation split") << queue << "operationCanRunNow" << "AddFileOperation a.bin Splited" << true;
        // Nothing stands between "from" and "to", hence the two spaces; the line must be
        // recognised with that value empty.
        QTest::newRow("missing patch chain tried first")
            << "libosmero/src/remote/RemoteProject.cpp" << "mesh" << "No patch from  to 1" << true;
        QTest::newRow("no update policy") << "ModificationPass.cpp" << "run" << "Can't load file update policy" << true;
        QTest::newRow("first installation without a tree")
            << "/x/local/serialization/ProjectLoader.cpp" << "bv_load_project"
            << "Project tree not found (or, IGNORE_LOCAL_TREE) - creating it" << true;
        // Same file and function as the row above, so a match on place alone would fail here.
        QTest::newRow("another line of the same function")
            << "/x/local/serialization/ProjectLoader.cpp" << "bv_load_project" << "Can not create .osmero" << false;
        QTest::newRow("the same text from elsewhere") << "Script.cpp" << "print" << "CHANGING GROUP 2000" << false;
        QTest::newRow("a stalled request")
            << "NetworkReplyWatcher.cpp" << "onCheck" << "http://c/x.ozpc looks stalled" << false;
    }

    void routine()
    {
        QFETCH(QString, file);
        QFETCH(QString, function);
        QFETCH(QString, message);
        QFETCH(bool, routine);
        bvo::LogRecord record;
        record.file = file;
        record.function = function;
        record.message = message;
        // The same level for every row, the minimum main.cpp sets for --verbose, so only file,
        // function and message can change the answer.
        record.level = 4;
        QCOMPARE(ConsoleLogOutput::isRoutine(record), routine);
    }
};

QTEST_GUILESS_MAIN(tst_ConsoleLogOutput)
#include "tst_ConsoleLogOutput.moc"
