#pragma once

#include <QGraphicsPixmapItem>
#include <QObject>
#include <QUrl>

namespace bvo {
namespace updater {

// A carousel picture that remembers its item's link; the carousel view
// connects a button to urlButtonClicked() to open it.
class CarouselImageItem : public QObject, public QGraphicsPixmapItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    CarouselImageItem(const QPixmap& pixmap, const QUrl& url, QGraphicsItem* parent = nullptr);

    QUrl url() const { return m_url; }

public slots:
    void urlButtonClicked();

private:
    QUrl m_url;
};

} // namespace updater
} // namespace bvo
