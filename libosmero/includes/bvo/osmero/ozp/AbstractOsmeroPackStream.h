#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QSharedPointer>
#include <QString>
#include <QtGlobal>

namespace bvo {
namespace osmero {

// One stage of a push chain that encodes or decodes a pack entry. Bytes
// consumed by a stage are transformed or inspected and pushed on into its
// output stage. A stage owns its output, so holding the head of a chain
// keeps the whole chain alive. Use: setOutput from head to tail,
// initOutputSize where the decoded size is known, init() once on the head,
// consume() per block, finalize() once. A call out of that order (consume
// before init, after a failure or after finalize) is refused with a
// warning; a stage that failed is abandoned.
class OSMERO_EXPORT AbstractOsmeroPackStream
{
public:
    // Special results of doConsume; n > 0 forwards n bytes from `out`,
    // 0 forwards nothing.
    static constexpr int CONSUME_FAIL = -1;
    static constexpr int CONSUME_OK = -2; // the stage pushed its output itself

    AbstractOsmeroPackStream() = default;
    virtual ~AbstractOsmeroPackStream();
    AbstractOsmeroPackStream(const AbstractOsmeroPackStream&) = delete;
    AbstractOsmeroPackStream& operator=(const AbstractOsmeroPackStream&) = delete;

    // The size of the decoded result, told before init().
    virtual void initOutputSize(quint64 size);

    // Initialises this stage, then its output; stops at the first failure.
    bool init();
    // A null `data` is accepted and reaches no stage.
    bool consume(const char* data, int len);
    // Finalizes this stage (which flushes into its output), then its output.
    bool finalize();

    void setOutput(const QSharedPointer<AbstractOsmeroPackStream>& output);

    // True once the stage has seen the end of its encoded stream; stages
    // whose input has no end marker of its own say true.
    virtual bool streamEnded() const;

    // Why the chain failed, as the stage where it failed said it; looked up
    // from this stage down its outputs. Empty while nothing failed or when
    // the failing stage gave no reason.
    QString errorString() const;

protected:
    // Records why this stage fails; the first reason stays.
    void setErrorString(const QString& reason);

    virtual bool doInit() = 0;
    virtual int doConsume(const char* data, int len, const char*& out) = 0;
    virtual bool doFinalize() = 0;

    // Null for the last stage.
    AbstractOsmeroPackStream* output() const { return m_output.data(); }

private:
    enum class State { Created, Ready, Failed, Finalized };

    // Logs the refused call and returns false.
    bool refuse(const char* call) const;

    QSharedPointer<AbstractOsmeroPackStream> m_output;
    State m_state = State::Created;
    QString m_errorString;
};

} // namespace osmero
} // namespace bvo
