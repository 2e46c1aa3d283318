#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QVariant>

namespace bvo {
namespace osmero {

// The engine's key/value switches, one store per engine root, safe to use
// from any thread. Each call is atomic on its own; sequences of calls are not.
class OSMERO_EXPORT Environnement
{
public:
    Environnement() = default;
    Environnement(const Environnement&) = delete;
    Environnement& operator=(const Environnement&) = delete;

    bool contains(const QString& key) const;
    QVariant get(const QString& key, const QVariant& defaultValue = QVariant()) const;
    // Absent keys, empty strings, "0" and "false" (any case) are false.
    bool isTrue(const QString& key) const;
    void set(const QString& key, const QVariant& value);
    // Adds `value` to the list held by an existing key (a scalar becomes a
    // two-element list); with `unique`, a value already there is not added
    // again. An absent key is left absent.
    void append(const QString& key, const QVariant& value, bool unique = false);
    QList<QVariant> list(const QString& key) const;
    // "KEY=value;" for every entry, in no particular order.
    QString toString() const;
    // Copies every process variable whose name starts with `prefix` under
    // its name without the prefix.
    void updateWithSystemEnv(const QString& prefix);
    // Whether the key's value is still the one copied from a process
    // variable (a later set() makes it the engine's own).
    bool cameFromProcess(const QString& key) const;

private:
    mutable QMutex m_mutex;
    QHash<QString, QVariant> m_values;
    QSet<QString> m_fromProcess;
};

} // namespace osmero
} // namespace bvo
