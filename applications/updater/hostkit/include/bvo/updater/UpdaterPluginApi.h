#pragma once

#include <bvo/updater/HostkitExport.h>
#include <bvo/updater/SettingsAttributes.h>
#include <bvo/updater/UpdaterPluginEvent.h>

#include <QGenericArgument>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QVariant>

namespace bvo {
namespace updater {

class UpdaterPluginsManager;

// The one object through which the host and the plug-ins reach each other:
// a registry of service objects (which it owns), settings through the
// registered ISettingsManager, events and named calls to every loaded
// plug-in in load order. GUI thread only; nothing is locked.
class HOSTKIT_EXPORT UpdaterPluginApi : public QObject
{
    Q_OBJECT

public:
    // Only the manager creates it.
    explicit UpdaterPluginApi(UpdaterPluginsManager* manager);
    // Deletes every registered object still alive.
    ~UpdaterPluginApi() override;

    // Registers the object (once; the API then owns it) and announces it to
    // every loaded plug-in through objectAdded, again on each call.
    void addObject(QObject* object);
    // Takes every entry equal to object out of the registry without deleting
    // it or telling anyone; a null object takes out the entries whose object
    // is gone.
    void removeObject(QObject* object);
    // The registry in registration order, entries of deleted objects included.
    QList<QPointer<QObject>> objects() const;

    // The first registered object that casts to T (by meta-object for QObject
    // types, by interface id for Qt interfaces); null when none does.
    template <class T>
    T* getObject() const
    {
        for (const QPointer<QObject>& object : objects()) {
            if (T* cast = object ? qobject_cast<T*>(object.data()) : nullptr)
                return cast;
        }
        return nullptr;
    }
    // The same lookup, answering the object itself: needed to connect to the
    // signals of an object behind an interface without QObject base.
    template <class T>
    QObject* getQObject() const
    {
        for (const QPointer<QObject>& object : objects()) {
            if (object && qobject_cast<T*>(object.data()))
                return object.data();
        }
        return nullptr;
    }

    // The registered settings manager's value, or defaultValue when there is
    // no settings manager or the value is null.
    Q_INVOKABLE QVariant getSetting(const QString& key, const QVariant& defaultValue = QVariant(),
                                    bvo::updater::SettingsAttributes attributes = DefaultSettingsAttributes) const;
    // Dropped silently without a settings manager. A permanent value outlives
    // the run.
    Q_INVOKABLE void setSetting(const QString& key, const QVariant& value, bool permanent = false);
    // The setting "dev_mode", false when absent.
    bool isDevMode() const;

    // Hands the event to every loaded plug-in in load order; true when one of
    // them accepted it.
    Q_INVOKABLE bool postEvent(bvo::updater::UpdaterPluginEventPtr event);
    // Takes ownership of the event.
    Q_INVOKABLE bool postEvent(bvo::updater::UpdaterPluginEvent* event);

    // Invokes the method `method` (up to three arguments, picked by their
    // type names) on every loaded plug-in that has one, at most once per
    // plug-in; true when at least one invocation succeeded.
    bool call(const char* method, QGenericArgument a1 = QGenericArgument(), QGenericArgument a2 = QGenericArgument(),
              QGenericArgument a3 = QGenericArgument());

signals:
    // Emitted when the host forwards its settings manager's signal.
    void settingChanged(const QString& key, const QVariant& value);

private:
    QList<QPointer<QObject>> m_objects;
    UpdaterPluginsManager* m_manager; // not owned: the manager owns this object
};

} // namespace updater
} // namespace bvo
