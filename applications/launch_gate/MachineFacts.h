#pragma once

#include "SystemVersion.h"

#include <QByteArray>
#include <QString>

// What the gate reports about the machine it runs on.
struct MachineFacts
{
    QString systemName;
    SystemVersion version;
    QByteArray arch;
    // This application's id of the machine, or "(null)".
    QByteArray serial;
    // The user's login name, or "(null)".
    QByteArray login;

    // The running machine: uname, `machineIdPath`, getlogin().
    static MachineFacts current(const QString& machineIdPath = QStringLiteral("/etc/machine-id"));

    // The architecture tag of a uname machine name: "x64" for x86_64, "x86"
    // for the 32-bit PC, "arm64" for aarch64, any other name as it is.
    static QByteArray architectureTag(const QByteArray& machine);

    // The first 32 hex digits of the HMAC-SHA-256 of the machine id under a
    // fixed key of this application: stable for one machine, unrelated to the
    // ids other programs derive, and never the raw machine id, which must not
    // leave the machine. "(null)" when the file is missing, unreadable or
    // empty.
    static QByteArray serialOf(const QString& machineIdPath);
};
