#pragma once

#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/Repository.h>

#include <QSharedPointer>
#include <QUrl>

namespace bvo {
namespace osmero {

class Project;
class RemoteProject;

// The update center seen through its root URL: the project areas under
// "projects/<name>" and the download repositories ("repositories.json").
class OSMERO_EXPORT UpdateCenter
{
public:
    UpdateCenter(const QUrl& root, const OsmeroApi& api);

    QUrl root() const { return m_root; }
    // A new remote project the caller owns; fetches nothing.
    RemoteProject* project(QSharedPointer<Project> project) const;
    // In file order; empty on any failure, silently.
    RepositoryList defaultRepositories() const;

private:
    OsmeroApi m_api;
    QUrl m_root;
};

} // namespace osmero
} // namespace bvo
