#include <vornik/SimpleCommandLineParser.h>

#include <QtTest>

class tst_SimpleCommandLineParser : public QObject
{
    Q_OBJECT

private slots:
    void options_data();
    void options();
};

void tst_SimpleCommandLineParser::options_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("port"); // "-": absent
    QTest::newRow("long form with =") << QStringList{"prog", "--port=42"} << "42";
    QTest::newRow("long form, separate value") << QStringList{"prog", "--port", "42"} << "42";
    QTest::newRow("short form") << QStringList{"prog", "-p", "7"} << "7";
    QTest::newRow("short form with =") << QStringList{"prog", "-p=7"} << "7";
    QTest::newRow("last one wins") << QStringList{"prog", "--port=1", "-p", "2"} << "2";
    QTest::newRow("no value") << QStringList{"prog", "--port", "--other"} << "";
    QTest::newRow("absent") << QStringList{"prog", "port=5", "--portable=1"} << "-";
    QTest::newRow("the program is not an option") << QStringList{"--port=9"} << "-";
}

void tst_SimpleCommandLineParser::options()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, port);
    const bvo::SimpleCommandLineParser parser(arguments);
    const bool present = port != QLatin1String("-");
    QCOMPARE(parser.hasOption(QStringLiteral("port"), QLatin1Char('p')), present);
    const QVariant value = parser.value(QStringLiteral("port"), QLatin1Char('p'), QStringLiteral("-"));
    QCOMPARE(value.toString(), port);
}

QTEST_GUILESS_MAIN(tst_SimpleCommandLineParser)
#include "tst_SimpleCommandLineParser.moc"
