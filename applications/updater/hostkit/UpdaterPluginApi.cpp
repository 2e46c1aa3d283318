/*
 * Links the plug-ins with each other and with the host through a registry of shared objects,
 * settings access and event broadcasts. Broadcasts walk a snapshot from loadedPlugins(), so a
 * handler may change the plug-in list without disturbing the walk. Settings calls look up the
 * ISettingsManager anew each time, so they start to work as soon as one is registered. Objects
 * still registered at the end are deleted by the destructor.
 */
#include <bvo/updater/UpdaterPluginApi.h>

#include <bvo/updater/ISettingsManager.h>
#include <bvo/updater/UpdaterPlugin.h>
#include <bvo/updater/UpdaterPluginInfo.h>
#include <bvo/updater/UpdaterPluginsManager.h>

#include <QMetaMethod>

namespace bvo {
namespace updater {

namespace {

// The loaded plug-in objects, in load order; entries the manager has
// already torn down are skipped. Guarded: a handler may outlive another
// plug-in while a walk is under way.
QList<QPointer<UpdaterPlugin>> loadedPlugins(const UpdaterPluginsManager* manager)
{
    QList<QPointer<UpdaterPlugin>> result;
    for (UpdaterPluginInfo* info : manager->plugins()) {
        // The loaded flag is set only after init() succeeds, so a plug-in gets no broadcast sent
        // during its own start.
        if (info && info->isLoaded() && info->plugin())
            result.append(info->plugin());
    }
    return result;
}

} // namespace

UpdaterPluginApi::UpdaterPluginApi(UpdaterPluginsManager* manager) : QObject(nullptr), m_manager(manager) {}

UpdaterPluginApi::~UpdaterPluginApi()
{
    // An object may die with one deleted before it; its guard is then null.
    const QList<QPointer<QObject>> registry = m_objects;
    // Walks the copy because an object's destructor may call removeObject() and change m_objects.
    for (const QPointer<QObject>& object : registry)
        delete object.data();
}

void UpdaterPluginApi::addObject(QObject* object)
{
    // Registered before the plug-ins hear of it, so a handler can already find it. Adding it again
    // stores no second entry but notifies again.
    if (!m_objects.contains(object))
        m_objects.append(object);
    for (const QPointer<UpdaterPlugin>& plugin : loadedPlugins(m_manager)) {
        if (plugin)
            plugin->objectAdded(object);
    }
}

// Does not delete the object; the destructor will no longer delete it either.
void UpdaterPluginApi::removeObject(QObject* object)
{
    m_objects.removeAll(object);
}

QList<QPointer<QObject>> UpdaterPluginApi::objects() const
{
    return m_objects;
}

QVariant UpdaterPluginApi::getSetting(const QString& key, const QVariant& defaultValue,
                                      SettingsAttributes attributes) const
{
    const ISettingsManager* settings = getObject<ISettingsManager>();
    if (!settings)
        return defaultValue;
    const QVariant value = settings->value(key, attributes);
    // A stored null counts as absent and gives the default.
    return value.isNull() ? defaultValue : value;
}

void UpdaterPluginApi::setSetting(const QString& key, const QVariant& value, bool permanent)
{
    if (ISettingsManager* settings = getObject<ISettingsManager>())
        settings->setValue(key, value, permanent);
}

bool UpdaterPluginApi::isDevMode() const
{
    return getSetting(QStringLiteral("dev_mode"), false).toBool();
}

bool UpdaterPluginApi::postEvent(UpdaterPluginEventPtr event)
{
    for (const QPointer<UpdaterPlugin>& plugin : loadedPlugins(m_manager)) {
        if (plugin)
            plugin->updaterEvent(event);
    }
    return event->accepted();
}

bool UpdaterPluginApi::postEvent(UpdaterPluginEvent* event)
{
    return postEvent(UpdaterPluginEventPtr(event));
}

bool UpdaterPluginApi::call(const char* method, QGenericArgument a1, QGenericArgument a2, QGenericArgument a3)
{
    // With the bracket, "open" matches "open(QString)" but not "openPage(QString)".
    const QByteArray prefix = QByteArray(method) + '(';
    bool invoked = false;
    for (const QPointer<UpdaterPlugin>& plugin : loadedPlugins(m_manager)) {
        if (!plugin)
            continue;
        const QMetaObject* meta = plugin->metaObject();
        for (int i = 0; i < meta->methodCount(); ++i) {
            if (!meta->method(i).methodSignature().startsWith(prefix))
                continue;
            // Qt picks the overload by the arguments' type names.
            if (QMetaObject::invokeMethod(plugin, method, Qt::AutoConnection, a1, a2, a3)) {
                invoked = true;
                // One call per plug-in: a further overload of the name would run the same
                // invocation again.
                break;
            }
        }
    }
    return invoked;
}

} // namespace updater
} // namespace bvo
