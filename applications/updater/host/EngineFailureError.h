#pragma once

#include <bvo/updater/IUpdaterErrorPrivate.h>

namespace bvo {
namespace osmero {
class FailureText;
}

namespace updater {

// A failed run as the window shows it (UpdaterError(new EngineFailureError(...))):
// the headline, in words, and on a line of its own what to do, as HTML; the
// error's number and the engine's own description of what failed as the
// details; osmero-update's failure line as the plain text, for the log and
// the other plug-ins. Level Error, the engine's error type as the code.
class EngineFailureError : public IUpdaterErrorPrivate
{
public:
    // `center`: the update center's URL as the deployment gives it.
    EngineFailureError(const osmero::FailureText& failure, int errorCode, const QString& center);

    QString text() const override { return m_text; }
    QString html() const override { return m_html; }
    qint32 errorCode() const override { return m_errorCode; }
    int level() const override;
    QString details() const override { return m_details; }
    bool hasHtml() const override { return true; }

private:
    QString m_text;
    QString m_html;
    QString m_details;
    qint32 m_errorCode;
};

} // namespace updater
} // namespace bvo
