#pragma once

namespace bvo {
namespace osmero {

// How far a run has come: the last phase that ended. It is set, not raised,
// as phases end (a back-up that ends after the pre-update scripts sets it
// back), and a recomputation queues no script phase at or below it.
enum class UpdateStage {
    Started = 0,
    BackedUp = 1,
    Installed = 2,   // the install scripts succeeded
    PreUpdated = 3,  // the pre-update scripts succeeded
    PostUpdated = 4, // the post-update scripts succeeded
    Uninstalled = 5, // the uninstall scripts succeeded
};

} // namespace osmero
} // namespace bvo
