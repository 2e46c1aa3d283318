#pragma once

#include <QUrl>

namespace bvo {
namespace updater {

// Which links an item may open for the user.
enum class LinkScope {
    // http and https with a host only: what carousel documents and settings
    // carry comes from outside.
    Web,
    // Web links and the host's own "bvo" links: for texts only our plug-ins
    // write.
    WebAndHost,
};

// The one gate for every link the skin opens through the desktop services:
// opens `url` when the scope allows it; otherwise logs why at level 4 and
// returns false.
bool bv_open_link(const QUrl& url, LinkScope scope = LinkScope::Web);

} // namespace updater
} // namespace bvo
