#include <bvo/osmero/OsmeroApi.h>

#include <bvo/osmero/Osmero.h>

#include <bvo/osmero/Project.h>
#include <bvo/osmero/RemoteProject.h>

#include <QMetaObject>
#include <QThread>

namespace bvo {
namespace osmero {

namespace {

Qt::ConnectionType connectionTo(const QObject* target)
{
    return target->thread() == QThread::currentThread() ? Qt::DirectConnection : Qt::BlockingQueuedConnection;
}

} // namespace

OsmeroApi::OsmeroApi(Osmero* root) : m_root(root)
{
}

OsmeroApi::~OsmeroApi() = default;

NetworkAccessManager* OsmeroApi::networkManager() const
{
    return m_root->networkManager();
}

Environnement* OsmeroApi::env() const
{
    return m_root->env();
}

QSharedPointer<Project> OsmeroApi::project() const
{
    return m_root->project();
}

QSharedPointer<RemoteProject> OsmeroApi::remoteProject() const
{
    return m_root->remoteProject();
}

OsmeroError OsmeroApi::setError(OsmeroError::UpdateErrorType type, const QString& message,
                                const OsmeroError::Values& values) const
{
    return m_root->setError(type, message, values);
}

bool OsmeroApi::hasError() const
{
    return m_root->hasError();
}

void OsmeroApi::setProgress(double x, const QString& message)
{
    m_root->setProgress(x, message);
}

ElevatedOperationsManager* OsmeroApi::elevatedOperations()
{
    return m_root->elevatedOperations();
}

QSharedPointer<UpdateGroupManager> OsmeroApi::updateGroups() const
{
    return m_root->updateGroups();
}

void OsmeroApi::restartAfterUpdate()
{
    m_root->env()->set(QStringLiteral("RESTART_AFTER_UPDATE"), QVariant(true));
}

bool OsmeroApi::activateComponent(const QByteArray& component, bool activate)
{
    bool result = false;
    if (!QMetaObject::invokeMethod(m_root, "activateComponent", connectionTo(m_root), Q_RETURN_ARG(bool, result),
                                   Q_ARG(QByteArray, component), Q_ARG(bool, activate)))
        return false;
    return result;
}

void OsmeroApi::addExtraNode(const QString& path)
{
    // The copy keeps the project alive until the call has run.
    const QSharedPointer<Project> project = m_root->project();
    if (project)
        QMetaObject::invokeMethod(project.data(), "addExtraNode", connectionTo(project.data()), Q_ARG(QString, path));
}

void OsmeroApi::removeExtraNode(const QString& path)
{
    const QSharedPointer<Project> project = m_root->project();
    if (project)
        QMetaObject::invokeMethod(project.data(), "removeExtraNode", connectionTo(project.data()),
                                  Q_ARG(QString, path));
}

} // namespace osmero
} // namespace bvo
