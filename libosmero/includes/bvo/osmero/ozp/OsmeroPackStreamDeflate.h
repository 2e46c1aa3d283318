#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

#include <QByteArray>

#include <memory>

namespace bvo {
namespace osmero {

// Compresses to raw deflate (no zlib or gzip wrapper), handing on blocks of
// at most the output buffer's size.
class OSMERO_EXPORT OsmeroPackStreamDeflate : public AbstractOsmeroPackStream
{
public:
    // `level`: zlib's 0 to 9, or -1 for its default.
    OsmeroPackStreamDeflate(int level, int bufferSize);
    ~OsmeroPackStreamDeflate() override;

protected:
    bool doInit() override;
    int doConsume(const char* data, int len, const char*& out) override;
    bool doFinalize() override;

private:
    bool process(const char* data, int len, int flush);
    void end();

    struct ZStream;
    std::unique_ptr<ZStream> m_stream;
    int m_level;
    QByteArray m_buffer;
};

} // namespace osmero
} // namespace bvo
