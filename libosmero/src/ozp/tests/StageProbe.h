#pragma once

#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>
#include <bvo/osmero/ozp/OsmeroPackStreamOutput.h>

#include <WriteSink.h>

#include <QByteArray>
#include <QList>
#include <QSharedPointer>

// The last stage of a chain: what reaches it goes to `sink`.
inline QSharedPointer<bvo::osmero::AbstractOsmeroPackStream> outputTo(WriteSink& sink)
{
    return QSharedPointer<bvo::osmero::OsmeroPackStreamOutput>::create(&WriteSink::write, &sink);
}

// A stage that records the calls it gets and answers as told.
class StageProbe : public bvo::osmero::AbstractOsmeroPackStream
{
public:
    bool initResult = true;
    bool finalizeResult = true;
    int consumeResult = 0; // forward nothing unless told
    int inits = 0;
    int consumes = 0;
    int finalizes = 0;
    QByteArray seen;

protected:
    bool doInit() override
    {
        ++inits;
        return initResult;
    }
    int doConsume(const char* data, int len, const char*& out) override
    {
        ++consumes;
        seen.append(data, len);
        out = data;
        return consumeResult;
    }
    bool doFinalize() override
    {
        ++finalizes;
        return finalizeResult;
    }
};

// Links the stages head to tail and returns the head.
inline QSharedPointer<bvo::osmero::AbstractOsmeroPackStream>
chain(const QList<QSharedPointer<bvo::osmero::AbstractOsmeroPackStream>>& stages)
{
    for (int i = 0; i + 1 < stages.size(); ++i)
        stages.at(i)->setOutput(stages.at(i + 1));
    return stages.first();
}

// Pushes `data` into `head` in blocks of `blockSize` bytes.
inline bool pushAll(bvo::osmero::AbstractOsmeroPackStream& head, const QByteArray& data, int blockSize)
{
    for (int offset = 0; offset < data.size(); offset += blockSize) {
        if (!head.consume(data.constData() + offset, qMin(blockSize, data.size() - offset)))
            return false;
    }
    return true;
}

// Deterministic bytes that compress and delta well but not trivially.
inline QByteArray sampleBytes(int size, quint32 seed)
{
    QByteArray bytes;
    bytes.reserve(size);
    quint32 state = seed;
    while (bytes.size() < size) {
        state = state * 1103515245u + 12345u;
        const int word = int((state >> 16) % 64);
        bytes.append(QByteArray("word") + QByteArray::number(word) + ' ');
    }
    bytes.truncate(size);
    return bytes;
}
