#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace bvo {

// INI settings parsed from bytes already read, as QSettings reads an INI
// file, without a file: the values are always those of the bytes given.
// (QSettings reads only by a name, and keeps what it read under that name
// for the next reader of a file of the same name, size and time.)
// A "@Variant" or "@DateTime" value whose bytes are damaged is no value,
// with a warning naming its key, where QSettings would allocate what the
// bytes claim (and die of it). Read only.
class VORNIK_EXPORT InMemorySettings
{
public:
    explicit InMemorySettings(const QByteArray& content);

    // The value of `key` ("group/key", slashes as QSettings takes them), or
    // `defaultValue` when the settings have none.
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    // The names of the keys directly in `group` (the top level when empty),
    // sorted.
    QStringList childKeys(const QString& group = QString()) const;
    // False where QSettings reports a format error: a line that is neither
    // a section, a comment nor a key with "=", or a section without ']'.
    bool tookEveryLine() const { return m_tookEveryLine; }
    // The content with each damaged value replaced by "@Invalid()": bytes
    // QSettings can be given, which it reads as these settings do. The
    // content itself where nothing is damaged.
    QByteArray contentForQSettings() const;

private:
    QByteArray m_forQSettings;
    QMap<QString, QVariant> m_values;
    bool m_tookEveryLine = true;
};

} // namespace bvo
