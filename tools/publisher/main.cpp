/*
 * Runs one publication from the command line: the arguments become options, a publisher is loaded
 * with versions and scripts, and the center is checked before it is written. Each step needs the
 * one before it, so the first failure prints its reason to stderr and ends the run with a nonzero
 * code.
 */
#include "PublishCommandLine.h"
#include "UpdateCenterDirectory.h"
#include "UpdateCenterPublisher.h"

#include <QCoreApplication>
#include <QTextStream>

using bvo::osmero::PublishCommandLine;
using bvo::osmero::UpdateCenterDirectory;
using bvo::osmero::UpdateCenterPublisher;

namespace {

// Failed comes only from publish(); a refused center counts as BadUsage, like a bad argument.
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

    PublishCommandLine commandLine;
    if (!commandLine.parse(app.arguments()))
        return usage(commandLine.problem());
    if (commandLine.isHelpAsked()) {
        QTextStream(stdout) << commandLine.helpText();
        return Done;
    }
    if (commandLine.isVersionAsked()) {
        commandLine.showVersion();
        return Done;
    }

    UpdateCenterPublisher::Options options;
    if (!commandLine.readOptions(options))
        return usage(commandLine.problem());
    UpdateCenterPublisher publisher(options);
    // Versions go first, since addScript() rejects a version not yet added.
    if (!commandLine.readVersions(options, publisher) || !commandLine.readScripts(publisher))
        return usage(commandLine.problem());

    UpdateCenterDirectory center(commandLine.outputDirectory());
    // publish() relies on both checks having passed for this same center object.
    if (!center.isApartFrom(publisher.versionDirectories()) || !center.inspect(options.project, options.url)) {
        QTextStream(stderr) << "Refused: " << center.reason() << "\n";
        return BadUsage;
    }
    if (!publisher.publish(center)) {
        QTextStream(stderr) << publisher.errorString() << "\n";
        return Failed;
    }
    QTextStream out(stdout);
    // Notices reach stdout only after a successful publication.
    for (const QString& notice : publisher.notices())
        out << notice << "\n";
    out << publisher.summary(center) << "\n";
    return Done;
}
