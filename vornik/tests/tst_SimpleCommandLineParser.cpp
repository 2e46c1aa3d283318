#include <vornik/SimpleCommandLineParser.h>

#include <QtTest>

class tst_SimpleCommandLineParser : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
    void combinedArgString_data();
    void combinedArgString();
};

void tst_SimpleCommandLineParser::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("port"); // "-": absent
    QTest::addColumn<QStringList>("allLong"); // every value of "--port"
    QTest::newRow("long form with =") << QStringList{"prog", "--port=42"} << "42" << QStringList{"42"};
    QTest::newRow("long form, separate value") << QStringList{"prog", "--port", "42"} << "42" << QStringList{"42"};
    QTest::newRow("short form") << QStringList{"prog", "-p", "7"} << "7" << QStringList();
    QTest::newRow("short form with =") << QStringList{"prog", "-p=7"} << "7" << QStringList();
    QTest::newRow("last one wins") << QStringList{"prog", "--port=1", "-p", "2"} << "2" << QStringList{"1"};
    QTest::newRow("repeated, in order") << QStringList{"prog", "--port=/a=b", "--port", "c d", "--port=1"} << "1"
                                        << QStringList{"/a=b", "c d", "1"};
    QTest::newRow("no value") << QStringList{"prog", "--port", "--other"} << "" << QStringList{""};
    QTest::newRow("absent") << QStringList{"prog", "port=5", "--portable=1"} << "-" << QStringList();
    QTest::newRow("the program is not an option") << QStringList{"--port=9"} << "-" << QStringList();
}

void tst_SimpleCommandLineParser::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, port);
    QFETCH(QStringList, allLong);
    const bvo::SimpleCommandLineParser parser(arguments);
    const bool present = port != QLatin1String("-");
    QCOMPARE(parser.hasOption(QStringLiteral("port"), QLatin1Char('p')), present);
    const QVariant value = parser.value(QStringLiteral("port"), QLatin1Char('p'), QStringLiteral("-"));
    QCOMPARE(value.toString(), port);
    QCOMPARE(parser.values(QStringLiteral("port")), allLong);
}

void tst_SimpleCommandLineParser::combinedArgString_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QStringList>("words");
    QTest::newRow("empty") << "" << QStringList();
    QTest::newRow("blanks only") << " \t " << QStringList();
    QTest::newRow("words and runs of blanks") << "  game  -a\tb " << QStringList{"game", "-a", "b"};
    QTest::newRow("double quotes keep blanks") << R"("/opt/my game/run" --x)" << QStringList{"/opt/my game/run", "--x"};
    QTest::newRow("single quotes keep everything") << R"('a "b" \c')" << QStringList{R"(a "b" \c)"};
    QTest::newRow("escapes inside double quotes") << R"("say \"hi\" \\ \n")" << QStringList{R"(say "hi" \ \n)"};
    QTest::newRow("backslash outside quotes") << R"(a\ b \"c)" << QStringList{"a b", R"("c)"};
    QTest::newRow("quotes join a word") << R"(--name="a b"c)" << QStringList{"--name=a bc"};
    QTest::newRow("empty quoted word") << R"(run "" x)" << QStringList{"run", "", "x"};
    QTest::newRow("unterminated quote runs to the end") << R"(run "a b)" << QStringList{"run", "a b"};
    QTest::newRow("trailing backslash is kept") << R"(run \)" << QStringList{"run", "\\"};
    QTest::newRow("nothing is expanded") << "echo $HOME ~ *;rm" << QStringList{"echo", "$HOME", "~", "*;rm"};
}

void tst_SimpleCommandLineParser::combinedArgString()
{
    QFETCH(QString, line);
    QTEST(bvo::SimpleCommandLineParser::parseCombinedArgString(line), "words");
}

QTEST_GUILESS_MAIN(tst_SimpleCommandLineParser)
#include "tst_SimpleCommandLineParser.moc"
