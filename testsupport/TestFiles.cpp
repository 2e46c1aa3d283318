#include "TestFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStringList>

bool writeFile(const QString& path, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QMap<QString, QByteArray> installedFiles(const QString& root)
{
    QMap<QString, QByteArray> files;
    const QDir dir(root);
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = dir.relativeFilePath(it.next());
        if (!path.startsWith(QLatin1String(".osmero/")))
            files.insert(path, readFile(it.filePath()));
    }
    return files;
}

QString differingFiles(const QString& expectedRoot, const QString& actualRoot)
{
    const QMap<QString, QByteArray> expected = installedFiles(expectedRoot);
    const QMap<QString, QByteArray> actual = installedFiles(actualRoot);
    QStringList differing;
    for (const QString& path : expected.keys() + actual.keys()) {
        if ((expected.value(path) != actual.value(path) || expected.contains(path) != actual.contains(path))
            && !differing.contains(path))
            differing << path;
    }
    differing.sort();
    return differing.join(QStringLiteral(", "));
}

bool damagePacks(const QString& center)
{
    QDirIterator it(center, {QStringLiteral("*.ozpc")}, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QByteArray bytes = readFile(it.next());
        for (int i = 0; i < bytes.size(); i += 7)
            bytes[i] = char(bytes.at(i) ^ 0x5a);
        if (!writeFile(it.filePath(), bytes))
            return false;
    }
    return true;
}

QByteArray noise(int size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        bytes[i] = char(generator.generate() & 0xff);
    return bytes;
}
