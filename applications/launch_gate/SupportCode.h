#pragma once

#include "SystemVersion.h"

#include <QByteArray>
#include <QString>

// The support code a refused user sends to customer service: the system
// verification record, scrambled with the gate's key. Customer service
// decodes it with the same key, so both forms stay exactly as they are.
class SupportCode
{
public:
    // "1;<major>.<minor>.<bug-fix>;<arch>;<serial>;<time>;<login>;"
    static QByteArray record(const SystemVersion& version, const QByteArray& arch, const QByteArray& serial,
                             quint64 time, const QByteArray& login);

    // Each record byte exclusive-or-ed with the key byte at the same position
    // modulo the key's length, written as "%02x" of the result taken as a
    // signed byte widened to int: 0x0a gives "0a", 0x9a gives "ffffff9a".
    // An empty key gives an empty code.
    static QString scramble(const QByteArray& record, const QByteArray& key);
};
