/*
 * Gives each remote test case its own folder below the root of one nginx, and fills it by running
 * the publisher tool on version folders written at the start. start() has to succeed first,
 * because the folder and URL of a case are built from the server object it creates. beginCase()
 * then names the folder that publish() writes to and endCase() removes.
 */
#include "RemoteCenterFixture.h"

#include "TestFiles.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

bool RemoteCenterFixture::start(const QStringList& serverConfig)
{
    // Checked before anything is written or started, so an unbuilt tool shows up here and not as a
    // failed publish() in some later case.
    if (!QFileInfo(publisherPath()).isExecutable()) {
        m_error = QStringLiteral("osmero-publish is not built: ") + publisherPath();
        return false;
    }
    if (!writeGame()) {
        m_error = QStringLiteral("can not write the game in ") + m_game.path();
        return false;
    }
    m_nginx.reset(new NginxServer);
    for (const QString& snippet : serverConfig)
        m_nginx->addServerConfig(snippet);
    if (!m_nginx->start()) {
        m_error = m_nginx->errorString();
        return false;
    }
    return true;
}

bool RemoteCenterFixture::beginCase()
{
    // The counter only grows, so the cases are "case1", "case2" and so on, and none gets the
    // folder of an earlier one.
    m_case = QStringLiteral("case%1").arg(++m_cases);
    return QDir().mkpath(centerDir());
}

void RemoteCenterFixture::endCase()
{
    QDir(centerDir()).removeRecursively();
}

QString RemoteCenterFixture::centerDir() const
{
    return m_nginx->rootDir() + QLatin1Char('/') + m_case;
}

QUrl RemoteCenterFixture::centerUrl() const
{
    // The closing slash makes the URL a folder: a relative name resolves below "case1/", where
    // without the slash it would replace "case1".
    return m_nginx->url(m_case + QLatin1Char('/'));
}

bool RemoteCenterFixture::publish(const QStringList& versionDirectories, const QStringList& extraArguments,
                                  const QUrl& url)
{
    // `url` changes only the address told to the tool; the files still go to centerDir().
    const QString served = (url.isEmpty() ? centerUrl() : url).toString();
    const QStringList arguments{QStringLiteral("--project"), m_project, QStringLiteral("--output"),
                                centerDir(), QStringLiteral("--url"), served};
    QProcess process;
    process.start(publisherPath(), arguments + extraArguments + versionDirectories);
    const bool done = process.waitForFinished(60000);
    // A crash leaves no meaningful exit code, so the exit status is tested before it. A tool that
    // never started, or needs more than 60 seconds, fails by `done`.
    if (!done || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        m_error = QString::fromLocal8Bit(process.readAllStandardError()) + process.errorString();
        return false;
    }
    return true;
}

QString RemoteCenterFixture::publisherPath()
{
    return QDir(QString::fromLocal8Bit(qgetenv("OSMERO_BINARY_DIR"))).filePath(QStringLiteral("bin/osmero-publish"));
}

bool RemoteCenterFixture::writeGame() const
{
    const QDir d(m_game.path());
    QByteArray big;
    // Multiples of 7919 give the same text of some 34 KB on each run. From v2 on the file only
    // gains "patched" at its end, so most of its content stays that of v1.
    for (int i = 0; i < 4000; ++i)
        big += QByteArray::number(i * 7919) + ' ';
    return writeFile(d.filePath("v1/data/big.bin"), big) && writeFile(d.filePath("v1/readme.txt"), "first\n")
           && writeFile(d.filePath("v2/data/big.bin"), big + "patched") && writeFile(d.filePath("v2/readme.txt"), "first\n")
           && writeFile(d.filePath("v2/bin/game"), "#!/bin/sh\n")
           && writeFile(d.filePath("v3/data/big.bin"), big + "patched") && writeFile(d.filePath("v3/readme.txt"), "third\n")
           && writeFile(d.filePath("v3/bin/game"), "#!/bin/sh\n") && writeFile(d.filePath("v3/maps/one.map"), "map")
           && writeFile(d.filePath("v4/data/big.bin"), big + "patched") && writeFile(d.filePath("v4/readme.txt"), "fourth\n")
           && writeFile(d.filePath("v4/bin/game"), "#!/bin/sh\n") && writeFile(d.filePath("v4/maps/one.map"), "map")
           && writeFile(d.filePath("v4/maps/two.map"), "second map");
}
