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
    // Dictionaries and arrays nest at most this deep below the top-level
    // dictionary, as in settings documents; deeper input is refused.
    static constexpr int MaxDepth = 64;

    XmlPropertyListFormat() = delete;

    // The format, registered with QSettings on first use. Its reader and
    // writer log why they refuse a file (level 4).
    static QSettings::Format format();

    // False, with the reason in `error`, for bytes that are no property
    // list this format reads.
    static bool read(QIODevice& device, QSettings::SettingsMap& map, QString& error);
    // False, with the reason in `error`, for a key nested deeper than
    // MaxDepth or a device that fails.
    static bool write(QIODevice& device, const QSettings::SettingsMap& map, QString& error);

private:
    static bool readSettings(QIODevice& device, QSettings::SettingsMap& map);
    static bool writeSettings(QIODevice& device, const QSettings::SettingsMap& map);
};

} // namespace osmero
} // namespace bvo
