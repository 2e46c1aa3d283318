/*
 * Checks what makes two file signatures the same: the path, compared with its letter case, and the
 * digest. The tests look at this both through operator== and through QSet, because the hash has to
 * agree with the comparison. Two derived types add a size or check results, which must not change
 * the identity. The last test fixes the text form of a set of signatures.
 */
#include <bvo/osmero/FileSignature.h>

#include "update/CachedFileSignature.h"
#include "update/FileSignatureSized.h"

#include <QtTest>

using namespace bvo::osmero;

namespace {

const QByteArray DigestA = QByteArray::fromHex("00112233445566778899aabbccddeeff");
// Differs from DigestA in the last byte alone (fe, not ff), so a comparison that stops early would
// take them for equal.
const QByteArray DigestB = QByteArray::fromHex("00112233445566778899aabbccddeefe");

} // namespace

class tst_FileSignature : public QObject
{
    Q_OBJECT

private slots:
    void equality_data();
    void equality();
    void sizeTakesNoPartInSets();
    void cachedFlagsTakeNoPart();
    void hashFollowsInPlaceChanges();
    void setText_data();
    void setText();
};

void tst_FileSignature::equality_data()
{
    QTest::addColumn<QString>("pathA");
    QTest::addColumn<QByteArray>("md5A");
    QTest::addColumn<QString>("pathB");
    QTest::addColumn<QByteArray>("md5B");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same path and digest") << "data/a.bin" << DigestA << "data/a.bin" << DigestA << true;
    QTest::newRow("paths differ in letter case") << "data/a.bin" << DigestA << "Data/A.bin" << DigestA << false;
    QTest::newRow("digests differ in one byte") << "data/a.bin" << DigestA << "data/a.bin" << DigestB << false;
    QTest::newRow("same content at two paths") << "a" << DigestA << "b" << DigestA << false;
    QTest::newRow("empty digest against a digest") << "a" << QByteArray() << "a" << DigestA << false;
    // A missing digest is a value like any other: it equals another missing one, but not a real
    // digest.
    QTest::newRow("both digests empty") << "a" << QByteArray() << "a" << QByteArray() << true;
}

void tst_FileSignature::equality()
{
    QFETCH(QString, pathA);
    QFETCH(QByteArray, md5A);
    QFETCH(QString, pathB);
    QFETCH(QByteArray, md5B);
    QFETCH(bool, equal);
    const FileSignature a(pathA, md5A);
    const FileSignature b(pathB, md5B);
    QCOMPARE(a == b, equal);
    // The set keeps one entry when both are the same and two when they are not, which tests the
    // hash and the comparison together.
    QCOMPARE(QSet<FileSignature>({a, b}).size(), equal ? 1 : 2);
    // Equal signatures must hash alike or a set would miss them. Different ones may share a hash,
    // so nothing is checked for them.
    if (equal)
        QCOMPARE(qHash(a), qHash(b));
}

void tst_FileSignature::sizeTakesNoPartInSets()
{
    QSet<FileSignatureSized> set;
    set.insert(FileSignatureSized("a", DigestA, 10));
    set.insert(FileSignatureSized("a", DigestA, 99));
    QCOMPARE(set.size(), 1);
    // Inserting an equal element leaves the stored one in place, so the size of the first
    // insertion, 10, remains and 99 is dropped.
    QCOMPARE(set.begin()->size(), quint64(10));
    // A sized signature finds its plain twin.
    const QSet<FileSignature> plain{FileSignature("a", DigestA)};
    QVERIFY(plain.contains(FileSignatureSized("a", DigestA, 5)));
}

void tst_FileSignature::cachedFlagsTakeNoPart()
{
    CachedFileSignature checked(FileSignature("a", DigestA), nullptr);
    checked.setChecked(true);
    checked.setValid(true);
    const CachedFileSignature fresh(FileSignature("a", DigestA), nullptr);
    // The casts compare the signature part alone, which is the same although the flags of one were
    // set.
    QCOMPARE(static_cast<const FileSignature&>(checked), static_cast<const FileSignature&>(fresh));
    const CachedFileSignature copy = checked;
    // The flags are part of the copy, even though they take no part in the comparison.
    QVERIFY(copy.isChecked() && copy.isValid());
    QVERIFY(!fresh.isChecked() && !fresh.isValid());
}

void tst_FileSignature::hashFollowsInPlaceChanges()
{
    FileSignature s("a", DigestA);
    QSet<FileSignature> set{FileSignature("a", DigestB)};
    // This lookup hashes s once with the old digest. A hash kept from here would make the next
    // lookup fail.
    QVERIFY(!set.contains(s));
    s.setMd5(DigestB);
    QVERIFY2(set.contains(s), "a digest replaced in place must be hashed again");
    // The path counts towards the identity as well, so after this change the set no longer holds
    // an equal entry.
    s.setPath("b");
    QVERIFY(!set.contains(s));
}

void tst_FileSignature::setText_data()
{
    QTest::addColumn<QSet<FileSignature>>("set");
    QTest::addColumn<QString>("text");
    // An empty set gives an empty text, not a pair of brackets.
    QTest::newRow("empty set") << QSet<FileSignature>() << QString();
    // Each entry is path, colon, hex digest and a trailing comma. The sets have at most one entry
    // because the order of a QSet is not fixed.
    QTest::newRow("one signature") << QSet<FileSignature>{FileSignature("a", DigestA)}
                                   << QStringLiteral("[a:00112233445566778899aabbccddeeff,]");
    QTest::newRow("no digest") << QSet<FileSignature>{FileSignature("dir/b c", QByteArray())}
                               << QStringLiteral("[dir/b c:,]");
}

void tst_FileSignature::setText()
{
    QFETCH(QSet<FileSignature>, set);
    QFETCH(QString, text);
    QCOMPARE(signaturesToString(set), text);
}

QTEST_GUILESS_MAIN(tst_FileSignature)
#include "tst_FileSignature.moc"
