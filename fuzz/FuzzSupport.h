#pragma once

#include <vornik/AbstractArchive.h>

#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>

#include <cstddef>
#include <cstdint>

// What every harness needs before its first input: a Qt application object
// (event loop, QIODevice, script engine) and a logger that keeps quiet, since
// hostile inputs make the parsers log on every run.
inline void osmeroFuzzInit()
{
    qputenv("BV_LOG_LEVEL", "7");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "fuzz";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

inline QByteArray fuzzBytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), int(size));
}

// Opens the bytes as an archive, then lists and extracts every entry.
inline void fuzzArchive(bvo::AbstractArchive& archive, const uint8_t* data, size_t size)
{
    QByteArray bytes = fuzzBytes(data, size);
    QBuffer device(&bytes);
    device.open(QIODevice::ReadOnly);
    if (!archive.open(&device, QIODevice::ReadOnly))
        return;
    for (const bvo::ArchiveEntryPrivate& entry : archive.listEntries()) {
        QBuffer target;
        target.open(QIODevice::WriteOnly);
        archive.extract(entry, &target);
    }
    archive.close();
}

#define OSMERO_FUZZ_INIT                                          \
    extern "C" int LLVMFuzzerInitialize(int*, char***)            \
    {                                                             \
        osmeroFuzzInit();                                         \
        return 0;                                                 \
    }
