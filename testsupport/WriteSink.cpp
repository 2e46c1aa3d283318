/*
 * Static callbacks that get their object back through the untyped user pointer, which must
 * therefore be a WriteSink for write() and a QIODevice for writeToDevice().
 */
#include "WriteSink.h"

#include <QIODevice>

bool WriteSink::write(const char* data, int length, void* sink)
{
    auto* self = static_cast<WriteSink*>(sink);
    self->blocks << length;
    if (self->accept)
        self->bytes.append(data, length);
    return self->accept;
}

bool WriteSink::writeToDevice(const char* data, int length, void* device)
{
    return static_cast<QIODevice*>(device)->write(data, length) == length;
}
