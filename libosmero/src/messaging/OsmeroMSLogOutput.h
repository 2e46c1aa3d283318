#pragma once

#include <vornik/AbstractLoggerOutput.h>

#include <QPointer>

namespace bvo {
namespace osmero {

class OsmeroMSPeer;

// Sends every log line, at every level, through a peer as "LOG". Lines
// logged on any thread are handed to the peer's thread by a queued call, so
// sending never runs inside the logger's lock. Remove the output from the
// logger before the peer goes.
class OsmeroMSLogOutput : public bvo::AbstractLoggerOutput
{
public:
    explicit OsmeroMSLogOutput(OsmeroMSPeer* peer);

    void write(const bvo::LogRecord& record) override;

private:
    QPointer<OsmeroMSPeer> m_peer; // not owned
};

} // namespace osmero
} // namespace bvo
