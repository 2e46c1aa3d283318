#pragma once

#include "remote/Repository.h"

#include <bvo/osmero/OsmeroApi.h>

#include <QSharedPointer>
#include <QUrl>

namespace bvo {
namespace osmero {

class NetworkRequestsMonitoring;
class Project;
class RemoteProject;

// The update center seen through its root URL: the project areas under
// "projects/<name>" and the download repositories ("repositories.json").
class UpdateCenter
{
public:
    // `monitor` receives the reports of the HTTP client of the calling
    // thread; not owned.
    UpdateCenter(const QUrl& root, const OsmeroApi& api, NetworkRequestsMonitoring* monitor = nullptr);

    QUrl root() const { return m_root; }
    // A new remote project the caller owns; fetches nothing.
    RemoteProject* project(QSharedPointer<Project> project) const;
    // In file order; empty on any failure, silently.
    RepositoryList defaultRepositories() const;

private:
    OsmeroApi m_api;
    QUrl m_root;
    NetworkRequestsMonitoring* m_monitor; // not owned
};

} // namespace osmero
} // namespace bvo
