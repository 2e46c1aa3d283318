#include "FolderWalk.h"

#include <DescriptorLimit.h>
#include <TestFiles.h>

#include <QMap>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using bvo::Descriptor;
using bvo::FolderWalk;

namespace {

// A tree: `chain` folders one in the other, below the last `fanDepth`
// levels of `fan` folders each. Every folder holds `files` empty files with
// its folders among them, and two more whose bytes sort them first and last.
struct Shape
{
    int chain;
    int fan;
    int fanDepth;
    int files;
};

QByteArray fileName(int index)
{
    return QByteArray::number(index).rightJustified(3, '0').prepend('f');
}

QByteArray below(const QByteArray& path, const QByteArray& name)
{
    return path.isEmpty() ? name : path + '/' + name;
}

// Fills the folder `path` below `root`, `level` deep, as `shape` says, and
// adds what a walk meets in it: each entry's path in byte order, and "<"
// with a folder's path once all it holds was met.
bool fill(const QByteArray& root, const QByteArray& path, int level, const Shape& shape, QByteArrayList* expected)
{
    const int folders = level < shape.chain ? 1 : level < shape.chain + shape.fanDepth ? shape.fan : 0;
    QMap<QByteArray, bool> names{{"A", false}, {"\xe9t\xe9", false}}; // true for a folder
    for (int file = 0; file < shape.files; ++file)
        names.insert(fileName(file), false);
    for (int folder = 0; folder < folders; ++folder)
        names.insert(fileName((folder + 1) * shape.files / (folders + 1)) + 'd' + QByteArray::number(folder), true);
    for (auto name = names.cbegin(); name != names.cend(); ++name) {
        const QByteArray child = below(path, name.key());
        *expected << child;
        if (!name.value()) {
            if (!writeFileAt(root + '/' + child, QByteArray()))
                return false;
            continue;
        }
        if (::mkdir((root + '/' + child).constData(), 0755) != 0 || !fill(root, child, level + 1, shape, expected))
            return false;
        *expected << '<' + child;
    }
    return true;
}

// Enters every folder and notes what it meets as fill() says.
class Recorder : public FolderWalk::Visitor
{
public:
    FolderWalk::Step visit(const FolderWalk& walk, const FolderWalk::Entry& entry, Descriptor*) override
    {
        const QByteArray path = walk.relativePathOf(entry.name);
        seen << path;
        if (onVisit)
            onVisit(path);
        return S_ISDIR(entry.status.st_mode) ? FolderWalk::Enter : FolderWalk::Next;
    }
    bool left(const FolderWalk& walk, const FolderWalk::Entry& entry) override
    {
        seen << '<' + walk.relativePathOf(entry.name);
        return true;
    }
    bool unreadable(const FolderWalk&, const QByteArray& path, const QString& reason, int error) override
    {
        failures << QStringLiteral("%1: %2 (%3)").arg(QString::fromUtf8(path), reason).arg(error);
        return true;
    }

    QByteArrayList seen;
    QStringList failures;
    std::function<void(const QByteArray& path)> onVisit;
};

// The walk of the folder `top` by `recorder`, in few descriptors.
bool walk(const QByteArray& top, size_t budget, Recorder& recorder)
{
    const DescriptorLimit limit(64);
    Descriptor folder(::open(top.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return limit.isValid() && folder.isValid() && FolderWalk(recorder, budget).run(std::move(folder));
}

// Where a level's listing is kept below it, and where the walk drops it
// (four times the widest folder, the least it keeps, being less).
constexpr qulonglong Kept = FolderWalk::DefaultListingBudget;
constexpr qulonglong Dropped = 0;

} // namespace

Q_DECLARE_METATYPE(Shape)

// The walk of trees deeper than the levels kept open, by its listings kept
// or dropped and read again: each entry once, in byte order, a folder before
// what it holds, and the walk back out of each folder where it went in.
class tst_FolderWalk : public QObject
{
    Q_OBJECT

private slots:
    void walksEveryEntryInOrder_data()
    {
        QTest::addColumn<Shape>("shape");
        QTest::addColumn<qulonglong>("budget");
        QTest::newRow("a wide folder at the top") << Shape{0, 300, 1, 1} << Kept;
        QTest::newRow("a wide folder 20 levels down") << Shape{20, 300, 1, 1} << Kept;
        QTest::newRow("wide folders all the way down, listings dropped") << Shape{24, 1, 1, 60} << Dropped;
        QTest::newRow("folders of folders deep down, listings kept") << Shape{14, 3, 4, 20} << Kept;
        QTest::newRow("folders of folders deep down, listings dropped and read again")
            << Shape{14, 3, 4, 20} << Dropped;
    }

    void walksEveryEntryInOrder()
    {
        QFETCH(Shape, shape);
        QFETCH(qulonglong, budget);
        QTemporaryDir dir;
        const QByteArray top = QFile::encodeName(dir.path());
        const auto removeAll = qScopeGuard([&] { removeTreeAt(top); });
        QByteArrayList expected;
        QVERIFY(fill(top, QByteArray(), 0, shape, &expected));

        Recorder recorder;
        QVERIFY(walk(top, budget, recorder));
        QCOMPARE(recorder.failures, QStringList());
        QCOMPARE(recorder.seen, expected);
    }

    void changesMeanwhile_data()
    {
        QTest::addColumn<int>("depth"); // of the folder changed while the walk is below it
        QTest::addColumn<qulonglong>("budget");
        QTest::addColumn<bool>("seesAdded"); // the folder added after the walk's place
        QTest::newRow("1 level down, its listing kept") << 1 << Kept << false;
        QTest::newRow("20 levels down, its listing kept") << 20 << Kept << false;
        QTest::newRow("1 level down, its listing dropped and read again") << 1 << Dropped << true;
        QTest::newRow("20 levels down, its listing dropped and read again") << 20 << Dropped << true;
    }

    // As the walk enters the first of a folder's three folders, the last
    // goes with all it holds, one folder comes after the walk's place and
    // one before it. Nothing of the one removed is met, nor the one before;
    // the one after only where the folder is read again, in its place.
    void changesMeanwhile()
    {
        QFETCH(int, depth);
        QFETCH(qulonglong, budget);
        QFETCH(bool, seesAdded);
        QTemporaryDir dir;
        const QByteArray top = QFile::encodeName(dir.path());
        const auto removeAll = qScopeGuard([&] { removeTreeAt(top); });
        QByteArrayList expected;
        QVERIFY(fill(top, QByteArray(), 0, Shape{depth, 3, 4, 20}, &expected));
        // Each folder above holds one, "f010d0"; the folder changed, three.
        const QByteArray changed = nestedPath(depth, "f010d0");
        const QByteArray first = below(changed, "f005d0");
        const QByteArray removed = below(changed, "f015d2");
        const QByteArray before = below(changed, "f001x");
        const QByteArray after = below(changed, "f010x");
        const auto isRemoved = [&](QByteArray path) {
            if (path.startsWith('<'))
                path.remove(0, 1);
            return path == removed || path.startsWith(removed + '/');
        };
        QVERIFY(expected.contains(first) && expected.contains(removed));

        Recorder recorder;
        recorder.onVisit = [&](const QByteArray& path) {
            if (path != first)
                return;
            removeTreeAt(top + '/' + removed);
            QVERIFY(writeFileAt(top + '/' + before + "/g", "g") && writeFileAt(top + '/' + after + "/g", "g"));
        };
        QVERIFY(walk(top, budget, recorder));
        QCOMPARE(recorder.failures, QStringList());
        QVERIFY2(!recorder.seen.contains(before), "the walk went on from its place");
        const QByteArrayList added{after, after + "/g", '<' + after};
        const int at = recorder.seen.indexOf(after);
        QCOMPARE(at >= 0, seesAdded);
        if (seesAdded) {
            QCOMPARE(recorder.seen.mid(at, 3), added);
            QCOMPARE(recorder.seen.at(at - 1), '<' + below(changed, "f010d1"));
        }
        for (const QByteArray& path : added)
            recorder.seen.removeOne(path);
        expected.erase(std::remove_if(expected.begin(), expected.end(), isRemoved), expected.end());
        QCOMPARE(recorder.seen, expected);
    }

    void followsAFolderMovedAway_data()
    {
        QTest::addColumn<int>("moved"); // the level moved away as the walk enters level 30
        QTest::addColumn<qulonglong>("budget");
        QTest::newRow("the folder walked, listings kept") << 30 << Kept;
        QTest::newRow("the folder walked, listings dropped") << 30 << Dropped;
        QTest::newRow("the folder above it, listings kept") << 29 << Kept;
        QTest::newRow("the folder above it, listings dropped") << 29 << Dropped;
    }

    // A folder moved out of the tree is walked to its end where it went, and
    // the walk comes back to the level above it by its names and goes on.
    void followsAFolderMovedAway()
    {
        QFETCH(int, moved);
        QFETCH(qulonglong, budget);
        QTemporaryDir dir;
        const QByteArray top = QFile::encodeName(dir.path()) + "/top";
        const auto removeAll = qScopeGuard([&] {
            removeTreeAt(top);
            removeTreeAt(QFile::encodeName(dir.path()) + "/moved");
        });
        QVERIFY(::mkdir(top.constData(), 0755) == 0);
        QByteArrayList expected;
        QVERIFY(fill(top, QByteArray(), 0, Shape{40, 0, 0, 10}, &expected));
        const QByteArray level30 = nestedPath(30, "f005d0");
        const QByteArray movedPath = nestedPath(moved, "f005d0");

        Recorder recorder;
        recorder.onVisit = [&](const QByteArray& path) {
            if (path == level30 + "/A")
                QVERIFY(::rename((top + '/' + movedPath).constData(), (top + "/../moved").constData()) == 0);
        };
        QVERIFY(walk(top, budget, recorder));
        QCOMPARE(recorder.failures, QStringList());
        QCOMPARE(recorder.seen, expected);
    }
};

QTEST_GUILESS_MAIN(tst_FolderWalk)
#include "tst_FolderWalk.moc"
