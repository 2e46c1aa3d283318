// A plug-in for the framework's tests: it logs "plugin <name> <what>" for
// everything it is told (an error event as "event 1 code <c> level <l>:
// <text>" followed by "error html: <html>" and "error details: <details>"),
// and does what its descriptor's data asks:
//   init = false           refuse to start
//   settings = {...}       register a settings manager holding these values
//   object = true          register an object named "<name>-object"
//   set = {...}            write these settings, permanently
//   read = ["k", ...]      log "plugin <name> setting k=<value>" at start
//                          (the class name of a value holding an object)
//   accept = [1, 7]        accept events of these types
//   quit = true            end the event loop once all plug-ins are loaded
//   engine = true          log "plugin <name> state <n>" for each state of
//                          the registered IUpdateEngine, connected by
//                          signature as the window plug-in does
//   wait_for = "path"      log "plugin <name> waiting", then hold the start
//                          (30 s at most) until something stands at path
// The host's calls of onDetailsNotOpened(QString) log
// "plugin <name> onDetailsNotOpened <note>".
// Its name is its library's: "libA.so" is plug-in A.
#include "MemorySettingsManager.h"

#include <bvo/updater/IUpdateEngine.h>
#include <bvo/updater/UpdaterPlugin.h>
#include <bvo/updater/UpdaterPluginApi.h>
#include <bvo/updater/UpdaterPluginErrorEvent.h>

#include <vornik/Logger.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <QTimer>

#include <dlfcn.h>

namespace {
// Some address inside this library, to ask the loader which file it is.
const int libraryAnchor = 0;
} // namespace

class RecordingPlugin : public bvo::updater::UpdaterPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID)

public:
    RecordingPlugin()
    {
        Dl_info info;
        if (dladdr(&libraryAnchor, &info) && info.dli_fname)
            m_name = QFileInfo(QString::fromLocal8Bit(info.dli_fname)).completeBaseName().mid(3);
    }

    ~RecordingPlugin() override { record(QStringLiteral("unloaded")); }

    bool init() override
    {
        const QVariantMap data = extraData().toMap();
        record(QStringLiteral("init"));
        if (!data.value(QStringLiteral("init"), true).toBool())
            return false;
        if (data.contains(QStringLiteral("settings")))
            api->addObject(new MemorySettingsManager(data.value(QStringLiteral("settings")).toMap()));
        if (data.value(QStringLiteral("object")).toBool()) {
            auto* object = new QObject;
            object->setObjectName(m_name + QStringLiteral("-object"));
            api->addObject(object);
        }
        const QVariantMap writes = data.value(QStringLiteral("set")).toMap();
        for (auto it = writes.cbegin(); it != writes.cend(); ++it)
            api->setSetting(it.key(), it.value(), true);
        for (const QString& key : data.value(QStringLiteral("read")).toStringList()) {
            const QVariant value = api->getSetting(key);
            const QObject* object = value.value<QObject*>();
            record(QStringLiteral("setting %1=%2")
                       .arg(key, object ? QString::fromLatin1(object->metaObject()->className()) : value.toString()));
        }
        for (const QVariant& type : data.value(QStringLiteral("accept")).toList())
            m_accepted.append(type.toInt());
        m_quit = data.value(QStringLiteral("quit")).toBool();
        const QString release = data.value(QStringLiteral("wait_for")).toString();
        if (!release.isEmpty()) {
            record(QStringLiteral("waiting"));
            QElapsedTimer waited;
            waited.start();
            while (!QFileInfo::exists(release) && waited.elapsed() < 30000)
                QThread::msleep(20);
        }
        if (data.value(QStringLiteral("engine")).toBool()) {
            QObject* engine = api->getObject<bvo::updater::IUpdateEngine>();
            if (!engine || !connect(engine, SIGNAL(stateChanged(bvo::updater::IUpdateEngine::UpdateState)), this,
                                    SLOT(onStateChanged(bvo::updater::IUpdateEngine::UpdateState))))
                return false;
        }
        return true;
    }

    void objectAdded(QObject* object) override
    {
        const QString name = object->objectName();
        record(QStringLiteral("objectAdded %1").arg(name.isEmpty() ? object->metaObject()->className() : name));
    }

    void updaterEvent(bvo::updater::UpdaterPluginEventPtr event) override
    {
        if (event->type() == bvo::updater::UpdaterPluginEvent::Error) {
            const auto error = static_cast<bvo::updater::UpdaterPluginErrorEvent*>(event.data())->error();
            record(QStringLiteral("event 1 code %1 level %2: %3")
                       .arg(error.errorCode())
                       .arg(error.level())
                       .arg(error.text()));
            record(QStringLiteral("error html: %1").arg(error.html()));
            record(QStringLiteral("error details: %1").arg(error.details()));
        } else {
            record(QStringLiteral("event %1").arg(event->type()));
        }
        if (m_accepted.contains(event->type()))
            event->accept();
        if (m_quit && event->type() == bvo::updater::UpdaterPluginEvent::AllPluginsLoaded)
            QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    }

public slots:
    void foo() { record(QStringLiteral("foo")); }
    // What the host tells the window when Details does not open.
    void onDetailsNotOpened(const QString& note) { record(QStringLiteral("onDetailsNotOpened %1").arg(note)); }

private slots:
    void onStateChanged(bvo::updater::IUpdateEngine::UpdateState state)
    {
        record(QStringLiteral("state %1").arg(int(state)));
    }

private:
    void record(const QString& what) const { BV_LOG(3, QStringLiteral("plugin %1 %2").arg(m_name, what)); }

    QString m_name;
    QList<int> m_accepted;
    bool m_quit = false;
};

#include "RecordingPlugin.moc"
