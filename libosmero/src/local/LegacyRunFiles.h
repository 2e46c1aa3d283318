#pragma once

namespace bvo {
namespace osmero {

class Project;

// The marker and the node journal of an earlier build, which kept one of
// each per project in the cache directory itself, whatever the game folder
// the run was for. They belong to a folder whose own saved settings say
// that an update of it began and did not complete, and which has no run
// files of its own: the first such folder to load the project takes them
// into its own directory. Any other folder (nothing installed, its last
// update complete, a run of its own to resume) leaves them where they are.
class LegacyRunFiles
{
public:
    // `project`: just read from its settings, its stored state as saved.
    static void adopt(const Project& project);
};

} // namespace osmero
} // namespace bvo
