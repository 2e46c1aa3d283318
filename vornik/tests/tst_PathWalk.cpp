/*
 * Builds one tree of files, folders and links owned by root or by the player, runs walks over it,
 * and compares where each stopped, the reason it gives and the links it recorded. initTestCase
 * makes the tree and the cases reach it through path() and m_bytes, so a change there can alter
 * what several rows expect. A table drives the walks that only look. Two separate cases cover
 * walks that make folders and the descriptor a walk hands over, adding names of their own below
 * the same base.
 */
#include <TestFiles.h>

#include <vornik/PathWalk.h>

#include <QtTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using bvo::LinkRule;
using bvo::PathWalk;

// Lets QtTest store these enums in table columns, which hold their values as QVariant.
Q_DECLARE_METATYPE(PathWalk::LastName)
Q_DECLARE_METATYPE(PathWalk::Making)
Q_DECLARE_METATYPE(PathWalk::Stop)

// One walk of a path, link by link from "/" or from a folder, each link
// followed or refused by the walk's rule: where it stops, why, and the
// owner of every link on the way. Links of another user need root: without
// it, the test is skipped.
class tst_PathWalk : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void walk_data();
    void walk();
    void madeFolders();
    void theFolderReachedStaysTheOne();

private:
    // Works in bytes, not QString, because some names in the tree are not valid UTF-8 and would
    // change when decoded.
    QByteArray path(const QByteArray& below) const { return m_bytes + '/' + below; }

    QTemporaryDir m_base;
    // Canonical path of m_base, set by initTestCase. A link in the temporary folder's own path
    // would otherwise show up in the recorded links and make stoppedAt() differ from the path
    // expected.
    QByteArray m_bytes;
};

namespace {

// The uid that plays the other user, the player. chown takes the bare number, so no account with
// it has to exist.
constexpr uid_t Nobody = 65534;

// What a table row holds, as an int, in place of a LinkRule; ruleOf turns it into the real one.
enum Rule { AsSystem, None, Trusted, Any };

LinkRule ruleOf(int rule)
{
    switch (rule) {
    case None:
        return LinkRule::none();
    case Trusted:
        return LinkRule::trusted();
    case Any:
        return LinkRule::any();
    default:
        return LinkRule::asSystem();
    }
}

// Makes a link at `at` and gives it to `owner`. lchown changes the link itself, where chown would
// follow it and change the owner of its target, leaving the link root's.
bool symlinkOf(const QByteArray& target, const QByteArray& at, uid_t owner = 0)
{
    return ::symlink(target.constData(), at.constData()) == 0 && ::lchown(at.constData(), owner, owner) == 0;
}

// The mode given to mkdir is cut by the umask, so chmod sets it afterwards exactly, the sticky bit
// included.
bool folder(const QByteArray& at, mode_t mode)
{
    return ::mkdir(at.constData(), 0700) == 0 && ::chmod(at.constData(), mode) == 0;
}

// The links the walk met, "name:owner" each after a blank: its record.
QByteArray linksOf(const PathWalk& walk)
{
    QByteArray links;
    for (const PathWalk::Step& step : walk.steps()) {
        // A step's status describes the entry itself, not what a link points to, which is why
        // links can be told apart here and their own owners read.
        if (S_ISLNK(step.status.st_mode))
            links += ' ' + step.path.mid(step.path.lastIndexOf('/') + 1) + ':'
                     + QByteArray::number(step.status.st_uid);
    }
    return links.trimmed();
}

} // namespace

// d/ with the file f; root's links l -> d, abs -> {}/d, self -> self, a
// chain c0 -> c1 -> ... -> c40 -> d; the player's nl -> {}/d; a sticky
// folder anyone may write holding the player's link and root's; two
// folders whose names differ in bytes that are not UTF-8 and in their text.
void tst_PathWalk::initTestCase()
{
    // A skip in initTestCase skips the whole class, so no case runs without the tree.
    if (::geteuid() != 0)
        QSKIP("links of another user need root");
    m_bytes = QFile::encodeName(QFileInfo(m_base.path()).canonicalFilePath());
    QVERIFY(::chmod(m_bytes.constData(), 0755) == 0);
    // writeFileAt is relied on to make the folder d as well: nothing else here creates it, and the
    // links below point to it.
    QVERIFY(writeFileAt(path("d/f"), "f"));
    QVERIFY(symlinkOf("d", path("l")) && symlinkOf(path("d"), path("abs")) && symlinkOf("self", path("self")));
    QVERIFY(symlinkOf(path("d"), path("nl"), Nobody));
    // Makes c0 to c39, each pointing to the next, and the line after the loop ends the chain at d.
    // A walk that starts at c1 thus follows 40 links, and one that starts at c0 follows 41.
    for (int i = 0; i < 40; ++i)
        QVERIFY(symlinkOf("c" + QByteArray::number(i + 1), path("c" + QByteArray::number(i))));
    QVERIFY(symlinkOf("d", path("c40")));
    QVERIFY(folder(path("sticky"), 01777));
    // Absolute targets, since a relative "d" would be looked up inside sticky, where there is
    // none.
    QVERIFY(symlinkOf(path("d"), path("sticky/nl"), Nobody) && symlinkOf(path("d"), path("sticky/rl")));
    // \xe9 alone, and the text that decoding it gives, encoded again.
    QVERIFY(writeFileAt(path("caf\xe9/mark-latin"), "") && writeFileAt(path("caf\xef\xbf\xbd/mark-text"), ""));
    QVERIFY(symlinkOf("caf\xe9", path("latin")));
    // Below d, for walks that start there: links that stay inside and one
    // that leads out.
    QVERIFY(writeFileAt(path("d/e/g"), "g") && symlinkOf("../f", path("d/e/up")));
    // up leaves d and comes back in, while out and outabs land on abs, beside d. That abs itself
    // points to d does not help them: the walks from d are expected to stop at the first target
    // outside.
    QVERIFY(symlinkOf("../d/f", path("d/up")) && symlinkOf(path("d/f"), path("d/absolute"))
            && symlinkOf("../abs", path("d/out")) && symlinkOf(path("abs"), path("d/outabs")));
}

void tst_PathWalk::walk_data()
{
    QTest::addColumn<QByteArray>("start"); // below the test's folder; empty: "/"
    QTest::addColumn<QByteArray>("path");  // below the test's folder, or below `start`
    QTest::addColumn<int>("rule");
    QTest::addColumn<PathWalk::LastName>("last");
    QTest::addColumn<PathWalk::Stop>("stop");
    QTest::addColumn<QByteArray>("at");    // stoppedAt(), below the test's folder
    QTest::addColumn<QString>("reason");   // {} the test's folder
    QTest::addColumn<QByteArray>("links"); // the record's links, "name:owner"

    // With FollowLast a link at the last name is followed like one on the way; KeepLast, used
    // further down, makes the link itself the entry reached.
    const PathWalk::LastName follow = PathWalk::FollowLast;
    const QString missing = QStringLiteral("{}/d/x: No such file or directory");
    QTest::newRow("a file") << QByteArray() << QByteArray("d/f") << int(Trusted) << follow << PathWalk::Reached
                            << QByteArray("d/f") << "" << QByteArray();
    // The walk stops at the first name that is missing, so the place and the reason name d/x and
    // not d/x/y.
    QTest::newRow("a missing name") << QByteArray() << QByteArray("d/x/y") << int(Trusted) << follow
                                    << PathWalk::Missing << QByteArray("d/x") << missing << QByteArray();
    QTest::newRow("a name below a file") << QByteArray() << QByteArray("d/f/x") << int(Trusted) << follow
                                         << PathWalk::NotAFolder << QByteArray("d/f")
                                         << "{}/d/f: Not a directory" << QByteArray();
    QTest::newRow("root's relative link") << QByteArray() << QByteArray("l/f") << int(Trusted) << follow
                                          << PathWalk::Reached << QByteArray("d/f") << "" << QByteArray("l:0");
    QTest::newRow("root's absolute link") << QByteArray() << QByteArray("abs/f") << int(Trusted) << follow
                                          << PathWalk::Reached << QByteArray("d/f") << "" << QByteArray("abs:0");
    QTest::newRow("a link at the last name, followed") << QByteArray() << QByteArray("l") << int(Trusted) << follow
                                                       << PathWalk::Reached << QByteArray("d") << ""
                                                       << QByteArray("l:0");
    // Reached even under a rule that refuses links: a kept last link is not followed, so the rule
    // has nothing to refuse. It is recorded all the same.
    QTest::newRow("a link at the last name, kept") << QByteArray() << QByteArray("l") << int(None)
                                                   << PathWalk::KeepLast << PathWalk::Reached << QByteArray("l")
                                                   << "" << QByteArray("l:0");
    // A refused link is still in the record, as the last one the walk met.
    QTest::newRow("no link at all") << QByteArray() << QByteArray("l/f") << int(None) << follow << PathWalk::Refused
                                    << QByteArray("l") << "{}/l is a symbolic link" << QByteArray("l:0");
    QTest::newRow("the player's link, refused by root's and own")
        << QByteArray() << QByteArray("nl/f") << int(Trusted) << follow << PathWalk::Refused << QByteArray("nl")
        << "{}/nl is a symbolic link of another user's (uid 65534)" << QByteArray("nl:65534");
    // The same path as in the row above; only the rule differs. The record still shows uid 65534,
    // so a caller can see whose link led there.
    QTest::newRow("the player's link, followed as the system does, its owner recorded")
        << QByteArray() << QByteArray("nl/f") << int(AsSystem) << follow << PathWalk::Reached << QByteArray("d/f")
        << "" << QByteArray("nl:65534");
    // Linux's own restriction on links in sticky folders anyone may write: a link is followed only
    // when it belongs to the user walking or to the folder's owner. Both are root here, so the
    // player's link is refused, while root's in the next row passes.
    QTest::newRow("the player's link in a folder anyone may write")
        << QByteArray() << QByteArray("sticky/nl/f") << int(AsSystem) << follow << PathWalk::Refused
        << QByteArray("sticky/nl")
        << "{}/sticky/nl is a symbolic link of another user's (uid 65534) in a folder anyone may write"
        << QByteArray("nl:65534");
    QTest::newRow("the folder owner's link there") << QByteArray() << QByteArray("sticky/rl/f") << int(AsSystem)
                                                    << follow << PathWalk::Reached << QByteArray("d/f") << ""
                                                    << QByteArray("rl:0");
    // The link that exceeds the limit of 40 is recorded before the walk gives up, hence 41
    // entries. repeated() joins them without a blank, as "self:0self:0", and replace() puts the
    // blanks in.
    QTest::newRow("a link to itself") << QByteArray() << QByteArray("self/x") << int(AsSystem) << follow
                                      << PathWalk::TooManyLinks << QByteArray("self")
                                      << "too many symbolic links on the way to \"{}/self/x\""
                                      << QByteArray("self:0").repeated(41).replace("0self", "0 self");
    // Becomes " c1:0 c2:0 ... c40:0". The blank in front is needed where the 41-link row puts
    // "c0:0" before it, and is trimmed where the text stands alone.
    QByteArray forty;
    for (int i = 1; i <= 40; ++i)
        forty += " c" + QByteArray::number(i) + ":0";
    QTest::newRow("40 links") << QByteArray() << QByteArray("c1/f") << int(Trusted) << follow << PathWalk::Reached
                              << QByteArray("d/f") << "" << forty.trimmed();
    // c0 to c40 are 41 links, one too many, so the walk stops at c40 although that one points
    // straight to d.
    QTest::newRow("41 links") << QByteArray() << QByteArray("c0/f") << int(Trusted) << follow
                              << PathWalk::TooManyLinks << QByteArray("c40")
                              << "too many symbolic links on the way to \"{}/c0/f\"" << "c0:0" + forty;
    // The target must be used as the bytes the link holds. Decoded and encoded again, \xe9 would
    // become \xef\xbf\xbd, the other folder, which holds mark-text instead.
    QTest::newRow("a target that is not UTF-8 names its own entry")
        << QByteArray() << QByteArray("latin/mark-latin") << int(Trusted) << follow << PathWalk::Reached
        << QByteArray("caf\xe9/mark-latin") << "" << QByteArray("latin:0");
    // The reason is text, so the byte that cannot be decoded is written out as \xe9, while
    // stoppedAt() keeps the raw byte.
    QTest::newRow("nor the entry its text would name")
        << QByteArray() << QByteArray("latin/mark-text") << int(Trusted) << follow << PathWalk::Missing
        << QByteArray("caf\xe9/mark-text") << "{}/caf\\xe9/mark-text: No such file or directory"
        << QByteArray("latin:0");
    QTest::newRow("from a folder, a link that stays inside")
        << QByteArray("d") << QByteArray("e/up") << int(Any) << follow << PathWalk::Reached << QByteArray("d/f")
        << "" << QByteArray("up:0");
    // A target may pass above the starting folder as long as it ends inside: "../d/f" seen from d
    // is d/f again.
    QTest::newRow("from a folder, a relative link back in through the folder above it")
        << QByteArray("d") << QByteArray("up") << int(Any) << follow << PathWalk::Reached << QByteArray("d/f")
        << "" << QByteArray("up:0");
    QTest::newRow("from a folder, an absolute link that stays inside")
        << QByteArray("d") << QByteArray("absolute") << int(Any) << follow << PathWalk::Reached
        << QByteArray("d/f") << "" << QByteArray("absolute:0");
    // The walk stops at the link, not at its target, and the reason gives the resolved target:
    // "../abs" seen from d is {}/abs.
    QTest::newRow("from a folder, a relative link that leads out")
        << QByteArray("d") << QByteArray("out/f") << int(Any) << follow << PathWalk::Outside << QByteArray("d/out")
        << "the symbolic link \"{}/d/out\" leads outside \"{}/d\" (to \"{}/abs\")" << QByteArray("out:0");
    QTest::newRow("from a folder, an absolute link that leads out")
        << QByteArray("d") << QByteArray("outabs/f") << int(Any) << follow << PathWalk::Outside
        << QByteArray("d/outabs") << "the symbolic link \"{}/d/outabs\" leads outside \"{}/d\" (to \"{}/abs\")"
        << QByteArray("outabs:0");
    QTest::newRow("from a folder, an absolute link that leads out, whatever the rule")
        << QByteArray("d") << QByteArray("outabs/f") << int(AsSystem) << follow << PathWalk::Outside
        << QByteArray("d/outabs") << "the symbolic link \"{}/d/outabs\" leads outside \"{}/d\" (to \"{}/abs\")"
        << QByteArray("outabs:0");
    // A trailing / asks for a folder, so a path that would be reached without it fails on a file.
    QTest::newRow("a trailing / on a file") << QByteArray() << QByteArray("d/f/") << int(Trusted) << follow
                                            << PathWalk::NotAFolder << QByteArray("d/f")
                                            << "{}/d/f: Not a directory" << QByteArray();
    // The trailing / outweighs KeepLast: the link is followed, and the walk then stops at d/f, the
    // file it leads to, not at the link.
    QTest::newRow("a trailing / on a link to a file, kept") << QByteArray("d") << QByteArray("absolute/")
                                                             << int(Any) << PathWalk::KeepLast
                                                             << PathWalk::NotAFolder << QByteArray("d/f")
                                                             << "{}/d/f: Not a directory"
                                                             << QByteArray("absolute:0");
    QTest::newRow("a trailing / on a link, kept, takes it as a link to follow")
        << QByteArray() << QByteArray("l/") << int(None) << PathWalk::KeepLast << PathWalk::Refused
        << QByteArray("l") << "{}/l is a symbolic link" << QByteArray("l:0");
    QTest::newRow("a trailing / on a link to a folder, kept") << QByteArray() << QByteArray("l/") << int(Trusted)
                                              << PathWalk::KeepLast << PathWalk::Reached << QByteArray("d") << ""
                                              << QByteArray("l:0");
    // Here the .. stands in the path itself. The link d/up holds the same text, "../d/f", and may
    // be followed, but a path given by the caller may not climb above the start, even to come
    // back.
    QTest::newRow("from a folder, .. above it") << QByteArray("d") << QByteArray("../d/f") << int(Any) << follow
                                               << PathWalk::Outside << QByteArray("d")
                                               << "{}/d: .. leads above {}/d" << QByteArray();
}

void tst_PathWalk::walk()
{
    QFETCH(QByteArray, start);
    QFETCH(QByteArray, path);
    QFETCH(int, rule);
    QFETCH(PathWalk::LastName, last);
    QFETCH(PathWalk::Stop, stop);
    QFETCH(QByteArray, at);
    QFETCH(QString, reason);
    QFETCH(QByteArray, links);
    // Without a start it holds -1 and is not used. O_PATH is enough, as the descriptor only marks
    // the place to walk from, and it stays open until the walk below is done.
    bvo::Descriptor from(start.isEmpty() ? -1 : ::open(this->path(start).constData(), O_PATH | O_DIRECTORY));
    const PathWalk walk = start.isEmpty()
                              ? PathWalk(this->path(path), ruleOf(rule), last)
                              : PathWalk(from.get(), this->path(start), path, ruleOf(rule), last);
    // Compared first because QCOMPARE leaves the method on a mismatch: a failing row then shows
    // the walk's own explanation.
    QCOMPARE(walk.reason(), reason.replace("{}", QFile::decodeName(m_bytes)));
    QCOMPARE(int(walk.stop()), int(stop));
    // this-> is needed: the fetched column `path` hides the member function of that name.
    QCOMPARE(walk.stoppedAt(), this->path(at));
    QCOMPARE(linksOf(walk), links);
}

// The folders missing on the way are made one by one, each recorded as
// made, with the owner of the folder above where the walk says so.
void tst_PathWalk::madeFolders()
{
    QVERIFY(folder(path("players"), 0755) && ::chown(path("players").constData(), Nobody, Nobody) == 0);
    // Made by root and not handed over, so kept is root's although the folder above it is the
    // player's. That tells inheriting from the nearest folder apart from inheriting from one
    // higher up.
    QVERIFY(folder(path("players/kept"), 0755));
    PathWalk walk(path("players/kept/a/b"), LinkRule::trusted(), PathWalk::FolderLast,
                  PathWalk::MakeInheritingOwners);
    QCOMPARE(walk.reason(), QString());
    QByteArray record;
    // Only the last three steps matter, kept, a and b; those before them depend on where the
    // temporary folder lies.
    for (const PathWalk::Step& step : walk.steps().mid(walk.steps().size() - 3))
        record += step.path.mid(m_bytes.size()) + (step.made ? " made " : " found ")
                  + QByteArray::number(step.status.st_uid) + "; ";
    QCOMPARE(record, QByteArray("/players/kept found 0; /players/kept/a made 0; /players/kept/a/b made 0; "));
    // new takes the player's uid from players, and c takes it from new, which the walk has just
    // made.
    PathWalk player(path("players/new/c"), LinkRule::trusted(), PathWalk::FolderLast,
                    PathWalk::MakeInheritingOwners);
    QVERIFY2(player.reached(), qPrintable(player.reason()));
    QCOMPARE(player.steps().last().status.st_uid, Nobody);
    struct stat made;
    // Asks the system through the descriptor, so the owner is checked on the folder itself and not
    // only in the walk's record.
    QVERIFY(::fstat(player.takeEntry().get(), &made) == 0);
    QCOMPARE(made.st_uid, Nobody);
}

// What a walk reached is the entry it opened: a folder renamed after the
// walk, and a link of the player's put at its name, change nothing of what
// the descriptor holds.
void tst_PathWalk::theFolderReachedStaysTheOne()
{
    QVERIFY(writeFileAt(path("game/readme"), "the game's\n"));
    PathWalk walk(path("game"), LinkRule::asSystem(), PathWalk::FolderLast);
    QVERIFY2(walk.reached(), qPrintable(walk.reason()));
    const bvo::Descriptor game = walk.takeEntry();
    QVERIFY(::rename(path("game").constData(), path("game-moved").constData()) == 0);
    // From here the name game leads to d, which holds f but no readme, so the two lookups below
    // can tell the folders apart.
    QVERIFY(symlinkOf(path("d"), path("game"), Nobody));
    struct stat readme;
    // Looked up relative to the descriptor, which stays with the renamed folder. Had the name been
    // resolved again, readme would be missing and f found.
    QVERIFY(::fstatat(game.get(), "readme", &readme, AT_SYMLINK_NOFOLLOW) == 0);
    QCOMPARE(::fstatat(game.get(), "f", &readme, AT_SYMLINK_NOFOLLOW), -1);
}

QTEST_GUILESS_MAIN(tst_PathWalk)
#include "tst_PathWalk.moc"
