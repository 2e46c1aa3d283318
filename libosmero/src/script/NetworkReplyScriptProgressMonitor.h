#pragma once

#include <QObject>
#include <QScriptValue>

namespace bvo {
namespace osmero {

// Hands a file download's progress to a script function(current, total);
// counts wrap to 32 bits, so an unknown total (-1) arrives as 4294967295.
class NetworkReplyScriptProgressMonitor : public QObject
{
    Q_OBJECT

public:
    // A value that is no function makes the monitor do nothing.
    explicit NetworkReplyScriptProgressMonitor(const QScriptValue& function, QObject* parent = nullptr);

public slots:
    void onDownloadProgress(qint64 current, qint64 total);

private:
    QScriptValue m_function;
};

} // namespace osmero
} // namespace bvo
