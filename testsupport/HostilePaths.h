#pragma once

#include <vornik/PathGate.h>

#include <QString>
#include <QVector>

// The shared table of relative paths from outside input: each row with the
// rule the path gate gives it. Every caller of the gate runs the refused
// rows through its own entry point.
struct HostilePath
{
    const char* what;
    QString path;
    bvo::PathGate::Rule rule;
};

// Paths the gate refuses, one row per way in.
QVector<HostilePath> hostilePaths();
// Odd-looking paths the gate accepts, so a caller is not stricter than it.
QVector<HostilePath> acceptedPaths();
