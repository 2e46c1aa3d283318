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
// Memory follows the bytes: a list item costs some fifty times the two
// bytes it may take ("a,"), so the lists of one file hold at most
// MaxListItems items in all, far above what a settings file holds; every
// list past that is no value, with the same warning.
class VORNIK_EXPORT InMemorySettings
{
public:
    static constexpr int MaxListItems = 1 << 16;
    // What a settings file needs, far above what the engine writes: a
    // reader refuses a larger one. Its sections and keys cost some forty
    // times their bytes.
    static constexpr qint64 MaxSize = 1 << 20;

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
