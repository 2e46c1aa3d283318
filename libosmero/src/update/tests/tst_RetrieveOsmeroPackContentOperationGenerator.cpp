/*
 * Checks how the headers of one pack are matched against requested file signatures and turned into
 * a single retrieval operation. The helpers derive digests from a path and a version number, so a
 * test can name content without writing files. A request goes through updateRequestedOuputs, which
 * fills the offered outputs and returns the dictionaries they need; createOperation then builds an
 * operation from what was recorded, and reset forgets it. Switching a delta to its raw form comes
 * between those two calls.
 */
#include "update/RetrieveOsmeroPackContentOperation.h"
#include "update/RetrieveOsmeroPackContentOperationGenerator.h"
#include "update/tests/PackFixture.h"

#include <QtTest>

using namespace bvo::osmero;
using packfixture::md5;

namespace {

QByteArray content(const QString& path, int version)
{
    // The path is part of the bytes, so "a.txt v2" and "b.txt v2" have different digests although
    // the version is the same.
    return QStringLiteral("%1 v%2").arg(path).arg(version).toUtf8();
}

FileSignature sig(const QString& path, int version)
{
    return FileSignature(path, md5(content(path, version)));
}

// The entry that turns version `from` of `path` into `to` (from 0: none,
// from -1: a dictionary digest of empty input).
OsmeroPack::Header entry(const QString& path, int from, int to, quint32 packedSize = 10)
{
    OsmeroPack::Header header;
    header.path = path;
    header.md5 = sig(path, to).md5();
    // The packed digest is taken from other bytes than the file's own, "packed a.txt v2" against
    // "a.txt v2", so the raw and the decoded signature of an entry can be told apart.
    header.packedMd5 = md5("packed " + content(path, to));
    // With `from` at 0 neither branch runs and the dictionary digest stays null: the file is
    // stored whole.
    if (from > 0)
        header.dictionaryMd5 = sig(path, from).md5();
    else if (from < 0)
        header.dictionaryMd5 = md5(QByteArray());
    header.packedSize = packedSize;
    // The two sizes differ, 7 packed against 21 unpacked for instance, so a comparison shows which
    // of them was used.
    header.size = 3 * packedSize;
    return header;
}

FileSignature raw(const OsmeroPack::Header& header)
{
    // Same path but the digest of the stored bytes, which names the delta as it lies in the pack,
    // before decoding.
    return FileSignature(header.path, header.packedMd5);
}

QString text(const QSet<FileSignatureSized>& set)
{
    // A set has no fixed iteration order, so the items are sorted before joining; equal sets give
    // equal strings, and a failed comparison prints paths, short digests and sizes.
    QStringList items;
    for (const FileSignatureSized& s : set)
        items << QStringLiteral("%1:%2:%3").arg(s.path(), QString::fromLatin1(s.md5().toHex().left(6))).arg(s.size());
    items.sort();
    return items.join(' ');
}

QString text(const QList<FileSignatureSized>& list)
{
    return text(QSet<FileSignatureSized>(list.begin(), list.end()));
}

OsmeroPack::Dictionary pack(const QList<OsmeroPack::Header>& headers)
{
    OsmeroPack::Dictionary dictionary;
    dictionary.uuid = QUuid::createUuid();
    dictionary.headers = headers;
    dictionary.label = "patch 1 -> 2";
    return dictionary;
}

} // namespace

// QTest columns carry these lists through QVariant, which needs the types declared at global scope
// before their first use in a test.
Q_DECLARE_METATYPE(QList<FileSignature>)
Q_DECLARE_METATYPE(QList<FileSignatureSized>)

class tst_RetrieveOsmeroPackContentOperationGenerator : public QObject
{
    Q_OBJECT

private slots:
    void offersWhatThePackHolds_data();
    void offersWhatThePackHolds();
    void queryRecordsNothing();
    void entriesAreFoundByDigestAmongMany();
    void deltaSwitchedToRawFetch_data();
    void deltaSwitchedToRawFetch();
    void diffFileForOutput();
};

void tst_RetrieveOsmeroPackContentOperationGenerator::offersWhatThePackHolds_data()
{
    QTest::addColumn<QList<OsmeroPack::Header>>("entries");
    QTest::addColumn<QList<FileSignature>>("requested");
    QTest::addColumn<QList<FileSignatureSized>>("needed");
    QTest::addColumn<QList<FileSignatureSized>>("offered");

    const OsmeroPack::Header plain = entry("a.txt", 0, 2, 11);
    const OsmeroPack::Header delta = entry("b.txt", 1, 2, 7);
    const OsmeroPack::Header noDictionary = entry("c.txt", -1, 2, 5);
    QTest::newRow("a whole file") << QList<OsmeroPack::Header>{plain} << QList<FileSignature>{sig("a.txt", 2)}
                                  << QList<FileSignatureSized>{}
                                  << QList<FileSignatureSized>{FileSignatureSized(sig("a.txt", 2), 11)};
    // The dictionary is version 1 of the same path, and the size expected with it is the delta's
    // packed size, 7, since the pack's header gives no size for the dictionary.
    QTest::newRow("a delta needs its dictionary")
        << QList<OsmeroPack::Header>{delta} << QList<FileSignature>{sig("b.txt", 2)}
        << QList<FileSignatureSized>{FileSignatureSized(sig("b.txt", 1), 7)}
        << QList<FileSignatureSized>{FileSignatureSized(sig("b.txt", 2), 7)};
    QTest::newRow("a dictionary digest of empty input is none")
        << QList<OsmeroPack::Header>{noDictionary} << QList<FileSignature>{sig("c.txt", 2)}
        << QList<FileSignatureSized>{} << QList<FileSignatureSized>{FileSignatureSized(sig("c.txt", 2), 5)};
    // The digest is in the pack, but under a.txt: path and digest must both match.
    QTest::newRow("same content at another path is not offered")
        << QList<OsmeroPack::Header>{plain} << QList<FileSignature>{FileSignature("elsewhere.txt", sig("a.txt", 2).md5())}
        << QList<FileSignatureSized>{} << QList<FileSignatureSized>{};
    // Version 1 of b.txt is the delta's dictionary, which the pack refers to but does not yield,
    // so asking for it finds nothing.
    QTest::newRow("another version is not offered")
        << QList<OsmeroPack::Header>{plain, delta} << QList<FileSignature>{sig("a.txt", 3), sig("b.txt", 1)}
        << QList<FileSignatureSized>{} << QList<FileSignatureSized>{};
}

// What the queue learns from a pack: each requested file it holds, sized
// with its packed bytes, and the dictionaries its deltas need; recorded
// requests make one operation.
void tst_RetrieveOsmeroPackContentOperationGenerator::offersWhatThePackHolds()
{
    QFETCH(QList<OsmeroPack::Header>, entries);
    QFETCH(QList<FileSignature>, requested);
    QFETCH(QList<FileSignatureSized>, needed);
    QFETCH(QList<FileSignatureSized>, offered);
    packfixture::UpdateFixture update;
    RetrieveOsmeroPackContentOperationGenerator generator(update.api(), pack(entries));
    QSet<FileSignatureSized> outputs;
    // The offered files come back through `outputs`, the needed dictionaries as the return value;
    // false as last argument makes the generator record the request.
    const QSet<FileSignatureSized> result =
        generator.updateRequestedOuputs(QSet<FileSignature>(requested.begin(), requested.end()), outputs, false);
    QCOMPARE(text(result), text(needed));
    QCOMPARE(text(outputs), text(offered));

    const QSharedPointer<UpdateOperation> operation = generator.createOperation();
    // A pack that offered nothing gives a null operation, not an empty one, so the counts below
    // are read only when there is one.
    QCOMPARE(operation.isNull(), offered.isEmpty());
    if (operation) {
        QCOMPARE(operation->type(), UpdateOperation::PackContent);
        QCOMPARE(operation->outputs().size(), offered.size());
        QCOMPARE(operation->inputs().size(), needed.size());
    }
    generator.reset();
    QVERIFY(generator.createOperation().isNull());
}

void tst_RetrieveOsmeroPackContentOperationGenerator::queryRecordsNothing()
{
    packfixture::UpdateFixture update;
    RetrieveOsmeroPackContentOperationGenerator generator(update.api(), pack({entry("b.txt", 1, 2)}));
    QSet<FileSignatureSized> outputs;
    // With true as last argument the answer is the same, one dictionary and one output, but
    // nothing is kept to build an operation from.
    const QSet<FileSignatureSized> result = generator.updateRequestedOuputs({sig("b.txt", 2)}, outputs, true);
    QCOMPARE(result.size(), 1);
    QCOMPARE(outputs.size(), 1);
    QVERIFY(generator.dictionaryInputs().isEmpty());
    QVERIFY(generator.requestedOutputs().isEmpty());
    QVERIFY(generator.createOperation().isNull());
}

// The lookup by digest finds every file of a large pack, whatever order the
// header file lists them in.
void tst_RetrieveOsmeroPackContentOperationGenerator::entriesAreFoundByDigestAmongMany()
{
    QList<OsmeroPack::Header> entries;
    QSet<FileSignature> requested;
    for (int i = 0; i < 500; ++i) {
        const QString path = QStringLiteral("data/%1.bin").arg(i);
        // The list runs by index while the digests follow no such order, so a lookup that took the
        // headers as already sorted by digest would miss files.
        entries << entry(path, 0, 2);
        requested << sig(path, 2);
    }
    packfixture::UpdateFixture update;
    RetrieveOsmeroPackContentOperationGenerator generator(update.api(), pack(entries));
    QSet<FileSignatureSized> outputs;
    generator.updateRequestedOuputs(requested, outputs, false);
    QCOMPARE(outputs.size(), 500);
    QCOMPARE(generator.requestedOutputs(), requested);
}

void tst_RetrieveOsmeroPackContentOperationGenerator::deltaSwitchedToRawFetch_data()
{
    QTest::addColumn<bool>("rawCached");
    QTest::newRow("raw delta not cached yet: fetched as stored") << false;
    QTest::newRow("raw delta already cached: nothing to fetch") << true;
}

// A delta the queue chains with others is fetched undecoded: no dictionary
// input, the raw signature as output, no extraction units, stored raw.
void tst_RetrieveOsmeroPackContentOperationGenerator::deltaSwitchedToRawFetch()
{
    QFETCH(bool, rawCached);
    const OsmeroPack::Header delta = entry("b.txt", 1, 2, 7);
    packfixture::UpdateFixture update;
    if (rawCached) {
        const QDir files(update.path("files"));
        // These are the bytes that entry() hashed for packedMd5, so the cached file really has the
        // raw signature. Its size is their true length, 15, not the 7 of the header.
        const QByteArray packed = "packed " + content("b.txt", 2);
        QVERIFY(writeFile(files.filePath("b.txt"), packed));
        update.cache().createLazyCache(files, {FileSignatureSized(raw(delta), quint64(packed.size()))});
    }
    RetrieveOsmeroPackContentOperationGenerator generator(update.api(), pack({delta}));
    QSet<FileSignatureSized> outputs;
    generator.updateRequestedOuputs({sig("b.txt", 2)}, outputs, false);
    QCOMPARE(generator.dictionaryInputs().size(), 1);
    // A signature that matches no entry must leave the recorded request, and its dictionary, as
    // they were.
    generator.downloadWithoutApplyingDiff(FileSignature("b.txt", md5("no such entry")));
    QCOMPARE(generator.dictionaryInputs().size(), 1);

    generator.downloadWithoutApplyingDiff(raw(delta));
    QVERIFY(generator.dictionaryInputs().isEmpty());
    const QSharedPointer<UpdateOperation> operation = generator.createOperation();
    // The raw delta was the only output wanted, so once the cache has it no operation is left to
    // create.
    if (rawCached) {
        QVERIFY(operation.isNull());
        return;
    }
    QVERIFY(operation);
    auto* retrieval = qobject_cast<RetrieveOsmeroPackContentOperation*>(operation.data());
    QVERIFY(retrieval);
    QVERIFY(retrieval->inputs().isEmpty());
    QCOMPARE(retrieval->outputs(), QSet<FileSignature>{raw(delta)});
    QCOMPARE(retrieval->rawSignatures(), QSet<FileSignature>{raw(delta)});
    // Only the 7 packed bytes count as work; the zero stands for the extraction that a raw fetch
    // does not do.
    QCOMPARE(retrieval->progress().totalUnits, unitSize(7, 0));
    QCOMPARE(retrieval->progress().totalSize, quint64(7));
}

void tst_RetrieveOsmeroPackContentOperationGenerator::diffFileForOutput()
{
    const OsmeroPack::Header delta = entry("b.txt", 1, 2);
    packfixture::UpdateFixture update;
    RetrieveOsmeroPackContentOperationGenerator generator(update.api(), pack({entry("a.txt", 0, 2), delta}));
    // The cast goes through the meta-object system and gives null unless the generator declares
    // the interface, hence the check before use.
    IUpdateOperationWithBinaryDiff* diffs = qobject_cast<IUpdateOperationWithBinaryDiff*>(&generator);
    QVERIFY(diffs);
    QCOMPARE(diffs->diffFileForOutput(sig("b.txt", 2)), delta);
    // The dictionary digest is compared separately, so the test does not depend on which fields
    // the equality of headers covers.
    QCOMPARE(diffs->diffFileForOutput(sig("b.txt", 2)).dictionaryMd5, delta.dictionaryMd5);
    // Version 5 is not in the pack: the result is a header with null fields, which callers can
    // tell by its null path.
    const OsmeroPack::Header none = diffs->diffFileForOutput(sig("b.txt", 5));
    QVERIFY(none.path.isNull() && none.dictionaryMd5.isNull());
}

QTEST_GUILESS_MAIN(tst_RetrieveOsmeroPackContentOperationGenerator)
#include "tst_RetrieveOsmeroPackContentOperationGenerator.moc"
