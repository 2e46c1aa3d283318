#pragma once

#include "UpdateCenterPublisher.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QString>
#include <QStringList>

namespace bvo {
namespace osmero {

// The command line of osmero-publish: its options and help, and the checks
// that turn the arguments into the publisher's options, versions and
// scripts. Each read stops at the first argument it cannot use, with
// problem() saying which and why, in the order the user reads them.
class PublishCommandLine
{
public:
    PublishCommandLine();

    // False, with problem(), when the arguments cannot be parsed at all.
    bool parse(const QStringList& arguments);
    bool isHelpAsked() const;
    bool isVersionAsked() const;
    QString helpText() const;
    // Prints the version and exits the process, as QCommandLineParser does.
    void showVersion();

    // The publisher's options from the named options.
    bool readOptions(UpdateCenterPublisher::Options& options);
    // Hands the publisher every version directory, then every script; false
    // for a --final, --path-on-disk or --script that names no given version
    // or file, or an unknown phase.
    bool readVersions(const UpdateCenterPublisher::Options& options, UpdateCenterPublisher& publisher);
    bool readScripts(UpdateCenterPublisher& publisher);

    QString outputDirectory() const;
    QString problem() const;

private:
    bool readCenter(UpdateCenterPublisher::Options& options);
    bool readPacking(UpdateCenterPublisher::Options& options);
    bool readFinals(UpdateCenterPublisher::Options& options);
    bool readPathsOnDisk(UpdateCenterPublisher::Options& options);
    bool refuse(const QString& problem);

    QCommandLineParser m_parser;
    const QCommandLineOption m_project;
    const QCommandLineOption m_output;
    const QCommandLineOption m_url;
    const QCommandLineOption m_component;
    const QCommandLineOption m_treeFormat;
    const QCommandLineOption m_packSize;
    const QCommandLineOption m_packDecodedSize;
    const QCommandLineOption m_final;
    const QCommandLineOption m_script;
    const QCommandLineOption m_scriptCompression;
    const QCommandLineOption m_pathOnDisk;
    QString m_problem;
};

} // namespace osmero
} // namespace bvo
