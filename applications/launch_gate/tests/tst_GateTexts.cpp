/*
 * Checks how the gate picks its language from the environment and which wording it then shows. Qt
 * Test calls a test slot once per row of the slot with the same name plus _data, and QFETCH reads
 * the row's columns by name. Both halves use the same language codes, so a change to how
 * userLanguage shortens a locale can turn a translated text into an English one: init_translations
 * matches its codes exactly.
 */
#include "GateTexts.h"

#include <QProcessEnvironment>
#include <QtTest>

class tst_GateTexts : public QObject
{
    Q_OBJECT

private slots:
    void userLanguage_data()
    {
        QTest::addColumn<QStringList>("environment"); // NAME=value
        QTest::addColumn<QString>("language");
        // Encoding and modifier are dropped, and so is a region that repeats the language:
        // fr_FR.UTF-8 gives fr. A region that differs stays, so fr_CA.UTF-8 gives fr_CA.
        QTest::newRow("region repeating the language") << QStringList{"LANG=fr_FR.UTF-8"} << "fr";
        QTest::newRow("modifier") << QStringList{"LANG=de_DE@euro"} << "de";
        QTest::newRow("encoding and modifier") << QStringList{"LANG=it_IT.ISO-8859-15@euro"} << "it";
        QTest::newRow("language alone") << QStringList{"LANG=es"} << "es";
        QTest::newRow("other region") << QStringList{"LANG=fr_CA.UTF-8"} << "fr_CA";
        QTest::newRow("British English") << QStringList{"LANG=en_GB.UTF-8"} << "en_GB";
        QTest::newRow("Portuguese") << QStringList{"LANG=pt_PT.UTF-8"} << "pt";
        QTest::newRow("C locale") << QStringList{"LANG=C.UTF-8"} << "C";
        // A null and an empty QString compare equal, so either result passes.
        QTest::newRow("nothing set") << QStringList{} << "";
        // LANGUAGE is a colon-separated list that outranks LC_ALL and LANG; its first entry,
        // de_DE, is shortened like a LANG value.
        QTest::newRow("LANGUAGE first entry")
            << QStringList{"LANGUAGE=de_DE:fr", "LC_ALL=es_ES.UTF-8", "LANG=it_IT.UTF-8"} << "de";
        QTest::newRow("LANGUAGE empty entries skipped") << QStringList{"LANGUAGE=:fr_FR:de", "LANG=it_IT"} << "fr";
        // Set but empty counts as unset, so the search goes on to LANG.
        QTest::newRow("LANGUAGE empty") << QStringList{"LANGUAGE=", "LANG=it_IT.UTF-8"} << "it";
        QTest::newRow("LC_ALL before LC_MESSAGES")
            << QStringList{"LC_ALL=es_ES.UTF-8", "LC_MESSAGES=de_DE", "LANG=it_IT"} << "es";
        QTest::newRow("LC_MESSAGES before LANG") << QStringList{"LC_MESSAGES=de_DE", "LANG=it_IT"} << "de";
    }

    void userLanguage()
    {
        QFETCH(QStringList, environment);
        QFETCH(QString, language);
        // Starts out blank, so variables of the machine running the test can't leak in. An entry
        // such as "LANGUAGE=" becomes a variable with an empty value, which is not the same as a
        // missing one.
        QProcessEnvironment env;
        for (const QString& entry : environment)
            env.insert(entry.section('=', 0, 0), entry.section('=', 1));
        QCOMPARE(GateTexts::userLanguage(env), language);
    }

    void init_translations_data()
    {
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("quit");
        const QString english = "Sorry, Quenzo is not compatible with your Linux system :(";
        QTest::newRow("fr") << "fr" << "Quenzo n'est pas compatible avec votre système Linux :("
                            << "Copier dans le presse-papier" << "Quitter";
        QTest::newRow("de") << "de"
                            << "Sorry, aber QUENZO ist leider nicht kompatibel zur verwendeten Linux - Version."
                            << "Den Client-Code in die Zwischenablage kopieren" << "Schließen";
        QTest::newRow("es") << "es" << "Lo sentimos, QUENZO no es compatible con tu versión de Linux."
                            << "Copiar en el Portapapeles" << "Cerrar";
        QTest::newRow("it") << "it" << "Siamo spiacenti, QUENZO non è compatibile con la tua versione di Linux."
                            << "Copia negli appunti" << "Abbandona";
        QTest::newRow("en") << "en" << english << "Put in clipboard" << "Quit";
        // The match is exact in region and case: fr_CA and FR get the English texts, as does an
        // empty code.
        QTest::newRow("fr_CA, not exactly fr") << "fr_CA" << english << "Put in clipboard" << "Quit";
        QTest::newRow("en_GB") << "en_GB" << english << "Put in clipboard" << "Quit";
        QTest::newRow("pt") << "pt" << english << "Put in clipboard" << "Quit";
        QTest::newRow("FR, not exactly fr") << "FR" << english << "Put in clipboard" << "Quit";
        QTest::newRow("none") << "" << english << "Put in clipboard" << "Quit";
    }

    void init_translations()
    {
        QFETCH(QString, language);
        QFETCH(QString, title);
        QFETCH(QString, clipboard);
        QFETCH(QString, quit);
        const GateTexts texts = GateTexts::init_translations(language, "Linux");
        QCOMPARE(texts.unsupportedSystemTitle, title);
        QCOMPARE(texts.clipboardButonText, clipboard);
        QCOMPARE(texts.quitButtonText, quit);
        // The rows don't pin this text or the message, so both get looser checks. The message has
        // to end with a blank line and the placeholder because tst_LaunchGate takes the support
        // code from whatever follows the last blank line.
        QVERIFY(!texts.supportButtonText.isEmpty());
        QVERIFY2(texts.unsupportedSystemMessage.endsWith("\n\n%@"), qPrintable(texts.unsupportedSystemMessage));
        // Catches wording that names a system other than the one passed in above.
        for (const QString& text : {texts.unsupportedSystemTitle, texts.unsupportedSystemMessage,
                                    texts.supportButtonText, texts.clipboardButonText, texts.quitButtonText})
            QVERIFY2(!text.contains("Mac"), qPrintable(text));
    }
};

QTEST_APPLESS_MAIN(tst_GateTexts)
#include "tst_GateTexts.moc"
