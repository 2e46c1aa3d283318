#pragma once

#include <QAction>
#include <QUrl>

namespace bvo {
namespace updater {

// An action that opens its URL for the user when triggered (web links
// only, see LinkGate).
class OpenLinkAction : public QAction
{
    Q_OBJECT

public:
    OpenLinkAction(const QString& text, const QUrl& url, QObject* parent);

    // The URL is not empty and is valid.
    bool isValid() const;
    QUrl url() const { return m_url; }

private slots:
    void openLink();

private:
    QUrl m_url;
};

} // namespace updater
} // namespace bvo
