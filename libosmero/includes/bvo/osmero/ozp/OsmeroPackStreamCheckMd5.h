#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

#include <QByteArray>
#include <QCryptographicHash>

namespace bvo {
namespace osmero {

// Computes the MD5 of the bytes passing through and, at finalize, fails
// unless it equals the expected 16 raw bytes.
class OSMERO_EXPORT OsmeroPackStreamCheckMd5 : public AbstractOsmeroPackStream
{
public:
    explicit OsmeroPackStreamCheckMd5(const QByteArray& expectedMd5);

protected:
    bool doInit() override;
    int doConsume(const char* data, int len, const char*& out) override;
    bool doFinalize() override;

    QCryptographicHash m_hash{QCryptographicHash::Md5};

private:
    QByteArray m_expected;
};

} // namespace osmero
} // namespace bvo
