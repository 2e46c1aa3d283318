#pragma once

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

#define OSMERO_FUZZ_INIT                                          \
    extern "C" int LLVMFuzzerInitialize(int*, char***)            \
    {                                                             \
        osmeroFuzzInit();                                         \
        return 0;                                                 \
    }
