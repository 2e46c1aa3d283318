#pragma once

#include <QByteArray>
#include <QList>

// The far end of a write callback (data, length, user data) as pack readers
// and stream stages call it: pass &WriteSink::write and the sink's address.
struct WriteSink
{
    QByteArray bytes;  // every accepted block, in order
    QList<int> blocks; // the length of every call, accepted or not
    bool accept = true; // the callback's answer; a refused block is not kept

    static bool write(const char* data, int length, void* sink);
    // For readers that take a QIODevice as the user data: writes to it.
    static bool writeToDevice(const char* data, int length, void* device);
};
