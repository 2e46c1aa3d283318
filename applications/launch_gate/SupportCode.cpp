/*
 * Builds the support record as semicolon-separated text and turns its bytes into hexadecimal with
 * a repeating key; the field order and separators are part of what gets decoded.
 */
#include "SupportCode.h"

QByteArray SupportCode::record(const SystemVersion& version, const QByteArray& arch, const QByteArray& serial,
                               quint64 time, const QByteArray& login)
{
    return "1;" + version.toString().toLatin1() + ';' + arch + ';' + serial + ';' + QByteArray::number(time) + ';'
           + login + ';';
}

QString SupportCode::scramble(const QByteArray& record, const QByteArray& key)
{
    // Keeps the modulo below from dividing by zero.
    if (key.isEmpty())
        return QString();
    QString code;
    for (int i = 0; i < record.size(); ++i) {
        // With the key "q7", the first record byte '1' (0x31) against 'q' (0x71) gives 0x40,
        // written "40"; the third byte meets 'q' again.
        const auto scrambled = static_cast<signed char>(record.at(i) ^ key.at(i % key.size()));
        // The sign extension is part of the format the decoding side reads.
        code += QString::asprintf("%02x", static_cast<unsigned int>(static_cast<int>(scrambled)));
    }
    return code;
}
