/*
 * Runs FileUpdatePolicy, a table of update rules by path kept in a text file, against real files
 * in a temporary directory. An instance is built on a file path, load() reads the rules, policy()
 * answers for one path and save() writes the table back. The saving tests read the result with a
 * second instance on the same path, so only what reached the disk can satisfy them. The tests of a
 * refused save compare the old file byte for byte.
 */
#include "local/FileUpdatePolicy.h"

#include <bvo/osmero/ElevatedOperationsManager.h>

#include <LogCapture.h>
#include <TestFiles.h>

#include <QtTest>

using bvo::osmero::ElevatedOperationsManager;
using bvo::osmero::FileUpdatePolicy;

Q_DECLARE_METATYPE(FileUpdatePolicy::Policy)

class tst_FileUpdatePolicy : public QObject
{
    Q_OBJECT

private slots:
    void policyTable_data();
    void policyTable();
    void invalidPolicyIsLogged();
    void missingFile();
    void saveAndLoadAgain();
    void namesRoundTrip_data();
    void namesRoundTrip();
    void unwritablePathIsRefused();
    void unwritableFileWithoutService();
};

void tst_FileUpdatePolicy::policyTable_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("path");
    QTest::addColumn<FileUpdatePolicy::Policy>("expected");
    // Three kinds of line for the first three rows: blanks around the equals sign with a
    // lower-case value, the exact spelling, and a line without an equals sign, which must not make
    // load() fail.
    const QByteArray sample = "data/a.bin = neverupdate\ndata/b.bin=Restore\ngarbage\n";
    QTest::newRow("name in any case, blanks around") << sample << "data/a.bin" << FileUpdatePolicy::NeverUpdate;
    QTest::newRow("exact name") << sample << "data/b.bin" << FileUpdatePolicy::Restore;
    QTest::newRow("no entry: default") << sample << "other" << FileUpdatePolicy::Restore;
    QTest::newRow("default line") << QByteArray("__default_policy=KeepIfModified\n") << "any/path"
                                  << FileUpdatePolicy::KeepIfModified;
    QTest::newRow("later line wins") << QByteArray("x=NeverRemove\nx=RestoreIfPatched\n") << "x"
                                     << FileUpdatePolicy::RestoreIfPatched;
    // Both keys have to stay apart: were they merged, the later line would win and Data/A would
    // give NeverRemove.
    QTest::newRow("paths differ by case") << QByteArray("Data/A=NeverUpdate\ndata/a=NeverRemove\n") << "Data/A"
                                          << FileUpdatePolicy::NeverUpdate;
    // The carriage return must not stay in the value, or it would match no policy and the default,
    // Restore, would be returned.
    QTest::newRow("carriage returns") << QByteArray("c=KeepIfModified\r\n") << "c" << FileUpdatePolicy::KeepIfModified;
    QTest::newRow("blanks inside the path kept")
        << QByteArray("  my   file = NeverUpdate\n") << "my   file" << FileUpdatePolicy::NeverUpdate;
    // Byte E7 followed by an ASCII letter is not valid UTF-8, so the line has to be read as
    // Latin-1. The literal is cut in two because a hex escape would also swallow the "a" of "ais".
    QTest::newRow("Latin-1 file written before") << QByteArray("voix/fran\xe7" "ais.ogg=NeverUpdate\n")
                                                 << QString::fromUtf8("voix/français.ogg") << FileUpdatePolicy::NeverUpdate;
    QTest::newRow("UTF-8") << QByteArray("\xd0\xb8\xd0\xb3\xd1\x80\xd0\xb0/x=KeepIfModified\n")
                           << QString::fromUtf8("игра/x") << FileUpdatePolicy::KeepIfModified;
}

void tst_FileUpdatePolicy::policyTable()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, path);
    QFETCH(FileUpdatePolicy::Policy, expected);
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("update_policy.txt"), content));
    FileUpdatePolicy policy(dir.filePath("update_policy.txt"));
    QVERIFY(policy.load());
    QCOMPARE(policy.policy(path), expected);
}

void tst_FileUpdatePolicy::invalidPolicyIsLogged()
{
    QTemporaryDir dir;
    QVERIFY(writeFile(dir.filePath("p"), "x=Sometimes\n"));
    FileUpdatePolicy policy(dir.filePath("p"));
    // Set to something other than the built-in Restore, so that the last check shows a rejected
    // value falling back to the default in force.
    policy.setDefaultPolicy(FileUpdatePolicy::NeverRemove);
    LogCapture log;
    QVERIFY(policy.load());
    QVERIFY(log.contains("x : Sometimes is not a valid policy", 4));
    QCOMPARE(policy.policy("x"), FileUpdatePolicy::NeverRemove);
}

void tst_FileUpdatePolicy::missingFile()
{
    QTemporaryDir dir;
    FileUpdatePolicy policy(dir.filePath("missing"));
    QVERIFY(!policy.load());
    QCOMPARE(policy.policy("anything"), FileUpdatePolicy::Restore);
}

void tst_FileUpdatePolicy::saveAndLoadAgain()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("update_policy.txt");
    // This default differs from the built-in one: were it lost by save(), "other" would come back
    // as Restore.
    QVERIFY(writeFile(path, "__default_policy=NeverUpdate\n"));
    {
        FileUpdatePolicy policy(path);
        QVERIFY(policy.load());
        policy.setPolicy("saves/slot1", FileUpdatePolicy::KeepIfModified);
        QVERIFY(policy.save(bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions, nullptr));
    }
    FileUpdatePolicy again(path);
    QVERIFY(again.load());
    QCOMPARE(again.policy("saves/slot1"), FileUpdatePolicy::KeepIfModified);
    QVERIFY2(again.policy("other") == FileUpdatePolicy::NeverUpdate, "the default read from the file survives");
}

void tst_FileUpdatePolicy::namesRoundTrip_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Cyrillic") << QString::fromUtf8("сохранения/слот 1.sav");
    QTest::newRow("French") << QString::fromUtf8("voix-français/été.ogg");
    QTest::newRow("CJK") << QString::fromUtf8("データ/名前.bin");
    QTest::newRow("quotes") << QStringLiteral("it's \"quoted\".cfg");
    // The name holds the separator itself: "a=b/c.ini=KeepIfModified" cut at its first equals sign
    // would give the path "a".
    QTest::newRow("equals sign") << QStringLiteral("a=b/c.ini");
    QTest::newRow("doubled blanks") << QStringLiteral("my  file.txt");
}

void tst_FileUpdatePolicy::namesRoundTrip()
{
    QFETCH(QString, name);
    QTemporaryDir dir;
    const QString path = dir.filePath("update_policy.txt");
    {
        FileUpdatePolicy policy(path);
        // Nothing is loaded first: save() has to create the file from a table filled in memory.
        policy.setPolicy(name, FileUpdatePolicy::KeepIfModified);
        policy.setPolicy("plain", FileUpdatePolicy::NeverRemove);
        QVERIFY(policy.save(bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions, nullptr));
    }
    FileUpdatePolicy again(path);
    QVERIFY(again.load());
    QCOMPARE(again.policy(name), FileUpdatePolicy::KeepIfModified);
    QCOMPARE(again.policy("plain"), FileUpdatePolicy::NeverRemove);
}

void tst_FileUpdatePolicy::unwritablePathIsRefused()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("update_policy.txt");
    QVERIFY(writeFile(path, "kept=NeverUpdate\n"));
    FileUpdatePolicy policy(path);
    QVERIFY(policy.load());
    // Written as it is, this path would make two lines, and the second, "lines=KeepIfModified",
    // would be a rule for another path.
    policy.setPolicy("two\nlines", FileUpdatePolicy::KeepIfModified);
    LogCapture log;
    QVERIFY2(!policy.save(bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions, nullptr), "a path that can not be one line is not saved as if it were");
    QVERIFY(log.contains("Can not save the policy of \"two\\nlines\"", 5));
    // The refusal covers the whole save: the valid entry is not rewritten on its own either.
    QCOMPARE(readFile(path), QByteArray("kept=NeverUpdate\n"));
}

void tst_FileUpdatePolicy::unwritableFileWithoutService()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("ro/update_policy.txt");
    QVERIFY(QDir(dir.path()).mkdir("ro"));
    QVERIFY(writeFile(path, "a=NeverUpdate\n"));
    // Write permission is taken from the directory, while the mode of the file itself is left
    // alone.
    QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::ExeOwner);
    if (QFileInfo(dir.filePath("ro")).isWritable())
        QSKIP("running with rights that ignore permissions");
    FileUpdatePolicy policy(path);
    // The table was not loaded and holds only b, so a write that got through would show in the
    // final comparison.
    policy.setPolicy("b", FileUpdatePolicy::Restore);
    ElevatedOperationsManager manager;
    QVERIFY2(!policy.save(bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions, &manager), "neither the process nor the service can write it");
    QVERIFY2(!policy.save(bvo::ConfinedFilesystem(), bvo::Filesystem::NoOptions, nullptr), "no manager: plain failure");
    // Given back so that QTemporaryDir can delete the file when it goes out of scope.
    QFile::setPermissions(dir.filePath("ro"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("a=NeverUpdate\n"));
}

QTEST_GUILESS_MAIN(tst_FileUpdatePolicy)
#include "tst_FileUpdatePolicy.moc"
