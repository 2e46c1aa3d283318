#include <vornik/Strings.h>

#include <QtTest>

using bvo::bv_string_replace;

class tst_Strings : public QObject
{
    Q_OBJECT

private slots:
    void replace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("one placeholder") << "news_%(lang).json" << "news_fr.json";
        QTest::newRow("twice and two names") << "%(lang)/%(game)/%(lang)" << "fr/Quenzo/fr";
        QTest::newRow("unknown name kept") << "%(other)-%(lang)" << "%(other)-fr";
        QTest::newRow("unclosed kept") << "a %(lang" << "a %(lang";
        QTest::newRow("replacement not rescanned") << "%(trap)" << "%(lang)";
        QTest::newRow("empty name kept") << "%()" << "%()";
        QTest::newRow("no placeholder") << "plain % ( text" << "plain % ( text";
        QTest::newRow("empty") << "" << "";
    }

    void replace()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        const QVariantMap values{{"lang", "fr"}, {"game", "Quenzo"}, {"trap", "%(lang)"}};
        QCOMPARE(bv_string_replace(text, values), expected);
    }

    void userName()
    {
        // The account the system's own tool reports for this process.
        QProcess id;
        id.start("id", {"-un"});
        QVERIFY(id.waitForFinished());
        QCOMPARE(bvo::bv_user_name(), QString::fromLocal8Bit(id.readAllStandardOutput()).trimmed());
    }
};

QTEST_GUILESS_MAIN(tst_Strings)
#include "tst_Strings.moc"
