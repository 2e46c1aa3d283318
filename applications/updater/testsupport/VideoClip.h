#pragma once

#include <QList>
#include <QSize>
#include <QString>

// A raw YUV 4:2:0 clip (YUV4MPEG2) of solid frames at 25 frames per second,
// which the media library's raw video demuxer plays without any decoder.
class VideoClip
{
public:
    struct Yuv
    {
        quint8 y, u, v;
    };

    // Full-range colours.
    static constexpr Yuv red{ 76, 85, 255 };
    static constexpr Yuv green{ 150, 44, 21 };
    static constexpr Yuv blue{ 29, 255, 107 };

    // Writes the frames at `path`; false when the file cannot be written.
    static bool write(const QString& path, const QSize& size, const QList<Yuv>& frames);
};
