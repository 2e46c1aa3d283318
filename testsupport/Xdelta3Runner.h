#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// xdelta3, the reference VCDIFF codec the tests check ours against, run as
// a black box on files in a private temporary directory.
class Xdelta3Runner
{
public:
    // False when xdelta3 is not installed.
    static bool available();
    // A delta of `target` against `dictionary`, without secondary compression
    // or application header, with `options` added (as "-n": no checksums).
    // Empty when xdelta3 failed (a delta never is), `error` then says why.
    static QByteArray encode(const QByteArray& dictionary, const QByteArray& target,
                             const QStringList& options = {QStringLiteral("-n")},
                             QString* error = nullptr);
    // What xdelta3 decodes from `delta`; false and `error` set when it refused.
    static bool decode(const QByteArray& dictionary, const QByteArray& delta, QByteArray* target,
                       QString* error = nullptr);

private:
    static bool run(const QStringList& arguments, QString* error);
};
