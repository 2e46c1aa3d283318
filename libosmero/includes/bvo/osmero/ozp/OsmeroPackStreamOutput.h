#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <bvo/osmero/ozp/AbstractOsmeroPackStream.h>

namespace bvo {
namespace osmero {

// The last stage: hands every block, empty ones included, to a plain write
// function; the function's false stops the work.
class OSMERO_EXPORT OsmeroPackStreamOutput : public AbstractOsmeroPackStream
{
public:
    typedef bool (*WriteFunction)(const char* data, int len, void* userData);

    // `userData` is not owned; it is passed to every call.
    OsmeroPackStreamOutput(WriteFunction write, void* userData);

protected:
    bool doInit() override;
    int doConsume(const char* data, int len, const char*& out) override;
    bool doFinalize() override;

private:
    WriteFunction m_write;
    void* m_userData;
};

} // namespace osmero
} // namespace bvo
