#pragma once

#include <QColor>
#include <QGraphicsItemGroup>
#include <QObject>
#include <QString>

class QGraphicsPixmapItem;
class QGraphicsSimpleTextItem;

namespace bvo {
namespace osmero {
class Progress;
}

namespace updater {

// One update group above the bar: its coloured square, its name with the
// time left or the sizes, and a check mark once it is complete.
class QuenzoProgressStep : public QObject, public QGraphicsItemGroup
{
    Q_OBJECT

public:
    QuenzoProgressStep(const QString& label, const QColor& color, QGraphicsItem* parent = nullptr);

    // `index` is the step's position among the report's groups.
    void setProgress(int id, int index, const bvo::osmero::Progress& progress, bool showSizes);
    void setComplete(bool done);
    QRectF boundingRect() const override;

    // The name shown for a group label.
    static QString labelName(const QString& label);

    QString text() const;
    QGraphicsPixmapItem* square() const { return m_square; }
    QGraphicsPixmapItem* checkMark() const { return m_checkMark; }

private:
    void setText(const QString& text);
    void placeCheckMark();

    QGraphicsPixmapItem* m_square; // child item
    QGraphicsPixmapItem* m_checkMark = nullptr; // child item, made when first complete
    QGraphicsSimpleTextItem* m_text; // child item
    QString m_label;
};

} // namespace updater
} // namespace bvo
