#pragma once

#include <bvo/updater/UpdaterError.h>

namespace bvo {
namespace updater {

// The plain error: two texts, a code and a level.
class UpdaterErrorPrivate : public IUpdaterErrorPrivate
{
public:
    UpdaterErrorPrivate(const QString& text, const QString& html, qint32 errorCode, UpdaterError::Level level);

    QString text() const override;
    QString html() const override;
    qint32 errorCode() const override { return m_errorCode; }
    int level() const override { return m_level; }
    bool hasHtml() const override { return !m_html.isEmpty(); }

private:
    const QString m_text;
    const QString m_html;
    const qint32 m_errorCode;
    const UpdaterError::Level m_level;
};

} // namespace updater
} // namespace bvo
