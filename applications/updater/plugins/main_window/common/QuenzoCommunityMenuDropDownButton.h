#pragma once

#include <QGraphicsItem>
#include <QObject>

namespace bvo {
namespace updater {

class SkinnedButton;

// The game-logo button that opens and closes the community menu: the down
// look while the menu is closed, the up look while it is open.
class QuenzoCommunityMenuDropDownButton : public QObject, public QGraphicsItem
{
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    QuenzoCommunityMenuDropDownButton();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    SkinnedButton* downButton() const { return m_down; }
    SkinnedButton* upButton() const { return m_up; }

public slots:
    void showDown();
    void showUp();

signals:
    void clicked();
    void entered();
    void leaved();

private:
    SkinnedButton* createButton(const QString& normal, const QString& hover, const QString& pressed);

    SkinnedButton* m_down; // child items
    SkinnedButton* m_up;
};

} // namespace updater
} // namespace bvo
