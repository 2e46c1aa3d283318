#include "remote/serialization/NextVersionTreeFile.h"

#include <TestFiles.h>
#include <UpdateHostFixture.h>
#include <vornik/HashCrc32.h>
#include <vornik/Json.h>
#include <vornik/Snappy.h>

#include <QtTest>

#include <cerrno>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

// osmero-publish as a process: its usage errors, the output directories it
// refuses, the names it can not publish, and centers that hold several
// projects, served by nginx and installed from with osmero-update.
class tst_OsmeroPublish : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { QVERIFY2(m_fixture.start(), qPrintable(m_fixture.errorString())); }
    void init() { QVERIFY(m_fixture.beginCase()); }
    void cleanup() { m_fixture.endCase(); }

    void usage_data();
    void usage();
    void refusedOutput_data();
    void refusedOutput();
    void outputApartFromVersions_data();
    void outputApartFromVersions();
    void namesOfEveryVersion_data();
    void namesOfEveryVersion();
    void versionWithoutFile_data();
    void versionWithoutFile();
    void centerWithAnEmptyVersion();
    void secondProjectKeepsTheFirst();
    void emptyFolderIsNamedOnTheConsole();

private:
    struct Result
    {
        int exitCode = -1;
        QByteArray out;
        QByteArray err;
    };
    static Result publish(const QStringList& arguments);
    // Every entry below `path` (links not followed) with the bytes of files.
    static QMap<QString, QByteArray> tree(const QString& path);

    UpdateHostFixture m_fixture;
};

tst_OsmeroPublish::Result tst_OsmeroPublish::publish(const QStringList& arguments)
{
    QProcess process;
    // In a UTF-8 locale, as studios run it.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("LC_ALL", "C.UTF-8");
    process.setProcessEnvironment(environment);
    process.start(RemoteCenterFixture::publisherPath(), arguments);
    Result result;
    if (process.waitForFinished(60000) && process.exitStatus() == QProcess::NormalExit)
        result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

QMap<QString, QByteArray> tst_OsmeroPublish::tree(const QString& path)
{
    QMap<QString, QByteArray> entries;
    const QFileInfo top(path);
    if (!top.exists() && !top.isSymLink())
        return entries;
    entries.insert(".", top.isSymLink() ? "link " + top.symLinkTarget().toUtf8()
                        : top.isDir()   ? QByteArray("dir")
                                        : readFile(path));
    QDirIterator it(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString entry = it.next();
        const QFileInfo info = it.fileInfo();
        entries.insert(QDir(path).relativeFilePath(entry),
                       info.isSymLink() ? "link " + info.symLinkTarget().toUtf8()
                       : info.isDir()   ? QByteArray("dir")
                                        : readFile(entry));
    }
    return entries;
}

void tst_OsmeroPublish::usage_data()
{
    QTest::addColumn<QStringList>("arguments"); // %out: a missing output, %url: a served URL, %v1: a version
    QTest::addColumn<QString>("reason");
    const QStringList output{"--output", "%out"};
    const QStringList url{"--url", "%url"};
    QTest::newRow("no project") << output + url + QStringList{"%v1"} << "--project is missing";
    QTest::newRow("project with a slash") << QStringList{"--project", "a/b"} + output + url + QStringList{"%v1"}
                                          << "--project must be a plain name: \"a/b\"";
    QTest::newRow("no output") << QStringList{"--project", "game"} + url + QStringList{"%v1"} << "--output is missing";
    QTest::newRow("no URL") << QStringList{"--project", "game"} + output + QStringList{"%v1"} << "--url is missing";
    QTest::newRow("ftp URL") << QStringList{"--project", "game", "--url", "ftp://127.0.0.1/"} + output
                                    + QStringList{"%v1"}
                             << "--url must be an http or https URL with a host: \"ftp://127.0.0.1/\"";
    QTest::newRow("relative URL") << QStringList{"--project", "game", "--url", "center/"} + output + QStringList{"%v1"}
                                  << "--url must be an http or https URL with a host: \"center/\"";
    QTest::newRow("URL without host") << QStringList{"--project", "game", "--url", "http:///x"} + output
                                             + QStringList{"%v1"}
                                      << "--url must be an http or https URL with a host";
    QTest::newRow("no version") << QStringList{"--project", "game"} + output + url << "No version directory given";
    QTest::newRow("a version twice") << QStringList{"--project", "game"} + output + url + QStringList{"%v1", "1=%v1"}
                                     << "Version 1 is given twice: \"%v1\" and \"1=%v1\"";
    QTest::newRow("a directory without a version") << QStringList{"--project", "game"} + output + url
                                                           + QStringList{"/tmp/game"}
                                                   << "No version in \"/tmp/game\"";
    QTest::newRow("a version directory that does not exist")
        << QStringList{"--project", "game"} + output + url + QStringList{"%v1", "2=%v1-missing"}
        << "Version directory \"%v1-missing\" does not exist";
    QTest::newRow("a version directory that is a file")
        << QStringList{"--project", "game"} + output + url + QStringList{"%v1", "2=%v1/readme.txt"}
        << "Version directory \"%v1/readme.txt\" is not a directory";
    QTest::newRow("final not given") << QStringList{"--project", "game", "--final", "2"} + output + url
                                            + QStringList{"%v1"}
                                     << "--final 2 names a version that is not given";
    QTest::newRow("final not a version") << QStringList{"--project", "game", "--final", "x"} + output + url
                                                + QStringList{"%v1"}
                                         << "--final needs a version: \"x\"";
    QTest::newRow("pack size zero") << QStringList{"--project", "game", "--pack-size", "0"} + output + url
                                           + QStringList{"%v1"}
                                    << "--pack-size must be a positive number of bytes";
    QTest::newRow("pack decoded size not a number")
        << QStringList{"--project", "game", "--pack-decoded-size", "64M"} + output + url + QStringList{"%v1"}
        << "--pack-decoded-size must be a positive number of bytes";
    QTest::newRow("tree format 3.0") << QStringList{"--project", "game", "--tree-format", "3.0"} + output + url
                                            + QStringList{"%v1"}
                                     << "--tree-format must be 1.0 or 2.0";
    QTest::newRow("path on disk climbing out") << QStringList{"--project", "game", "--path-on-disk", "a=../../a"}
                                                       + output + url + QStringList{"%v1"}
                                               << "Not a --path-on-disk of the form path=path on disk: \"a=../../a\"";
    QTest::newRow("path on disk without one") << QStringList{"--project", "game", "--path-on-disk", "a"} + output
                                                     + url + QStringList{"%v1"}
                                              << "Not a --path-on-disk of the form path=path on disk: \"a\"";
    QTest::newRow("path on disk in tree format 1.0")
        << QStringList{"--project", "game", "--tree-format", "1.0", "--path-on-disk", "a=../a"} + output + url
               + QStringList{"%v1"}
        << "--path-on-disk needs --tree-format 2.0";
    QTest::newRow("path on disk of a file no version holds")
        << QStringList{"--project", "game", "--path-on-disk", "data/none.bin=../none.bin"} + output + url
               + QStringList{"%v1"}
        << "--path-on-disk names data/none.bin, which is a file of no version given";
    QTest::newRow("path on disk of a directory")
        << QStringList{"--project", "game", "--path-on-disk", "data=../data"} + output + url + QStringList{"%v1"}
        << "--path-on-disk names data, which is a file of no version given";
    QTest::newRow("script of an unknown phase")
        << QStringList{"--project", "game", "--script", "1:later=%v1/readme.txt"} + output + url + QStringList{"%v1"}
        << "Unknown script phase \"later\": give one of install, preupdate, postupdate, uninstall, check";
    QTest::newRow("script of a version not published")
        << QStringList{"--project", "game", "--script", "2:install=%v1/readme.txt"} + output + url
               + QStringList{"%v1"}
        << "A script is given for 2, which is not published";
    QTest::newRow("unknown option") << QStringList{"--projet", "game"} << "Unknown option 'projet'";
}

// A usage error: exit code 2 and a first line that names what is missing
// or wrong; nothing is written.
void tst_OsmeroPublish::usage()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, reason);
    const QString output = m_fixture.center().centerDir() + "/new";
    const QString v1 = m_fixture.gamePath("v1");
    auto fill = [&](QString text) {
        return text.replace("%out", output).replace("%url", m_fixture.centerUrl().toString()).replace("%v1", v1);
    };
    for (QString& argument : arguments)
        argument = fill(argument);
    const Result result = publish(arguments);
    QCOMPARE(result.exitCode, 2);
    const QString first = QString::fromUtf8(result.err).section('\n', 0, 0);
    QVERIFY2(first.startsWith(fill(reason)), qPrintable(first));
    QVERIFY2(result.err.contains("osmero-publish --help"), result.err.constData());
    QCOMPARE(result.out, QByteArray());
    QVERIFY(!QFileInfo::exists(output));
}

void tst_OsmeroPublish::refusedOutput_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("reason"); // %dir: the output
    const QString notOurs = ". Nothing was changed: give a missing or empty directory, or an update center that "
                            "osmero-publish wrote.";
    QTest::newRow("a directory of other files") << "foreign"
                                                << "%dir is not empty and holds no repositories.json of osmero-publish"
                                                       + notOurs;
    QTest::newRow("a hidden file") << "hidden"
                                   << "%dir is not empty and holds no repositories.json of osmero-publish" + notOurs;
    QTest::newRow("a file") << "file" << "%dir is a file, not a directory" + notOurs;
    QTest::newRow("a link to nothing") << "dangling" << "%dir is a link to nothing" + notOurs;
    QTest::newRow("a center with a folder of someone else")
        << "extra" << "%dir holds \"backup\", which is not part of an update center of osmero-publish" + notOurs;
    QTest::newRow("a center with a project of someone else")
        << "state" << "%dir holds \"projects/old\", which osmero-publish did not write" + notOurs;
    QTest::newRow("a center served at another URL")
        << "url" << "%dir serves other at http://127.0.0.1:1/center/: publish %project at that URL too, or into "
                    "another directory";
}

// An output that is not osmero-publish's own, or whose other projects live
// at another URL: exit code 2, the reason, and not one byte changed.
void tst_OsmeroPublish::refusedOutput()
{
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QTemporaryDir place;
    const QString dir = place.filePath("center");
    const QString url = m_fixture.centerUrl().toString();
    const QStringList project{"--project", m_fixture.projectName(), "--url", url, "--output", dir};
    if (kind == "foreign") {
        QVERIFY(writeFile(dir + "/notes.txt", "mine"));
        QVERIFY(writeFile(dir + "/saves/slot1", "mine too"));
    } else if (kind == "hidden") {
        QVERIFY(writeFile(dir + "/.config", "mine"));
    } else if (kind == "file") {
        QVERIFY(writeFile(dir, "mine"));
    } else if (kind == "dangling") {
        QVERIFY(QFile::link(place.filePath("gone"), dir));
    } else {
        QVERIFY(publish({"--project", "other", "--url", kind == "url" ? "http://127.0.0.1:1/center/" : url,
                         "--output", dir, m_fixture.gamePath("v1")})
                    .exitCode
                == 0);
        if (kind == "extra")
            QVERIFY(writeFile(dir + "/backup/old.zip", "mine"));
        else if (kind == "state")
            QVERIFY(writeFile(dir + "/projects/old/updates/state.ici", "format = \"2.3\"\n"));
    }
    const QMap<QString, QByteArray> before = tree(dir);
    const Result result = publish(project + QStringList{m_fixture.gamePath("v1")});
    QCOMPARE(result.exitCode, 2);
    const QString expected = "Refused: "
                             + QString(reason)
                                   .replace("%dir", QFileInfo(dir).absoluteFilePath())
                                   .replace("%project", m_fixture.projectName())
                             + "\n";
    QCOMPARE(QString::fromUtf8(result.err), expected);
    QCOMPARE(tree(dir), before);
    QCOMPARE(QDir(place.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList{"center"});
}

namespace {

// Makes the folders on the way to `path`, an absolute path given as the
// bytes of its names (which QDir would take as UTF-8).
bool makeNamedFolders(const QByteArray& path)
{
    for (int slash = path.indexOf('/', 1); slash > 0; slash = path.indexOf('/', slash + 1)) {
        if (::mkdir(path.left(slash).constData(), 0755) != 0 && errno != EEXIST)
            return false;
    }
    return true;
}

bool writeNamedFile(const QByteArray& path, const QByteArray& content)
{
    if (!makeNamedFolders(path))
        return false;
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool written = ::write(fd, content.constData(), size_t(content.size())) == content.size();
    return ::close(fd) == 0 && written;
}

// Removes everything below `path` by the bytes of its names, which
// QDir::removeRecursively does not see when they are not UTF-8.
bool removeNamedTree(const QByteArray& path)
{
    const auto remove = [](const char* entry, const struct stat*, int, struct FTW*) { return ::remove(entry); };
    return ::nftw(path.constData(), remove, 16, FTW_DEPTH | FTW_PHYS) == 0;
}

// Removes a folder written by the bytes of its names when the case ends,
// however it ends.
struct NamedTreeRemoval
{
    QByteArray path;
    ~NamedTreeRemoval() { removeNamedTree(path); }
};

} // namespace

void tst_OsmeroPublish::outputApartFromVersions_data()
{
    // In a folder %dir: o/v1 and o/v2 (versions), "link" to o/v1, the center
    // c of another run and "clink" to it.
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("versions");
    QTest::addColumn<QString>("reason"); // empty: published
    const QString outputIn = "--output %1 lies in the version folder %2, whose files would include the center. "
                             "Nothing was changed: give an --output outside every version folder.";
    const QString versionIn = "The version folder %1 lies in --output %2, which the publication replaces. Nothing "
                              "was changed: give version folders outside --output.";
    const QStringList versions{"o/v1", "o/v2"};
    QTest::newRow("the output in a version folder")
        << "o/v1/center" << versions << outputIn.arg("%dir/o/v1/center", "%dir/o/v1");
    QTest::newRow("the output a version folder") << "o/v2" << versions << outputIn.arg("%dir/o/v2", "%dir/o/v2");
    QTest::newRow("the output in a version folder through a link")
        << "link/center" << versions << outputIn.arg("%dir/o/v1/center", "%dir/o/v1");
    QTest::newRow("the output back in a version folder through \"..\"")
        << "o/v1/../v1/center" << versions << outputIn.arg("%dir/o/v1/center", "%dir/o/v1");
    QTest::newRow("a version folder in the output") << "o" << versions << versionIn.arg("%dir/o/v1", "%dir/o");
    QTest::newRow("a center's folder as a version") << "c" << QStringList{"1=c/projects"}
                                                    << versionIn.arg("%dir/c/projects", "%dir/c");
    QTest::newRow("a version folder in the output through a link")
        << "c" << QStringList{"1=clink/projects"} << versionIn.arg("%dir/c/projects", "%dir/c");
    QTest::newRow("beside a version folder, a name that begins as its own")
        << "o/v1-center" << versions << QString();
}

// An output and a version folder of which one lies in the other, whichever
// way the paths lead there: refused with one line before anything is
// written, on the first run as on later ones.
void tst_OsmeroPublish::outputApartFromVersions()
{
    QFETCH(QString, output);
    QFETCH(QStringList, versions);
    QFETCH(QString, reason);
    QTemporaryDir place;
    const QString dir = QFileInfo(place.path()).canonicalFilePath();
    const QStringList common{"--project", m_fixture.projectName(), "--url", m_fixture.centerUrl().toString()};
    QVERIFY(writeFile(dir + "/o/v1/readme.txt", "one\n") && writeFile(dir + "/o/v2/readme.txt", "two\n"));
    QVERIFY(QFile::link(dir + "/o/v1", dir + "/link") && QFile::link(dir + "/c", dir + "/clink"));
    QVERIFY(publish(common + QStringList{"--output", dir + "/c", dir + "/o/v1"}).exitCode == 0);
    const QMap<QString, QByteArray> before = tree(dir);

    // The paths as a studio types them, from the folder.
    const QString current = QDir::currentPath();
    QDir::setCurrent(dir);
    const Result result = publish(common + QStringList{"--output", output} + versions);
    QDir::setCurrent(current);
    if (reason.isEmpty()) {
        QVERIFY2(result.exitCode == 0, result.err.constData());
        return;
    }
    QCOMPARE(result.exitCode, 2);
    QCOMPARE(QString::fromUtf8(result.err), "Refused: " + QString(reason).replace("%dir", dir) + "\n");
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(tree(dir), before);
}

void tst_OsmeroPublish::namesOfEveryVersion_data()
{
    // Files below the folders v1 and v2, by the bytes of their names; one
    // ending in "@" is a symbolic link to readme.txt.
    QTest::addColumn<QByteArrayList>("files");
    QTest::addColumn<QStringList>("refused"); // %dir: the folder; empty: published and installed
    const QString line = "Name not allowed in a tree: %dir/";
    QTest::newRow("a file") << QByteArrayList{"v1/caf\xe9.txt"} << QStringList{line + "v1/caf\\xe9.txt"};
    QTest::newRow("a folder") << QByteArrayList{"v1/d\xff/x.txt"} << QStringList{line + "v1/d\\xff"};
    // Below a folder refused, only names refused are named; a cut sequence,
    // a surrogate and an overlong "/" are no UTF-8 either; a tab and a
    // backslash are refused as ever, shown so that they read back.
    QTest::newRow("several names at once")
        << QByteArrayList{"v1/caf\xe9.txt", "v1/d\xff/s\xfe.sav", "v1/d\xff/ok.txt", "v1/data/tab\there.txt",
                          "v2/x\xc3(.bin", "v2/data/\xed\xa0\x80", "v2/data/\xc0\xaf.bin", "v2/a\\b"}
        << QStringList{line + "v1/caf\\xe9.txt",
                       line + "v1/d\\xff",
                       line + "v1/d\\xff/s\\xfe.sav",
                       line + "v1/data/tab\\x09here.txt",
                       line + "v2/a\\\\b",
                       line + "v2/data/\\xc0\\xaf.bin",
                       line + "v2/data/\\xed\\xa0\\x80",
                       line + "v2/x\\xc3(.bin"};
    QTest::newRow("a link beside a name")
        << QByteArrayList{"v1/caf\xe9.txt", "v2/data/link@"}
        << QStringList{line + "v1/caf\\xe9.txt", "Symbolic links can not be published: %dir/v2/data/link"};
    // Read as text, a name that begins with a byte order mark loses it: it
    // would reach players as another name, or none.
    QTest::newRow("names that begin with a byte order mark")
        << QByteArrayList{"v1/\xef\xbb\xbfreadme.txt", "v2/data/\xef\xbb\xbf", "v2/\xef\xbb\xbfsaves/x.sav",
                          "v2/data/mid\xef\xbb\xbf" "dle.txt"}
        << QStringList{line + "v1/\\xef\\xbb\\xbfreadme.txt", line + "v2/\\xef\\xbb\\xbfsaves",
                       line + "v2/data/\\xef\\xbb\\xbf"};
    // An installed copy's own record would stand for every player's.
    QTest::newRow("an installed game's own folder at the top")
        << QByteArrayList{"v2/.osmero/project_tree", "v2/.osmero/caf\xe9", "v1/data/.osmero/notes.txt"}
        << QStringList{"An installed game's own folder can not be published: %dir/v2/.osmero"};
    QTest::newRow("a file named .osmero at the top")
        << QByteArrayList{"v1/.osmero"}
        << QStringList{"An installed game's own folder can not be published: %dir/v1/.osmero"};
    QTest::newRow("UTF-8 names") << QByteArrayList{"v1/caf\xc3\xa9.txt", "v1/dossier \xc3\xa9t\xc3\xa9/x.txt"}
                                 << QStringList();
    QTest::newRow("a byte order mark inside a name, .osmero below the top")
        << QByteArrayList{"v1/data/mid\xef\xbb\xbf.txt", "v1/data/.osmero/notes.txt"} << QStringList();
}

// A name the tree files can not carry is refused with every other of every
// version given, its bytes shown escaped; nothing is written. Names in UTF-8
// reach the player as they are.
void tst_OsmeroPublish::namesOfEveryVersion()
{
    QFETCH(QByteArrayList, files);
    QFETCH(QStringList, refused);
    QTemporaryDir place;
    const QString dir = QFileInfo(place.path()).canonicalFilePath();
    const QByteArray base = QFile::encodeName(dir);
    const NamedTreeRemoval v1{base + "/v1"};
    const NamedTreeRemoval v2{base + "/v2"};
    QMap<QString, QByteArray> expected;
    bool written = writeFile(dir + "/v1/readme.txt", "one\n") && writeFile(dir + "/v2/readme.txt", "two\n");
    for (const QByteArray& file : files) {
        const QByteArray path = base + '/' + file;
        written = written
                  && (file.endsWith('@') ? makeNamedFolders(path) && ::symlink("readme.txt", path.chopped(1)) == 0
                                         : writeNamedFile(path, file));
    }
    for (const QByteArray& file : files)
        expected.insert(QString::fromUtf8(file.mid(3)), file);
    expected.insert("readme.txt", "one\n"); // an install brings the first version
    QVERIFY(written);
    const QString output = refused.isEmpty() ? m_fixture.center().centerDir() : dir + "/center";
    const Result result = publish({"--project", m_fixture.projectName(), "--url", m_fixture.centerUrl().toString(),
                                   "--output", output, dir + "/v1", dir + "/v2"});

    if (refused.isEmpty()) {
        QVERIFY2(result.exitCode == 0, result.err.constData());
        const UpdateHostFixture::Run run = m_fixture.run();
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(installedFiles(m_fixture.installDir()), expected);
        return;
    }
    QCOMPARE(result.exitCode, 1);
    QCOMPARE(QString::fromUtf8(result.err), refused.join('\n').replace("%dir", dir) + "\n");
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList({"v1", "v2"}));
}

void tst_OsmeroPublish::versionWithoutFile_data()
{
    QTest::addColumn<QByteArrayList>("entries"); // below v2; a trailing "/" makes a folder
    QTest::addColumn<QStringList>("refused");    // %dir: the folder
    const QString line = "A version without a file can not be published: %dir/v2";
    QTest::newRow("nothing") << QByteArrayList{} << QStringList{line};
    QTest::newRow("only folders") << QByteArrayList{"data/", "saves/slot/"} << QStringList{line};
    QTest::newRow("only a link") << QByteArrayList{"link@"}
                                 << QStringList{line, "Symbolic links can not be published: %dir/v2/link"};
    QTest::newRow("only a name refused")
        << QByteArrayList{"caf\xe9.txt"} << QStringList{line, "Name not allowed in a tree: %dir/v2/caf\\xe9.txt"};
}

// A version that carries no file would take players' files away and leave
// them at no version: it is refused, naming it, and nothing is written.
void tst_OsmeroPublish::versionWithoutFile()
{
    QFETCH(QByteArrayList, entries);
    QFETCH(QStringList, refused);
    QTemporaryDir place;
    const QString dir = QFileInfo(place.path()).canonicalFilePath();
    const QByteArray v2 = QFile::encodeName(dir) + "/v2/";
    const NamedTreeRemoval removal{v2};
    QVERIFY(writeFile(dir + "/v1/readme.txt", "one\n") && QDir().mkpath(dir + "/v2"));
    for (const QByteArray& entry : entries) {
        const bool made = entry.endsWith('/')   ? makeNamedFolders(v2 + entry)
                          : entry.endsWith('@') ? ::symlink("../v1/readme.txt", (v2 + entry).chopped(1)) == 0
                                                : writeNamedFile(v2 + entry, "x");
        QVERIFY(made);
    }
    const Result result = publish({"--project", m_fixture.projectName(), "--url", m_fixture.centerUrl().toString(),
                                   "--output", dir + "/center", dir + "/v1", dir + "/v2"});
    QCOMPARE(result.exitCode, 1);
    refused.sort();
    QCOMPARE(QString::fromUtf8(result.err), refused.join('\n').replace("%dir", dir) + "\n");
    QCOMPARE(result.out, QByteArray());
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
             QStringList({"v1", "v2"}));
}

namespace {

// Turns the published version `version` of the center's project into one
// that carries no file, as publishers before this one wrote it: its tree
// holds the root alone, and the update list says so.
bool emptyVersion(const QString& center, const QString& project, const QString& version)
{
    using namespace bvo::osmero;
    const QString updates = center + "/projects/" + project + "/updates/";
    auto* root = new NextVersionNode(NextVersionNode::Directory);
    root->setTargetOs(2);
    bool ok = false;
    const QByteArray tree = bv_serialize_nextversiontree(NextVersionTree(root), bvo::VersionNumber("2.0"), &ok);
    QVariantMap mesh = bvo::bv_json_to_variant(readFile(updates + "mesh.json")).toMap();
    QVariantList versions = mesh.value("versions").toList();
    bool found = false;
    for (QVariant& entry : versions) {
        QVariantMap map = entry.toMap();
        if (map.value("number").toString() != version)
            continue;
        map.insert("tree", QVariantMap{{"crc", bvo::HashCrc32::toHexaString(bvo::HashCrc32::crc(tree))},
                                       {"size", tree.size()}});
        entry = map;
        found = true;
    }
    mesh.insert("versions", versions);
    const QByteArray json = bvo::bv_variant_to_json(mesh);
    QByteArray compressed;
    return ok && found && snappy::compress(json, compressed) && writeFile(updates + "trees/" + version + ".tree", tree)
           && writeFile(updates + "mesh.json", json) && writeFile(updates + "mesh", compressed);
}

} // namespace

// A center that already holds a version without a file (published before
// the publisher refused one) takes players through it: that version is
// known once reached, and the next run goes on to the later ones.
void tst_OsmeroPublish::centerWithAnEmptyVersion()
{
    QTemporaryDir place;
    // Version 2 holds one file that version 3 does not, so that its patch
    // to version 3 carries every file whole; its tree is then emptied.
    QVERIFY(writeFile(place.filePath("v2/placeholder.txt"), "gone\n"));
    const QString center = m_fixture.center().centerDir();
    const auto publishUpTo = [&](int last) {
        QStringList versions{m_fixture.gamePath("v1"), place.filePath("v2"), m_fixture.gamePath("v3")};
        const Result result = publish(QStringList{"--project", m_fixture.projectName(), "--url",
                                                  m_fixture.centerUrl().toString(), "--output", center, "--final",
                                                  QString::number(last)}
                                      + versions.mid(0, last));
        return result.exitCode == 0 && (last < 2 || emptyVersion(center, m_fixture.projectName(), "2"));
    };
    QVERIFY(publishUpTo(1));
    UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.differences("v1"), QString());

    QVERIFY(publishUpTo(2));
    run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    const int files = m_fixture.snapshot(m_fixture.gamePath("v1")).size();
    QCOMPARE(UpdateHostFixture::lastLine(run.out), QString("Version 2: 0 added, 0 modified, %1 removed").arg(files));
    QCOMPARE(m_fixture.snapshot(), (QMap<QString, QByteArray>()));
    for (int again = 0; again < 2; ++again) {
        run = m_fixture.run();
        QVERIFY2(run.exitCode == 0, run.err.constData());
        QCOMPARE(UpdateHostFixture::lastLine(run.out), QString("Up to date: version 2"));
    }

    QVERIFY(publishUpTo(3));
    run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QVERIFY2(UpdateHostFixture::lastLine(run.out).startsWith("Version 3: "), run.out.constData());
    QCOMPARE(m_fixture.differences("v3"), QString());
    run = m_fixture.run();
    QCOMPARE(UpdateHostFixture::lastLine(run.out), QString("Up to date: version 3"));
}

// A second project published into a center leaves the first in place, and
// so does publishing the first again: each installs from the one center.
void tst_OsmeroPublish::secondProjectKeepsTheFirst()
{
    const QString first = m_fixture.projectName();
    const QString second = first + "b";
    QVERIFY2(m_fixture.publish(1), qPrintable(m_fixture.center().errorString()));
    m_fixture.center().setProjectName(second);
    const QString dir = m_fixture.center().centerDir();
    const QString url = m_fixture.centerUrl().toString();
    const Result published = publish({"--project", second, "--output", dir, "--url", url, "--final", "2",
                                      m_fixture.gamePath("v1"), m_fixture.gamePath("v2")});
    QCOMPARE(published.exitCode, 0);
    QCOMPARE(published.err, QByteArray());
    const QRegularExpression summary(
        QString("^Published %1: versions 1, 2, final 2, in %2 served at %3 \\(\\d+(\\.\\d+)? MB\\)\n$")
            .arg(second, QRegularExpression::escape(dir), QRegularExpression::escape(url)));
    QVERIFY2(summary.match(QString::fromUtf8(published.out)).hasMatch(), published.out.constData());

    // The first project again, to version 3.
    m_fixture.center().setProjectName(first);
    QVERIFY2(m_fixture.publish(3), qPrintable(m_fixture.center().errorString()));

    UpdateHostFixture::Run run = m_fixture.run();
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.differences("v3"), QString());
    m_fixture.center().setProjectName(second);
    QTemporaryDir other;
    run = m_fixture.run({}, false, other.filePath("game"));
    QDir(m_fixture.projectCacheDir()).removeRecursively();
    m_fixture.center().setProjectName(first);
    QVERIFY2(run.exitCode == 0, run.err.constData());
    QCOMPARE(m_fixture.differences("v2", other.filePath("game")), QString());
}

// What players will not get is said on the console, before the summary.
void tst_OsmeroPublish::emptyFolderIsNamedOnTheConsole()
{
    QTemporaryDir version;
    QVERIFY(writeFile(version.filePath("v1/readme.txt"), "one\n"));
    QVERIFY(QDir().mkpath(version.filePath("v1/saves")));
    const Result result = publish({"--project", m_fixture.projectName(), "--output", m_fixture.center().centerDir(),
                                   "--url", m_fixture.centerUrl().toString(), version.filePath("v1")});
    QCOMPARE(result.exitCode, 0);
    const QStringList lines = QString::fromUtf8(result.out).split('\n', Qt::SkipEmptyParts);
    QCOMPARE(lines.size(), 2);
    QCOMPARE(lines.first(), QString("Version 1: the empty folder saves is not carried to players: versions carry files"));
    QVERIFY2(lines.last().startsWith("Published "), result.out.constData());
}

QTEST_GUILESS_MAIN(tst_OsmeroPublish)
#include "tst_OsmeroPublish.moc"
