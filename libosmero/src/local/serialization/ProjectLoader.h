#pragma once

#include <bvo/osmero/OsmeroApi.h>
#include <bvo/osmero/RunRights.h>

#include <QDir>
#include <QString>

namespace bvo {
namespace osmero {

class ElevatedOperationsManager;
class Project;

// Builds a project from its directory: "project_settings", "project_tree"
// and the node journals an update of that directory that did not complete
// left (RunRecord), which it reads without folding them into the saved tree.
// A new project the caller owns; null when the directory is missing and
// `create` is false, or when the folder may not be taken (the error says
// why). Only with `create` does it make the directory and its system
// directory where they are missing. The load works from the folder a
// decision opened: the host's (the api's) when it names this directory,
// else `decided` when it does (a project loaded again), else one made now
// for the folder opened here; never from the directory's path again.
Project* bv_load_project(OsmeroApi api, const QString& name, QDir directory, const QDir& cacheDirectory,
                         bool create, const RunRights& decided = RunRights());

// The name "project_settings" stores for an installed OS
// (Project::OperatingSystem); empty for none.
QString bv_os_text(int os);

// Write "project_tree" and "project_settings" as whole files; a root-owned
// installation is written through the elevated operations when a manager
// is given. A saved tree holds what the journals held: they go. On failure
// *reason, when given, names the file and why.
bool bv_save_project_tree(const Project& project, ElevatedOperationsManager* manager, QString* reason = nullptr);
bool bv_save_project_settings(const Project& project, ElevatedOperationsManager* manager,
                              QString* reason = nullptr);

} // namespace osmero
} // namespace bvo
