#pragma once

#include <QString>

namespace bvo {
namespace updater {

// What osmero-updater is asked to do by its arguments, read before any
// application object exists. Arguments it does not know are left to the
// framework, whose restart adds its own.
class UpdaterCommandLine
{
public:
    // `defaultDeployment`: the deployment file when none is named.
    UpdaterCommandLine(int argc, char** argv, const QString& defaultDeployment);

    QString deployment() const { return m_deployment; }
    bool fromBackup() const { return m_fromBackup; }
    // --help or -h: the program prints usage() and ends with 0, starting
    // nothing.
    bool helpAsked() const { return m_helpAsked; }

    static QString usage();

private:
    QString m_deployment;
    bool m_fromBackup = false;
    bool m_helpAsked = false;
};

} // namespace updater
} // namespace bvo
