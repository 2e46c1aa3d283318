#pragma once

#include <QProcess>
#include <QString>

// An X server of the test's own (Xvfb), where windows show as a player's
// do, their pixels the server's; stopped when it goes.
class XServer
{
public:
    XServer() = default;
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    // The display's name (":N"), the server started on the first call;
    // empty, with the reason in *error, when it does not start.
    QString start(QString* error);

private:
    QProcess m_process;
    QString m_display;
};
