#pragma once

#include "SystemVersion.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

// The gate's deployment settings, read from the INI file beside it:
//
//   [kernel]
//   supported_from=5.10     ; the first supported kernel release
//   supported_below=8       ; the first release past the supported ones
//   [support]
//   key=...                 ; scrambles the support code
//   url=https://...         ; the page the refusal's support button opens
class GateSettings
{
public:
    // Reads the file; on failure returns false with `error` saying why and
    // leaves the settings as they were. A value that is missing or malformed
    // fails the whole file: the gate never runs half configured.
    bool load(const QString& path, QString* error);

    // Whether the running kernel lies in the supported range.
    bool isSupportedOS(const SystemVersion& running) const;

    SystemVersion supportedFrom;
    SystemVersion supportedBelow;
    QByteArray key;
    QUrl supportUrl;
};
