#pragma once

#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Catches, while it lives, the links the code under test hands to
// QDesktopServices::openUrl for the given schemes, so that nothing reaches
// the desktop and the test can see what was opened.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    explicit OpenedUrls(const QStringList& schemes = {"http", "https", "bvo", "file", "ftp", "mailto", "javascript",
                                                      "data", "qrc"});
    ~OpenedUrls() override;

    QList<QUrl> urls() const { return m_urls; }
    void clear() { m_urls.clear(); }

public slots:
    void open(const QUrl& url);

private:
    QStringList m_schemes;
    QList<QUrl> m_urls;
};
