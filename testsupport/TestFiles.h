#pragma once

#include <QByteArray>
#include <QString>

// Writes `content` to `path`, creating its folders; true when all of it was written.
bool writeFile(const QString& path, const QByteArray& content);
// The whole file, or an empty array when it cannot be opened.
QByteArray readFile(const QString& path);
