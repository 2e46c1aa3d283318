/*
 * Writes a text header, then for each frame a marker line and its Y, U and V planes, each filled
 * with one byte value.
 */
#include "VideoClip.h"

#include <QFile>

bool VideoClip::write(const QString& path, const QSize& size, const QList<Yuv>& frames)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const int w = size.width();
    const int h = size.height();
    file.write(QStringLiteral("YUV4MPEG2 W%1 H%2 F25:1 Ip A1:1 C420jpeg\n").arg(w).arg(h).toLatin1());
    for (const Yuv& frame : frames) {
        file.write("FRAME\n");
        file.write(QByteArray(w * h, char(frame.y)));
        // Chroma is halved both ways: a 64 x 48 frame has 3072 Y bytes but 768 each of U and V.
        file.write(QByteArray(w * h / 4, char(frame.u)));
        file.write(QByteArray(w * h / 4, char(frame.v)));
    }
    return file.flush();
}
