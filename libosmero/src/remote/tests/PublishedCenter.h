#pragma once

// Shared by the remote tests: game versions on disk and update centers
// written from them by the osmero-publish tool of this build.

#include <TestFiles.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace published_center {

// Three versions of a small game below `directory`: v1; v2 changes a file
// and adds one; v3 adds a directory.
inline bool writeGame(const QString& directory)
{
    const QDir d(directory);
    QByteArray big;
    for (int i = 0; i < 4000; ++i)
        big += QByteArray::number(i * 7919) + ' ';
    return writeFile(d.filePath("v1/data/big.bin"), big) && writeFile(d.filePath("v1/readme.txt"), "first\n")
           && writeFile(d.filePath("v2/data/big.bin"), big + "patched") && writeFile(d.filePath("v2/readme.txt"), "first\n")
           && writeFile(d.filePath("v2/bin/game"), "#!/bin/sh\n")
           && writeFile(d.filePath("v3/data/big.bin"), big + "patched") && writeFile(d.filePath("v3/readme.txt"), "third\n")
           && writeFile(d.filePath("v3/bin/game"), "#!/bin/sh\n") && writeFile(d.filePath("v3/maps/one.map"), "map");
}

inline QString publisherPath()
{
    return QDir(QString::fromLocal8Bit(qgetenv("OSMERO_BINARY_DIR"))).filePath("bin/osmero-publish");
}

// Runs the publisher; its error output in *error when it fails.
inline bool publish(const QString& output, const QUrl& url, const QStringList& versionDirectories,
                    QString* error, const QStringList& extraArguments = {})
{
    QProcess process;
    QStringList arguments{"--project", "game", "--output", output, "--url", url.toString()};
    process.start(publisherPath(), arguments + extraArguments + versionDirectories);
    const bool done = process.waitForFinished(60000);
    if (!done || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(process.readAllStandardError()) + process.errorString();
        return false;
    }
    return true;
}

} // namespace published_center
