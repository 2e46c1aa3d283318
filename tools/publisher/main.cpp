#include "UpdateCenterPublisher.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTextStream>

using bvo::osmero::UpdateCenterPublisher;

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("osmero-publish"));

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
        "Patches go from 0 (nothing installed) to every version, and from each version to the\n"
        "next. The center is built beside --output and replaces it only once complete.\n"
        "\n"
        "Example:\n"
        "  osmero-publish --project game --output /srv/center --url http://127.0.0.1:8080/ \\\n"
        "      game/v1 game/v2"));
    parser.addHelpOption();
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
    const QCommandLineOption final(QStringLiteral("final"),
                                   QStringLiteral("A version the state file offers; repeatable (default: every one)."),
                                   QStringLiteral("version"));
    parser.addOptions({project, output, url, component, treeFormat, packSize, final});
    parser.addPositionalArgument(QStringLiteral("versions"),
                                 QStringLiteral("Version directories: v<version> or <version>=<directory>."),
                                 QStringLiteral("version..."));
    parser.process(app);

    QTextStream err(stderr);
    UpdateCenterPublisher::Options options;
    options.project = parser.value(project);
    options.output = parser.value(output);
    options.url = QUrl(parser.value(url), QUrl::StrictMode);
    options.component = parser.value(component).toUtf8();
    options.treeFormat = bvo::VersionNumber(parser.value(treeFormat));
    for (const QString& value : parser.values(final)) {
        const bvo::VersionNumber number(value);
        if (!number.isValid()) {
            err << "Invalid --final version " << value << "\n";
            return 2;
        }
        options.finals << number;
    }
    bool ok = false;
    options.maxPackSize = parser.value(packSize).toULongLong(&ok);
    if (!ok || options.maxPackSize == 0 || options.project.isEmpty() || options.output.isEmpty()
        || !options.url.isValid() || parser.positionalArguments().isEmpty()
        || (options.treeFormat != bvo::VersionNumber("1.0") && options.treeFormat != bvo::VersionNumber("2.0"))) {
        err << parser.helpText();
        return 2;
    }

    UpdateCenterPublisher publisher(options);
    static const QRegularExpression named(QStringLiteral("^v(\\d+(\\.\\d+)*)$"));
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
        if (!number.isValid()) {
            err << "No version in " << argument << "\n";
            return 2;
        }
        publisher.addVersion(number, directory);
    }
    if (!publisher.publish()) {
        err << publisher.errorString() << "\n";
        return 1;
    }
    return 0;
}
