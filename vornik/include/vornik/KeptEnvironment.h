#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QProcessEnvironment>

namespace bvo {

// What a process reads of its environment for itself: its settings (the
// variables named "BV_" and a key) and its proxies (http_proxy,
// https_proxy, ftp_proxy, all_proxy, no_proxy). Before root hands the
// process over to another user with a clean environment, keep() takes them
// into memory: from then on they are read from here, whatever the
// environment holds, and no child inherits them. Until then they are read
// from the environment itself. Thread-safe.
class VORNIK_EXPORT KeptEnvironment
{
public:
    KeptEnvironment() = delete;

    // Takes the settings and proxies of the environment as it is now, once:
    // a later call changes nothing.
    static void keep();
    static bool isKept();
    // Whether this process keeps `name` here once kept.
    static bool covers(const QString& name);
    // The variable's value; null when unset.
    static QByteArray value(const char* name);
    // The process environment, with what was kept in place of the
    // environment's own values for the names kept here.
    static QProcessEnvironment environment();
};

} // namespace bvo
