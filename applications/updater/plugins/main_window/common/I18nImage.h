#pragma once

#include <QPixmap>
#include <QString>

namespace bvo {
namespace updater {

class UpdaterPluginApi;

// A button face: the background image with, centred on it, the text image
// of the user's language. textPattern holds "%(lang)", tried with the
// setting "i18n.lang" upper-cased, lower-cased, then "EN" and "en"; without
// any such image the bare background. A background that cannot be loaded
// gives a null pixmap.
QPixmap bv_build_i18n_image(const QString& background, const QString& textPattern, UpdaterPluginApi* api);

} // namespace updater
} // namespace bvo
