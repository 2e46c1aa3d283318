#pragma once

#include <QSettings>

namespace bvo {
namespace osmero {

// XML property lists as a QSettings format, so that scripts read and write
// ".plist" files on systems without a native property-list store. A top
// level dictionary maps to settings keys; nested dictionaries become groups
// ("group/key"). Values: string, integer, real, true/false, date (UTC),
// data (bytes) and array (a list; dictionaries inside arrays are maps).
class XmlPropertyListFormat
{
public:
    XmlPropertyListFormat() = delete;

    // The format, registered with QSettings on first use.
    static QSettings::Format format();

    static bool read(QIODevice& device, QSettings::SettingsMap& map);
    static bool write(QIODevice& device, const QSettings::SettingsMap& map);
};

} // namespace osmero
} // namespace bvo
