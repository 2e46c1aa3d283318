/*
 * Feeds small documents to ICISettings, as bytes or as a file path, calls evaluate and reads the
 * results back through value, contains and errorString. Variables given with setValue before
 * evaluate take part in ${...} references and in conditions. A file that can not be opened is an
 * error from construction on, while faults in the text appear when evaluate runs. One table of
 * failures fixes each message with its position, another the bound that all kinds of nesting
 * share.
 */
#include <vornik/ICISettings.h>

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// One document with a comment at the start of a line and one after a value, lists over several
// lines, maps in braces and a conditional whose result depends on the variable fantomas.
const char stateFile[] =
    "# offered versions\n"
    "format = \"2.3\"\n"
    "versions = [\n"
    "    { number = \"1.0\", action = \"install\" },\n"
    "    { number = \"1.1\", action = if fantomas then \"install\" else \"predeploy\" },\n"
    "    { number = \"1.2\" },   // no action: pre-installed\n"
    "]\n"
    "components = [ { name = \"game\" }, { name = \"hd\", optional = true } ]\n";

} // namespace

class tst_ICISettings : public QObject
{
    Q_OBJECT

private slots:
    void stateDocument_data()
    {
        QTest::addColumn<bool>("fantomas");
        QTest::addColumn<QString>("action");
        QTest::newRow("predeployed versions installed") << true << "install";
        // A condition on a variable that was not set counts as false, so version 1.1 takes the
        // else branch.
        QTest::newRow("variable not defined") << false << "predeploy";
    }

    void stateDocument()
    {
        QFETCH(bool, fantomas);
        QFETCH(QString, action);
        // The braces matter: with parentheses C++ would read this line as the declaration of a
        // function with a parameter named stateFile.
        ICISettings settings{QByteArray(stateFile)};
        if (fantomas)
            settings.setValue("fantomas", true);
        QVERIFY2(settings.evaluate(), qPrintable(settings.errorString()));
        QVERIFY(!settings.hasError());
        QCOMPARE(settings.value("format").toString(), QStringLiteral("2.3"));
        const QVariantList versions = settings.value("versions").toList();
        QCOMPARE(versions.size(), 3);
        QCOMPARE(versions.at(0).toMap().value("action").toString(), QStringLiteral("install"));
        QCOMPARE(versions.at(1).toMap().value("action").toString(), action);
        // A key left out of a map is absent, not present with an empty text, so callers can tell
        // "no action" from an action.
        QVERIFY(!versions.at(2).toMap().contains("action"));
        const QVariantList components = settings.value("components").toList();
        QCOMPARE(components.at(1).toMap().value("optional").toBool(), true);
        QCOMPARE(settings.value("missing", 5).toInt(), 5);
    }

    void descriptorFile()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("main_window.updaterplugin"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Covers the looser forms: two entries on one line parted by a semicolon, a comma before
        // the closing bracket, dotted keys that build a map, and a quoted key whose dot belongs to
        // the name.
        file.write("name = \"quenzointerface\"\n"
                   "autoload = false; mandatory = true\n"
                   "depends = [\"core\", \"i18n\",]\n"
                   "data.skin = \"game\"\n"
                   "data.size = 1024\n"
                   "data.ratio = 1.5\n"
                   "\"plugins.enable\" = [\"x\"]\n");
        // Closing writes out what is buffered; the settings below open the same file by name.
        file.close();

        ICISettings settings(file.fileName());
        QVERIFY(!settings.hasError());
        QVERIFY2(settings.evaluate(), qPrintable(settings.errorString()));
        QVERIFY(settings.contains("name"));
        QVERIFY(!settings.contains("replace"));
        QCOMPARE(settings.value("autoload", true).toBool(), false);
        // The comma after "i18n" adds no third, empty item.
        QCOMPARE(settings.value("depends").toStringList(), (QStringList{"core", "i18n"}));
        QCOMPARE(settings.value("data").toMap().value("skin").toString(), QStringLiteral("game"));
        // A dotted key leads into the map that data.skin, data.size and data.ratio share. A number
        // without a fraction is kept as a 64-bit integer.
        QCOMPARE(settings.value("data.size").userType(), int(QMetaType::LongLong));
        QCOMPARE(settings.value("data.ratio").toDouble(), 1.5);
        // The same call also finds a key that was written in quotes as one name with a dot in it.
        QCOMPARE(settings.value("plugins.enable").toStringList(), QStringList{"x"});
    }

    void unreadableFile()
    {
        QTemporaryDir dir;
        ICISettings settings(dir.filePath("missing.updaterplugin"));
        // The error stands before evaluate is called, evaluate then refuses, and the message still
        // names the file.
        QVERIFY(settings.hasError());
        QVERIFY(!settings.evaluate());
        QVERIFY(settings.errorString().contains("missing.updaterplugin"));
    }

    void jsonObjectIsADocument()
    {
        ICISettings settings(QByteArray("{\"format\": \"1.0\", \"versions\": [{\"number\": \"1.0\", \"action\": \"install\"}],"
                                        " \"n\": -2.5e1, \"x\": null}"));
        QVERIFY2(settings.evaluate(), qPrintable(settings.errorString()));
        QCOMPARE(settings.value("versions").toList().size(), 1);
        // -2.5e1 is -2.5 times 10, so the exponent form must read as -25.
        QCOMPARE(settings.value("n").toDouble(), -25.0);
        QVERIFY(settings.contains("x"));
        // A key set to null is present without a value, so the default 3 is not returned in its
        // place.
        QVERIFY(!settings.value("x", 3).isValid());
    }

    void variables()
    {
        // A reference works both as a whole value and inside a text. The price line reaches the
        // parser as \${OS}, where the backslash keeps the reference literal. UNSET is never
        // defined, but it stands in the branch not taken, so it is no error.
        ICISettings settings(QByteArray("os = ${OS}\n"
                                        "url = \"http://cdn/${OS}/game-${VERSION}.zip\"\n"
                                        "price = \"\\${OS} stays\"\n"
                                        "count = ${COUNT}\n"
                                        "mode = if not fantomas then \"plain\" else \"${UNSET}\"\n"));
        settings.setValue("OS", "Linux");
        // Given as text, so 1.10 keeps its last zero in the URL; a number would come out as 1.1.
        settings.setValue("VERSION", "1.10");
        settings.setValue("COUNT", 3);
        QVERIFY2(settings.evaluate(), qPrintable(settings.errorString()));
        QCOMPARE(settings.value("os").toString(), QStringLiteral("Linux"));
        QCOMPARE(settings.value("url").toString(), QStringLiteral("http://cdn/Linux/game-1.10.zip"));
        QCOMPARE(settings.value("price").toString(), QStringLiteral("${OS} stays"));
        QCOMPARE(settings.value("count").toInt(), 3);
        QCOMPARE(settings.value("os").userType(), int(QMetaType::QString));
        QCOMPARE(settings.value("mode").toString(), QStringLiteral("plain"));
    }

    void errors_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing value") << QByteArray("a = \n") << "line 2, column 1: value expected";
        QTest::newRow("bare word") << QByteArray("a = install") << "line 1, column 5: unknown word 'install' (texts need quotes)";
        // A text may not run over a line end: the quote opens in column 5, abc fills columns 6 to
        // 8, and the error is at the line end in column 9.
        QTest::newRow("unterminated string") << QByteArray("a = \"abc\nb = 1") << "line 1, column 9: unterminated string";
        QTest::newRow("unknown variable") << QByteArray("a = 1\nb = \"x${HOME}\"") << "line 2, column 7: unknown variable 'HOME'";
        QTest::newRow("missing bracket") << QByteArray("a = [1, 2") << "line 1, column 10: missing ']'";
        QTest::newRow("missing brace") << QByteArray("a = { b = 1") << "line 1, column 12: missing '}'";
        QTest::newRow("no equals") << QByteArray("a 1") << "line 1, column 3: '=' expected after the key 'a'";
        // The clash is reported after the value has been read: the 2 is in column 7, so the
        // position is 8.
        QTest::newRow("not a map") << QByteArray("a = 1\na.b = 2") << "line 2, column 8: 'a' is not a map";
        // 1.2 is taken as a number in columns 5 to 7, which leaves the second dot in column 8 as
        // the unexpected character.
        QTest::newRow("version unquoted") << QByteArray("v = 1.2.3") << "line 1, column 8: unexpected character '.'";
        QTest::newRow("missing else") << QByteArray("a = if x then 1") << "line 1, column 16: 'else' expected";
        QTest::newRow("short unicode escape") << QByteArray("a = \"\\u0x41\"") << "line 1, column 6: bad \\u escape";
        // The first bracket is in column 5, so the 65th, one more than the bound allows, is in
        // column 69.
        QTest::newRow("too deep") << QByteArray("a = ") + QByteArray(70, '[') << "line 1, column 69: nesting deeper than 64";
    }

    void errors()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, error);
        ICISettings settings(text);
        QVERIFY(!settings.evaluate());
        QVERIFY(settings.hasError());
        QCOMPARE(settings.errorString(), error);
        // In "a = 1\na.b = 2" the key a was read before the error, and must still be gone
        // afterwards.
        QVERIFY2(!settings.contains("a"), "a failed evaluation keeps no values");
    }

    // Every way of nesting counts against one bound; a hostile document
    // fails with a reason instead of exhausting the stack.
    void hostileNesting_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("accepted");
        const auto dotted = [](int names) { return "a" + QByteArray(".a").repeated(names - 1) + " = 1"; };
        // Two levels give "a = if x then if x then 1 else 2 else 2". As x is not set, the
        // outermost else gives the value, yet the branches passed over still count as nesting.
        const auto conditionals = [](int count) {
            return "a = " + QByteArray("if x then ").repeated(count) + "1" + QByteArray(" else 2").repeated(count);
        };
        // 65 names make 64 maps, as many as 64 nested braces.
        QTest::newRow("65 dotted names") << dotted(65) << true;
        QTest::newRow("66 dotted names") << dotted(66) << false;
        QTest::newRow("60000 dotted names") << dotted(60000) << false;
        QTest::newRow("64 nested conditionals") << conditionals(64) << true;
        QTest::newRow("65 nested conditionals") << conditionals(65) << false;
        QTest::newRow("40000 nested conditionals") << conditionals(40000) << false;
        // With x unset, "not x" holds and the value is 1. The text after else is not needed for
        // the result, but it is held to the same bound.
        QTest::newRow("40000 conditionals in the untaken branch")
            << "a = if not x then 1 else " + QByteArray("if x then ").repeated(40000) << false;
        // 40 names make 39 maps, and 30 lists inside them make 69 levels. Neither part alone
        // passes 64, so separate counters would accept this.
        QTest::newRow("dotted key around deep lists")
            << "a" + QByteArray(".a").repeated(39) + " = " + QByteArray(30, '[') + QByteArray(30, ']') << false;
        // 40 maps and 40 conditionals take turns, 80 levels together, though each kind stays below
        // 64.
        QTest::newRow("conditionals inside maps")
            << "a = " + QByteArray("{ b = if x then ").repeated(40) + "1" + QByteArray(" else 2 }").repeated(40) << false;
        QTest::newRow("60000 maps") << "a = " + QByteArray("{ b = ").repeated(60000) << false;
    }

    void hostileNesting()
    {
        QFETCH(QByteArray, text);
        QFETCH(bool, accepted);
        ICISettings settings(text);
        QCOMPARE(settings.evaluate(), accepted);
        // The position differs from row to row, so just the end of the message is compared. It
        // also shows that unclosed documents fail for their depth, not for a missing brace.
        if (!accepted)
            QVERIFY2(settings.errorString().endsWith(QLatin1String(": nesting deeper than 64")),
                     qPrintable(settings.errorString()));
    }

    // Large documents read in time proportional to their size: members added
    // one by one to the same map do not copy it each time.
    void largeDocuments()
    {
        QByteArray text;
        const int members = 200000;
        for (int i = 0; i < members; ++i)
            text += "big.k" + QByteArray::number(i) + " = " + QByteArray::number(i) + "\n";
        // 8 << 20 is 8388608 characters in a single text.
        text += "long = \"" + QByteArray(8 << 20, 'x') + "\"\n";
        ICISettings settings(text);
        QVERIFY2(settings.evaluate(), qPrintable(settings.errorString()));
        QCOMPARE(settings.value("big").toMap().size(), members);
        QCOMPARE(settings.value("big.k199999").toInt(), 199999);
        QCOMPARE(settings.value("long").toString().size(), 8 << 20);
    }

    void nothingExecutes()
    {
        // Text that a shell or script engine would run stays text or fails.
        QTemporaryDir dir;
        // No command may create this file; the check at the end looks for it after all the
        // documents have been evaluated.
        const QString marker = dir.filePath("ran");
        const QByteArray payload = QStringLiteral("a = \"$(touch %1)\"\nb = \"`touch %1`\"\n").arg(marker).toUtf8();
        ICISettings literal(payload);
        QVERIFY2(literal.evaluate(), qPrintable(literal.errorString()));
        // A dollar sign starts a reference when a brace follows; before a parenthesis it is an
        // ordinary character.
        QCOMPARE(literal.value("a").toString(), QStringLiteral("$(touch %1)").arg(marker));

        for (const QByteArray& code : {QStringLiteral("a = system(\"touch %1\")").arg(marker).toUtf8(),
                                       QByteArray("a = (function(){ return 1; })()"),
                                       QByteArray("a = `touch x`")}) {
            ICISettings settings(code);
            QVERIFY2(!settings.evaluate(), code.constData());
        }
        QVERIFY(!QFileInfo::exists(marker));
    }

    void reevaluatesAfterFix()
    {
        // The failed evaluation keeps the document's text, so the same object can be given the
        // variable it lacked and evaluated again, which also clears the error.
        ICISettings settings(QByteArray("a = ${V}"));
        QVERIFY(!settings.evaluate());
        settings.setValue("V", "ok");
        QVERIFY2(settings.evaluate(), qPrintable(settings.errorString()));
        QVERIFY(!settings.hasError());
        QCOMPARE(settings.value("a").toString(), QStringLiteral("ok"));
    }
};

QTEST_GUILESS_MAIN(tst_ICISettings)
#include "tst_ICISettings.moc"
