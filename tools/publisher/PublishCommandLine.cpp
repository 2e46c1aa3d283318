/*
 * Turns the command line into options and input for an UpdateCenterPublisher. parse() comes first,
 * then the questions about help and version, then readOptions(), which fills the options that
 * readVersions() checks against the version directories; readScripts() adds the scripts. Each of
 * these steps returns false at the first problem and keeps its text for problem(). A failed step
 * may leave the options or the publisher partly filled, so neither should be used after it.
 */
#include "PublishCommandLine.h"

#include <bvo/osmero/ProjectNode.h>

#include <QFileInfo>
#include <QRegularExpression>

namespace bvo {
namespace osmero {

namespace {

const char* const description =
    "Writes a complete update center for one project from directories that each hold one\n"
    "version of the game.\n"
    "\n"
    "Every version is given as a directory named v<version> (v1, v1.1, v2) or as\n"
    "<version>=<directory>. The update center written to --output holds:\n"
    "  repositories.json                          one Http repository at --url\n"
    "  projects/<project>/updates/state.ici       the final versions (--final, default every\n"
    "                                             version), action \"install\", and the\n"
    "                                             mandatory component\n"
    "  projects/<project>/updates/mesh            the update list, snappy-compressed\n"
    "  projects/<project>/updates/mesh.json       the same list, plain JSON\n"
    "  projects/<project>/updates/trees/<v>.tree  the tree of each version (every node for Linux)\n"
    "  projects/<project>/updates/patches/<a>_<b>.zip\n"
    "                                             the pack header files (.ozph) of each patch\n"
    "  <project>/patch_ressources/ozpc/<uuid>.ozpc the packs' data files\n"
    "  projects/<project>/updates/scripts/<v>/<phase>\n"
    "                                             the scripts given with --script, listed\n"
    "                                             in the update list with their CRC-32\n"
    "Patches go from 0 (nothing installed) to every version, and from each version to the\n"
    "next.\n"
    "\n"
    "--output is a missing or empty directory, or an update center osmero-publish wrote:\n"
    "the project's folders and repositories.json are replaced, other projects stay (they\n"
    "must be served at the same --url). Anything else is refused, and so is an --output\n"
    "that lies in a version folder or holds one. The project is built beside --output and\n"
    "moved in only once complete.\n"
    "\n"
    "Example:\n"
    "  osmero-publish --project game --output /srv/center --url http://127.0.0.1:8080/ \\\n"
    "      game/v1 game/v2";

} // namespace

// The defaults given here are what value() returns for an absent option, so the reading methods
// need no fallbacks for component, tree format and pack sizes. Options without a default give an
// empty string or list.
PublishCommandLine::PublishCommandLine()
    : m_project(QStringLiteral("project"), QStringLiteral("Name of the project."), QStringLiteral("name"))
    , m_output(QStringLiteral("output"), QStringLiteral("Directory of the update center."),
               QStringLiteral("directory"))
    , m_url(QStringLiteral("url"), QStringLiteral("URL at which --output is served."), QStringLiteral("url"))
    , m_component(QStringLiteral("component"), QStringLiteral("Component of every file (default: main)."),
                  QStringLiteral("name"), QStringLiteral("main"))
    , m_treeFormat(QStringLiteral("tree-format"),
                   QStringLiteral("Format of the tree files, 1.0 or 2.0 (default: 2.0)."), QStringLiteral("version"),
                   QStringLiteral("2.0"))
    , m_packSize(QStringLiteral("pack-size"),
                 QStringLiteral("Bytes after which a pack is closed (default: 64 MiB)."), QStringLiteral("bytes"),
                 QString::number(64 * 1024 * 1024))
    , m_packDecodedSize(
          QStringLiteral("pack-decoded-size"),
          QStringLiteral("Bytes of decoded entries after which a pack is closed, so that deltas which rebuild "
                         "much from few bytes spread over packs decoded side by side (default: 64 MiB)."),
          QStringLiteral("bytes"), QString::number(64 * 1024 * 1024))
    , m_final(QStringLiteral("final"),
              QStringLiteral("A version the state file offers; repeatable (default: every one)."),
              QStringLiteral("version"))
    , m_script(QStringLiteral("script"),
               QStringLiteral("Script of one phase (install, preupdate, postupdate, uninstall, check) of a version; "
                              "repeatable."),
               QStringLiteral("version:phase=file"))
    , m_scriptCompression(QStringLiteral("script-compression"),
                          QStringLiteral("Compression of the published scripts: snappy."), QStringLiteral("method"))
    , m_pathOnDisk(
          QStringLiteral("path-on-disk"),
          QStringLiteral("Where Linux installs the file at a tree path, relative to the game directory (\"../\" for "
                         "beside it); needs --tree-format 2.0; repeatable."),
          QStringLiteral("path=path on disk"))
{
    m_parser.setApplicationDescription(QString::fromUtf8(description));
    m_parser.addHelpOption();
    m_parser.addVersionOption();
    // The parser stores copies; the members are kept because the reading methods look values up
    // through them.
    m_parser.addOptions({m_project, m_output, m_url, m_component, m_treeFormat, m_packSize, m_packDecodedSize,
                         m_final, m_script, m_scriptCompression, m_pathOnDisk});
    m_parser.addPositionalArgument(QStringLiteral("versions"),
                                   QStringLiteral("Version directories: v<version> or <version>=<directory>."),
                                   QStringLiteral("version..."));
}

// QCommandLineParser::parse() only reports an error, where process() would print it and end the
// program. It also leaves --help and --version to the caller, who has to ask for them.
bool PublishCommandLine::parse(const QStringList& arguments)
{
    if (!m_parser.parse(arguments))
        return refuse(m_parser.errorText());
    return true;
}

bool PublishCommandLine::isHelpAsked() const
{
    return m_parser.isSet(QStringLiteral("help"));
}

bool PublishCommandLine::isVersionAsked() const
{
    return m_parser.isSet(QStringLiteral("version"));
}

QString PublishCommandLine::helpText() const
{
    return m_parser.helpText();
}

// QCommandLineParser::showVersion() prints the version and exits the program, so this call does
// not return. helpText() in contrast only hands the text over.
void PublishCommandLine::showVersion()
{
    m_parser.showVersion();
}

// The order matters in one place: readPathsOnDisk() compares with options.treeFormat, which
// readPacking() sets.
bool PublishCommandLine::readOptions(UpdateCenterPublisher::Options& options)
{
    if (!readCenter(options) || !readPacking(options) || !readFinals(options))
        return false;
    options.scriptCompression = m_parser.value(m_scriptCompression).toLatin1();
    if (!readPathsOnDisk(options))
        return false;
    // Only the presence of directories is checked here; readVersions() looks at each of them.
    if (m_parser.positionalArguments().isEmpty())
        return refuse(QStringLiteral("No version directory given"));
    return true;
}

bool PublishCommandLine::readCenter(UpdateCenterPublisher::Options& options)
{
    options.project = m_parser.value(m_project);
    if (options.project.isEmpty())
        return refuse(QStringLiteral("--project is missing"));
    // The name becomes a folder name in the center, under "projects" and directly below --output,
    // which is why a path is not accepted.
    if (!ProjectNode::isValidName(options.project, false))
        return refuse(QStringLiteral("--project must be a plain name: \"%1\"").arg(options.project));
    if (m_parser.value(m_output).isEmpty())
        return refuse(QStringLiteral("--output is missing"));
    // isSet() tells a missing option from an empty one: "--url=" passes here and is left to the
    // check of the URL itself.
    if (!m_parser.isSet(m_url))
        return refuse(QStringLiteral("--url is missing"));
    // Strict mode makes a malformed URL invalid, where the default mode would try to repair it.
    // The message quotes the argument, since an invalid QUrl has no useful text of its own.
    options.url = QUrl(m_parser.value(m_url), QUrl::StrictMode);
    if (!UpdateCenterPublisher::isServableUrl(options.url))
        return refuse(
            QStringLiteral("--url must be an http or https URL with a host: \"%1\"").arg(m_parser.value(m_url)));
    return true;
}

bool PublishCommandLine::readPacking(UpdateCenterPublisher::Options& options)
{
    options.component = m_parser.value(m_component).toUtf8();
    options.treeFormat = VersionNumber(m_parser.value(m_treeFormat));
    if (options.treeFormat != VersionNumber("1.0") && options.treeFormat != VersionNumber("2.0"))
        return refuse(QStringLiteral("--tree-format must be 1.0 or 2.0"));
    bool ok = false;
    // toULongLong() clears ok for text such as "64M" or an empty value. "0" converts without
    // error, so it needs the second test.
    options.maxPackSize = m_parser.value(m_packSize).toULongLong(&ok);
    if (!ok || options.maxPackSize == 0)
        return refuse(QStringLiteral("--pack-size must be a positive number of bytes"));
    options.maxPackDecodedSize = m_parser.value(m_packDecodedSize).toULongLong(&ok);
    if (!ok || options.maxPackDecodedSize == 0)
        return refuse(QStringLiteral("--pack-decoded-size must be a positive number of bytes"));
    return true;
}

// Without --final the list stays empty. Whether a listed version is among the given ones can only
// be told in readVersions().
bool PublishCommandLine::readFinals(UpdateCenterPublisher::Options& options)
{
    for (const QString& value : m_parser.values(m_final)) {
        const VersionNumber number(value);
        if (!number.isValid())
            return refuse(QStringLiteral("--final needs a version: \"%1\"").arg(value));
        options.finals << number;
    }
    return true;
}

bool PublishCommandLine::readPathsOnDisk(UpdateCenterPublisher::Options& options)
{
    for (const QString& value : m_parser.values(m_pathOnDisk)) {
        // The first equals sign divides the value: "a=b=c" maps the tree path "a" to "b=c".
        // Without any, onDisk is empty and the value is refused.
        const QString path = value.section(QLatin1Char('='), 0, 0);
        const QString onDisk = value.section(QLatin1Char('='), 1);
        if (!ProjectNode::isConfinedPath(path) || !ProjectNode::isConfinedPath(onDisk) || path.isEmpty()
            || onDisk.isEmpty())
            return refuse(QStringLiteral("Not a --path-on-disk of the form path=path on disk: \"%1\"").arg(value));
        options.pathsOnDisk.insert(path, onDisk);
    }
    // Checked after the loop, so a malformed value is reported before an unsuitable tree format.
    if (!options.pathsOnDisk.isEmpty() && options.treeFormat != VersionNumber("2.0"))
        return refuse(QStringLiteral("--path-on-disk needs --tree-format 2.0"));
    return true;
}

// Works out a version and a directory for each positional argument, checks them and passes them to
// the publisher one by one. options must already hold the finals from readOptions(). The publisher
// receives versions as they are accepted, so after a refusal it may hold some of them.
bool PublishCommandLine::readVersions(const UpdateCenterPublisher::Options& options,
                                      UpdateCenterPublisher& publisher)
{
    // Anchored at both ends: "v1.1" gives "1.1", while "v1-old" or "1.1" gives nothing.
    static const QRegularExpression named(QStringLiteral("^v(\\d+(\\.\\d+)*)$"));
    QMap<VersionNumber, QString> given; // version -> its argument
    for (const QString& argument : m_parser.positionalArguments()) {
        QString version;
        QString directory = argument;
        const int equal = argument.indexOf(QLatin1Char('='));
        // The first equals sign decides, so "2=/a=b" means version 2 in "/a=b". With the sign at
        // the very start there is no version before it, and the argument is treated as a plain
        // directory.
        if (equal > 0) {
            version = argument.left(equal);
            directory = argument.mid(equal + 1);
        } else {
            // Only the last part of the path is matched, so "game/v1.1" is version 1.1. Without a
            // match captured() is empty, which the validity check below turns into a refusal.
            version = named.match(QFileInfo(argument).fileName()).captured(1);
        }
        const VersionNumber number(version);
        if (!number.isValid())
            return refuse(
                QStringLiteral("No version in \"%1\": give v<version> or <version>=<directory>").arg(argument));
        // The arg() call with three strings replaces all markers in one pass, so a "%2" inside a
        // directory name is not taken for a marker.
        if (given.contains(number))
            return refuse(QStringLiteral("Version %1 is given twice: \"%2\" and \"%3\"")
                              .arg(number.toString(), given.value(number), argument));
        const QFileInfo info(directory);
        // QFileInfo follows symbolic links: a link to a directory is accepted, and a dangling one
        // counts as not existing.
        if (!info.exists())
            return refuse(QStringLiteral("Version directory \"%1\" does not exist").arg(directory));
        if (!info.isDir())
            return refuse(QStringLiteral("Version directory \"%1\" is not a directory").arg(directory));
        given.insert(number, argument);
        publisher.addVersion(number, directory);
    }
    // Has to wait until all arguments are read, because given is complete only then.
    for (const VersionNumber& number : options.finals) {
        if (!given.contains(number))
            return refuse(QStringLiteral("--final %1 names a version that is not given").arg(number.toString()));
    }
    // Asked last, when the publisher has received every version.
    if (!publisher.checkPathsOnDisk())
        return refuse(publisher.errorString());
    return true;
}

bool PublishCommandLine::readScripts(UpdateCenterPublisher& publisher)
{
    // The phase cannot contain an equals sign, so the first one after it starts the file name:
    // "2:install=/a=b:c" gives version 2, phase "install" and file "/a=b:c".
    static const QRegularExpression scriptArgument(QStringLiteral("^([^:]+):([a-z]+)=(.+)$"));
    for (const QString& argument : m_parser.values(m_script)) {
        const QRegularExpressionMatch match = scriptArgument.match(argument);
        const VersionNumber number(match.captured(1));
        if (!match.hasMatch() || !number.isValid())
            return refuse(QStringLiteral("Not a script of the form version:phase=file: \"%1\"").arg(argument));
        // The pattern only demands lower-case letters for the phase; the publisher may still
        // refuse the script, and its own message is then passed on.
        if (!publisher.addScript(number, match.captured(2), match.captured(3)))
            return refuse(publisher.errorString());
    }
    return true;
}

QString PublishCommandLine::outputDirectory() const
{
    return m_parser.value(m_output);
}

// Meaningful after a method returned false; a later success does not clear it.
QString PublishCommandLine::problem() const
{
    return m_problem;
}

// Returning false lets every check store its message and leave in a single return statement.
bool PublishCommandLine::refuse(const QString& problem)
{
    m_problem = problem;
    return false;
}

} // namespace osmero
} // namespace bvo
