#pragma once

#include <vornik/VornikExport.h>

#include <QByteArray>
#include <QString>

namespace bvo {

// A name or path as the disk holds it: bytes, which need not be UTF-8. The
// one way such bytes become text, to show them and to key them, so that an
// entry is never dropped on the way nor taken for another.
//
// text() is QFile's own text of the bytes where that text reaches them
// again and holds no backslash or control character: any text path that
// PathGate accepts stands for itself. Otherwise every byte that is not part
// of valid UTF-8, and every control character, is written "\xNN" (two
// lowercase hexadecimal digits) and a backslash "\\" ("partie\xe9.sav"):
// two byte strings never share a text, and a text with an escape is never a
// path PathGate accepts. Valid UTF-8 is read as its characters, a byte
// order mark that begins the name included (QFile drops that one).
class VORNIK_EXPORT DiskName
{
public:
    DiskName() = delete;

    static QString text(const QByteArray& bytes);
    // Whether a QString path reaches these bytes: QFile::decodeName, then
    // QFile::encodeName, gives them back whole.
    static bool isText(const QByteArray& bytes);
};

} // namespace bvo
