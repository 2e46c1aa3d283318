// The multipart/byteranges answer of a multi-range request, driven through
// the reply as the pack downloader uses it. Every request is answered 206
// by an in-process reply: the first input byte sets the size of the pieces
// the body arrives in, the first line is the Content-Type header, the rest
// the body.
#include "FuzzSupport.h"

#include "net/MultiRangeHttpReply.h"

#include <bvo/osmero/NetworkAccessManager.h>

#include <QEventLoop>
#include <QTimer>

using namespace bvo::osmero;

namespace {

struct Answer
{
    int piece = 1;
    QByteArray contentType;
    QByteArray body;
};

// Serves the answer piece by piece, one event per piece, then finishes.
class PieceReply : public QNetworkReply
{
public:
    PieceReply(const QNetworkRequest& request, const Answer& answer, QObject* parent)
        : QNetworkReply(parent), m_answer(answer)
    {
        setRequest(request);
        setUrl(request.url());
        setOperation(QNetworkAccessManager::GetOperation);
        setAttribute(QNetworkRequest::HttpStatusCodeAttribute, 206);
        setRawHeader("Content-Type", answer.contentType);
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
        QTimer::singleShot(0, this, [this] {
            emit metaDataChanged();
            deliver();
        });
    }

    void abort() override
    {
        m_aborted = true;
        if (!isFinished()) {
            setFinished(true);
            emit finished();
        }
    }
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return m_available - m_read + QIODevice::bytesAvailable(); }

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        const qint64 n = qMin(maxSize, m_available - m_read);
        memcpy(data, m_answer.body.constData() + m_read, size_t(n));
        m_read += n;
        return n;
    }

private:
    void deliver()
    {
        if (m_aborted)
            return;
        if (m_available < m_answer.body.size()) {
            m_available = qMin<qint64>(m_available + m_answer.piece, m_answer.body.size());
            emit readyRead();
            QTimer::singleShot(0, this, [this] { deliver(); });
            return;
        }
        setFinished(true);
        emit finished();
    }

    Answer m_answer;
    qint64 m_available = 0;
    qint64 m_read = 0;
    bool m_aborted = false;
};

class AnsweringManager : public NetworkAccessManager
{
public:
    explicit AnsweringManager(const Answer& answer) : NetworkAccessManager(nullptr), m_answer(answer) {}

protected:
    QNetworkReply* createRequest(Operation, const QNetworkRequest& request, QIODevice*) override
    {
        return new PieceReply(request, m_answer, this);
    }

private:
    Answer m_answer;
};

} // namespace

OSMERO_FUZZ_INIT

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    Answer answer;
    answer.piece = 1 + data[0];
    const QByteArray rest = fuzzBytes(data + 1, size - 1);
    const int lineEnd = rest.indexOf('\n');
    answer.contentType = lineEnd < 0 ? rest : rest.left(lineEnd);
    answer.body = lineEnd < 0 ? QByteArray() : rest.mid(lineEnd + 1);

    AnsweringManager manager(answer);
    bvo::RangeList<quint64> ranges;
    ranges << bvo::Range<quint64>(0, 9) << bvo::Range<quint64>(20, 29) << bvo::Range<quint64>(40, 44);
    MultiRangeHttpReply reply(&manager, QUrl(QStringLiteral("http://127.0.0.1/pack")), ranges, 100);
    QEventLoop loop;
    QObject::connect(&reply, &MultiRangeHttpReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&reply, &MultiRangeHttpReply::error, &loop, &QEventLoop::quit);
    QObject::connect(&reply, &QIODevice::readyRead, [&reply] {
        char buffer[64];
        while (reply.bytesAvailable() > 0 && reply.read(buffer, sizeof buffer) > 0) {
        }
    });
    reply.start();
    loop.exec();
    return 0;
}
