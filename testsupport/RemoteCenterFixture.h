#pragma once

#include "NginxServer.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <memory>

// The update centers of a remote test: nginx serving one folder per test
// case, four versions of a small game on disk, and the osmero-publish tool
// of this build that writes centers from version folders.
//
// initTestCase calls start(), init() beginCase() and cleanup() endCase().
class RemoteCenterFixture
{
public:
    // Starts nginx (with `serverConfig` added, see NginxServer) and writes
    // the game; false with errorString() on failure.
    bool start(const QStringList& serverConfig = {});
    QString errorString() const { return m_error; }
    NginxServer& server() const { return *m_nginx; }

    // A new, empty update center for the next test case.
    bool beginCase();
    // Removes the test case's center.
    void endCase();

    QString caseName() const { return m_case; }
    QString centerDir() const;
    QUrl centerUrl() const;

    // A path in the game's folder, which holds its versions: "v1"; "v2"
    // changes a file and adds one; "v3" adds a folder; "v4" changes a file
    // and adds one to that folder.
    QString gamePath(const QString& version) const { return m_game.filePath(version); }

    // Publishes the version folders as this case's center, project
    // projectName(), served from `url` (the case's own when empty); false
    // with the tool's error output in errorString().
    bool publish(const QStringList& versionDirectories, const QStringList& extraArguments = {},
                 const QUrl& url = QUrl());

    // "game" unless set: tests that share the per-user cache directory give
    // each case a name of its own.
    QString projectName() const { return m_project; }
    void setProjectName(const QString& name) { m_project = name; }

    static QString publisherPath();

private:
    bool writeGame() const;

    std::unique_ptr<NginxServer> m_nginx;
    QTemporaryDir m_game;
    QString m_case;
    QString m_project = QStringLiteral("game");
    int m_cases = 0;
    QString m_error;
};
