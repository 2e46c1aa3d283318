#pragma once

#include <bvo/updater/IUpdaterErrorPrivate.h>

namespace bvo {
namespace updater {

class PlayerFailureText;

// A failed run as the window shows it (UpdaterError(new EngineFailureError(...))):
// the player's words as HTML (what happened, the paths it concerns, what to
// do), the error's number and technical cause as the details; `text` is the
// plain text for the log and the other plug-ins. Level Error, `errorCode`
// the engine's error type.
class EngineFailureError : public IUpdaterErrorPrivate
{
public:
    EngineFailureError(const PlayerFailureText& words, const QString& text, int errorCode);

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
