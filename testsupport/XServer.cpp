/*
 * Starts Xvfb on demand, lets it choose a free display and reads the number from its standard
 * output; later calls return the stored name.
 */
#include "XServer.h"

XServer::~XServer()
{
    m_process.terminate();
    m_process.waitForFinished();
}

QString XServer::start(QString* error)
{
    if (!m_display.isEmpty())
        return m_display;
    // The server writes its display number once it takes connections.
    m_process.start("Xvfb", {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "1024x768x24"});
    // The number may come in pieces, so only the line break ends it: "99\n" becomes ":99".
    QByteArray number;
    while (!number.contains('\n') && m_process.waitForReadyRead(10000))
        number += m_process.readAllStandardOutput();
    if (!number.contains('\n')) {
        *error = "Xvfb does not start: " + m_process.errorString() + " " + m_process.readAllStandardError();
        return QString();
    }
    m_display = ":" + QString::fromLatin1(number.trimmed());
    return m_display;
}
