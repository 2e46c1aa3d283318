/*
 * Reads the deployment settings and answers whether a kernel version lies in their range. load
 * checks the file, the two versions, their order, the key and the address in that sequence, and
 * the first failure ends it with a reason in `error`. Values gather in a local object that
 * replaces the current settings only after the last check. isSupportedOS compares against the
 * stored bounds; before they are set both are 0.0.0, and no version is accepted.
 */
#include "GateSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>

namespace {

// Writes `version` on success and `error` on failure, leaving the other untouched. A name that is
// present with an empty value is reported as not a version, not as missing.
bool readVersion(const QSettings& ini, const QString& name, SystemVersion* version, QString* error)
{
    const QString text = ini.value(name).toString();
    const std::optional<SystemVersion> parsed = SystemVersion::parse(text);
    if (!parsed) {
        *error = ini.contains(name) ? QStringLiteral("\"%1\" is not a version: \"%2\"").arg(name, text)
                                    : QStringLiteral("\"%1\" is missing").arg(name);
        return false;
    }
    *version = *parsed;
    return true;
}

} // namespace

bool GateSettings::load(const QString& path, QString* error)
{
    if (!QFileInfo::exists(path)) {
        *error = QStringLiteral("the file does not exist");
        return false;
    }
    // QSettings reads an unreadable file as an empty one: ask the file first.
    QFile probe(path);
    if (!probe.open(QIODevice::ReadOnly)) {
        *error = probe.errorString();
        return false;
    }
    probe.close();

    QSettings ini(path, QSettings::IniFormat);
    // The codec comes before the first value() call, because it decides how the file's bytes
    // become text.
    ini.setIniCodec("UTF-8");
    if (ini.status() != QSettings::NoError) {
        *error = QStringLiteral("the file is not a valid settings file");
        return false;
    }

    GateSettings read;
    if (!readVersion(ini, QStringLiteral("kernel/supported_from"), &read.supportedFrom, error)
        || !readVersion(ini, QStringLiteral("kernel/supported_below"), &read.supportedBelow, error))
        return false;
    // Equal bounds fail as well: the upper one is exclusive, so 10.5 to 10.5 would hold nothing.
    if (!(read.supportedFrom < read.supportedBelow)) {
        *error = QStringLiteral("the supported range is empty: %1 is not below %2")
                     .arg(read.supportedFrom.toString(), read.supportedBelow.toString());
        return false;
    }

    // The support code repeats the key over the record: it cannot be empty.
    read.key = ini.value(QStringLiteral("support/key")).toString().toUtf8();
    if (read.key.isEmpty()) {
        *error = QStringLiteral("\"support/key\" is missing or empty");
        return false;
    }

    // The support button hands this address to the desktop: a web page only.
    const QString url = ini.value(QStringLiteral("support/url")).toString();
    read.supportUrl = QUrl(url, QUrl::StrictMode);
    const QString scheme = read.supportUrl.scheme();
    if (!read.supportUrl.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
        || read.supportUrl.host().isEmpty()) {
        *error = QStringLiteral("\"support/url\" is not an http or https address: \"%1\"").arg(url);
        return false;
    }

    *this = read;
    return true;
}

bool GateSettings::isSupportedOS(const SystemVersion& running) const
{
    return !(running < supportedFrom) && running < supportedBelow;
}
