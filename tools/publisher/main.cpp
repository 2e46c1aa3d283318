#include "UpdateCenterDirectory.h"
#include "UpdateCenterPublisher.h"

#include <bvo/osmero/ProjectNode.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

using bvo::osmero::UpdateCenterDirectory;
using bvo::osmero::UpdateCenterPublisher;

namespace {

enum ExitCode { Done = 0, Failed = 1, BadUsage = 2 };

int usage(const QString& problem)
{
    QTextStream(stderr) << problem << "\nRun \"osmero-publish --help\" for the options.\n";
    return BadUsage;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("osmero-publish"));
    QCoreApplication::setApplicationVersion(QStringLiteral(OSMERO_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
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
        "must be served at the same --url). Anything else is refused. The project is built\n"
        "beside --output and moved in only once complete.\n"
        "\n"
        "Example:\n"
        "  osmero-publish --project game --output /srv/center --url http://127.0.0.1:8080/ \\\n"
        "      game/v1 game/v2"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption project(QStringLiteral("project"), QStringLiteral("Name of the project."),
                                     QStringLiteral("name"));
    const QCommandLineOption output(QStringLiteral("output"), QStringLiteral("Directory of the update center."),
                                    QStringLiteral("directory"));
    const QCommandLineOption url(QStringLiteral("url"), QStringLiteral("URL at which --output is served."),
                                 QStringLiteral("url"));
    const QCommandLineOption component(QStringLiteral("component"),
                                       QStringLiteral("Component of every file (default: main)."),
                                       QStringLiteral("name"), QStringLiteral("main"));
    const QCommandLineOption treeFormat(QStringLiteral("tree-format"),
                                        QStringLiteral("Format of the tree files, 1.0 or 2.0 (default: 2.0)."),
                                        QStringLiteral("version"), QStringLiteral("2.0"));
    const QCommandLineOption packSize(QStringLiteral("pack-size"),
                                      QStringLiteral("Bytes after which a pack is closed (default: 64 MiB)."),
                                      QStringLiteral("bytes"), QString::number(64 * 1024 * 1024));
    const QCommandLineOption packDecodedSize(
        QStringLiteral("pack-decoded-size"),
        QStringLiteral("Bytes of decoded entries after which a pack is closed, so that deltas which rebuild "
                       "much from few bytes spread over packs decoded side by side (default: 64 MiB)."),
        QStringLiteral("bytes"), QString::number(64 * 1024 * 1024));
    const QCommandLineOption final(QStringLiteral("final"),
                                   QStringLiteral("A version the state file offers; repeatable (default: every one)."),
                                   QStringLiteral("version"));
    const QCommandLineOption script(
        QStringLiteral("script"),
        QStringLiteral("Script of one phase (install, preupdate, postupdate, uninstall, check) of a version; "
                       "repeatable."),
        QStringLiteral("version:phase=file"));
    const QCommandLineOption scriptCompression(QStringLiteral("script-compression"),
                                               QStringLiteral("Compression of the published scripts: snappy."),
                                               QStringLiteral("method"));
    const QCommandLineOption pathOnDisk(
        QStringLiteral("path-on-disk"),
        QStringLiteral("Where Linux installs the file at a tree path, relative to the game directory (\"../\" for "
                       "beside it); needs --tree-format 2.0; repeatable."),
        QStringLiteral("path=path on disk"));
    parser.addOptions(
        {project, output, url, component, treeFormat, packSize, packDecodedSize, final, script, scriptCompression,
         pathOnDisk});
    parser.addPositionalArgument(QStringLiteral("versions"),
                                 QStringLiteral("Version directories: v<version> or <version>=<directory>."),
                                 QStringLiteral("version..."));
    if (!parser.parse(app.arguments()))
        return usage(parser.errorText());
    if (parser.isSet(QStringLiteral("help"))) {
        QTextStream(stdout) << parser.helpText();
        return Done;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        parser.showVersion();
        return Done;
    }

    UpdateCenterPublisher::Options options;
    options.project = parser.value(project);
    if (options.project.isEmpty())
        return usage(QStringLiteral("--project is missing"));
    if (!bvo::osmero::ProjectNode::isValidName(options.project, false))
        return usage(QStringLiteral("--project must be a plain name: \"%1\"").arg(options.project));
    if (parser.value(output).isEmpty())
        return usage(QStringLiteral("--output is missing"));
    if (!parser.isSet(url))
        return usage(QStringLiteral("--url is missing"));
    options.url = QUrl(parser.value(url), QUrl::StrictMode);
    if (!UpdateCenterPublisher::isServableUrl(options.url))
        return usage(QStringLiteral("--url must be an http or https URL with a host: \"%1\"").arg(parser.value(url)));
    options.component = parser.value(component).toUtf8();
    options.treeFormat = bvo::VersionNumber(parser.value(treeFormat));
    if (options.treeFormat != bvo::VersionNumber("1.0") && options.treeFormat != bvo::VersionNumber("2.0"))
        return usage(QStringLiteral("--tree-format must be 1.0 or 2.0"));
    bool ok = false;
    options.maxPackSize = parser.value(packSize).toULongLong(&ok);
    if (!ok || options.maxPackSize == 0)
        return usage(QStringLiteral("--pack-size must be a positive number of bytes"));
    options.maxPackDecodedSize = parser.value(packDecodedSize).toULongLong(&ok);
    if (!ok || options.maxPackDecodedSize == 0)
        return usage(QStringLiteral("--pack-decoded-size must be a positive number of bytes"));
    for (const QString& value : parser.values(final)) {
        const bvo::VersionNumber number(value);
        if (!number.isValid())
            return usage(QStringLiteral("--final needs a version: \"%1\"").arg(value));
        options.finals << number;
    }
    options.scriptCompression = parser.value(scriptCompression).toLatin1();
    for (const QString& value : parser.values(pathOnDisk)) {
        const QString path = value.section(QLatin1Char('='), 0, 0);
        const QString onDisk = value.section(QLatin1Char('='), 1);
        if (!bvo::osmero::ProjectNode::isConfinedPath(path) || !bvo::osmero::ProjectNode::isConfinedPath(onDisk)
            || path.isEmpty() || onDisk.isEmpty())
            return usage(QStringLiteral("Not a --path-on-disk of the form path=path on disk: \"%1\"").arg(value));
        options.pathsOnDisk.insert(path, onDisk);
    }
    if (!options.pathsOnDisk.isEmpty() && options.treeFormat != bvo::VersionNumber("2.0"))
        return usage(QStringLiteral("--path-on-disk needs --tree-format 2.0"));
    if (parser.positionalArguments().isEmpty())
        return usage(QStringLiteral("No version directory given"));

    UpdateCenterPublisher publisher(options);
    static const QRegularExpression named(QStringLiteral("^v(\\d+(\\.\\d+)*)$"));
    QMap<bvo::VersionNumber, QString> given; // version -> its argument
    for (const QString& argument : parser.positionalArguments()) {
        QString version;
        QString directory = argument;
        const int equal = argument.indexOf(QLatin1Char('='));
        if (equal > 0) {
            version = argument.left(equal);
            directory = argument.mid(equal + 1);
        } else {
            version = named.match(QFileInfo(argument).fileName()).captured(1);
        }
        const bvo::VersionNumber number(version);
        if (!number.isValid())
            return usage(
                QStringLiteral("No version in \"%1\": give v<version> or <version>=<directory>").arg(argument));
        if (given.contains(number))
            return usage(QStringLiteral("Version %1 is given twice: \"%2\" and \"%3\"")
                             .arg(number.toString(), given.value(number), argument));
        const QFileInfo info(directory);
        if (!info.exists())
            return usage(QStringLiteral("Version directory \"%1\" does not exist").arg(directory));
        if (!info.isDir())
            return usage(QStringLiteral("Version directory \"%1\" is not a directory").arg(directory));
        given.insert(number, argument);
        publisher.addVersion(number, directory);
    }
    for (const bvo::VersionNumber& number : options.finals) {
        if (!given.contains(number))
            return usage(QStringLiteral("--final %1 names a version that is not given").arg(number.toString()));
    }
    static const QRegularExpression scriptArgument(QStringLiteral("^([^:]+):([a-z]+)=(.+)$"));
    for (const QString& argument : parser.values(script)) {
        const QRegularExpressionMatch match = scriptArgument.match(argument);
        const bvo::VersionNumber number(match.captured(1));
        if (!match.hasMatch() || !number.isValid())
            return usage(QStringLiteral("Not a script of the form version:phase=file: \"%1\"").arg(argument));
        publisher.addScript(number, match.captured(2), match.captured(3));
    }

    UpdateCenterDirectory center(parser.value(output));
    if (!center.inspect(options.project, options.url)) {
        QTextStream(stderr) << "Refused: " << center.reason() << "\n";
        return BadUsage;
    }
    if (!publisher.publish(center)) {
        QTextStream(stderr) << publisher.errorString() << "\n";
        return Failed;
    }
    QTextStream(stdout) << publisher.summary(center) << "\n";
    return Done;
}
