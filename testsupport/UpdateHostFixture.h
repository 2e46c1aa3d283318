#pragma once

#include "RemoteCenterFixture.h"

#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

// What the end-to-end tests of osmero-update share: a game of three
// versions large enough for a progress bar, its update centers published by
// osmero-publish and served by nginx (also through "/slow/", rate-limited),
// the host run as a process, and the comparison of an installation with a
// version.
//
// initTestCase calls start(), init() beginCase() and cleanup() endCase().
class UpdateHostFixture
{
public:
    // The outcome of one run of osmero-update.
    struct Run
    {
        int exitCode = -1;       // -1: it crashed, was killed or did not end
        QByteArray out;
        QByteArray err;
    };

    // The last line of one of a run's outputs, without its line break.
    static QString lastLine(const QByteArray& output);
    // The line of a run's output that names the version it reached ("Version
    // 2: ..."): its last line, or the one before when the last says that
    // the center offers a newer version still.
    static QString reachedLine(const QByteArray& output);

    // `serverConfig`: further nginx locations (see NginxServer); `slowRate`:
    // nginx's limit_rate of "/slow/".
    bool start(const QStringList& serverConfig = {}, const QString& slowRate = QStringLiteral("192k"));
    QString errorString() const { return m_error; }
    RemoteCenterFixture& center() { return m_center; }
    const RemoteCenterFixture& center() const { return m_center; }

    bool beginCase();
    void endCase();

    // The folder of version v1, v2 or v3, each with eight data/a<n>.bin and
    // bin/game alike. v2 edits data/c.bin in a few
    // places, rewrites readme.txt, adds data/d.bin and drops maps/m1.map;
    // v3 edits data/c.bin again and adds maps/m2.map.
    QString gamePath(const QString& version) const { return m_game.filePath(version); }

    // Publishes v1 up to `last`, with `last` the final version, served
    // straight or through "/slow/", with osmero-publish's `extraArguments`.
    bool publish(int last, bool slow = false, const QStringList& extraArguments = {});
    QUrl centerUrl(bool slow = false) const;
    // The case's installation directory (missing until a run makes it).
    QString installDir() const { return m_install.filePath(QStringLiteral("game")); }
    // The case's project name, of its own: the per-user cache is shared.
    QString projectName() const { return m_center.projectName(); }
    // The engine's per-user cache of the case's project; its "cache" folder
    // holds the entries fetched and not yet installed.
    QString projectCacheDir() const;

    // Runs osmero-update on installDir() (or `directory`) against the case's
    // center, with the "NAME=value" entries of `environment` added to its
    // environment; `onOutput` sees each line of its standard output as it
    // comes and may kill or signal the process. A run that has not ended
    // within `timeoutMs` is killed (exit code -1).
    Run run(const QStringList& extraArguments = {}, bool slow = false, const QString& directory = QString(),
            const std::function<void(QProcess&, const QByteArray&)>& onOutput = {},
            const QStringList& environment = {}, int timeoutMs = 120000);

    // Empty when `installed` holds exactly the files of `version` (the
    // system directory ".osmero" aside) with the same bytes and executable
    // bits; otherwise what differs.
    QString differences(const QString& version, const QString& installed = QString()) const;
    // The data files (".ozpc") of the case's center.
    QStringList packFiles() const;
    // Every file of the installation (system directory aside) with its bytes.
    QMap<QString, QByteArray> snapshot(const QString& installed = QString()) const;

    static QString hostPath();

private:
    bool writeGame() const;

    RemoteCenterFixture m_center;
    QTemporaryDir m_game;
    QTemporaryDir m_install;
    QString m_error;
};
