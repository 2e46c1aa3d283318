#pragma once

#include <bvo/osmero/ozp/PooledBuffer.h>

#include <vcdiff/OutputStringInterface.h>

#include <QtGlobal>

namespace bvo {
namespace osmero {

class AbstractOsmeroPackStream;

// Where the VCDIFF codec writes: batches its output into blocks of up to
// 1 MiB and pushes them into a stage. Output that would not fit is pushed
// directly instead of being copied. A failed push clears ok(); the stage
// checks it after every call into the codec.
class OpenVcdiffQByteArray : public vcdiff::OutputStringInterface
{
public:
    static constexpr size_t BufferSize = 1048576;

    OpenVcdiffQByteArray();
    ~OpenVcdiffQByteArray() override;

    OpenVcdiffQByteArray& append(const char* s, size_t n) override;
    // Resets the byte count only; buffered bytes stay.
    void clear() override;
    void push_back(char c) override;
    void ReserveAdditionalBytes(size_t n) override;
    // Bytes appended since the last flush or clear.
    size_t size() const override;

    // Pushes the buffered bytes on and resets the byte count.
    void flush();

    // `output` is not owned; the stage sets it before every codec call.
    void setOutput(AbstractOsmeroPackStream* output) { m_output = output; }
    void setOk(bool ok) { m_ok = ok; }
    bool ok() const { return m_ok; }
    // Every byte appended since construction.
    quint64 total() const { return m_total; }

private:
    bool push(const char* data, size_t n);

    bool m_ok = true;
    AbstractOsmeroPackStream* m_output = nullptr;
    PooledBuffer m_buffer;
    size_t m_count = 0;
    quint64 m_total = 0;
};

} // namespace osmero
} // namespace bvo
