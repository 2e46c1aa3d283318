#pragma once

#include "TooltipBase.h"

#include <bvo/updater/UpdaterError.h>

#include <QFont>
#include <QList>
#include <QSize>
#include <QString>

class QGraphicsProxyWidget;
class QScrollArea;

namespace bvo {
namespace updater {

class Label;
class SkinnedButton;

// The error box drawn in the main window's scene: the current error as rich
// text in a colour of its level, its details (when it has any) below in a
// quieter grey, over a row of framed text buttons. The first error adds
// "Details", which opens the host's diagnostic tool; where that can not
// open, the host has a note shown below the error instead. Given a height range,
// the box grows upward to hold its whole text; text taller than the range
// allows scrolls, with a scroll bar.
class CommonUpdaterErrorDialogBox : public TooltipBase
{
    Q_OBJECT

public:
    CommonUpdaterErrorDialogBox();
    ~CommonUpdaterErrorDialogBox() override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    // Shows the error: its own HTML as rich text (links to web pages and to
    // the host's "bvo" links work), any other text escaped, then its details
    // escaped. With a height range, the box then fits its height to the text.
    void setError(const UpdaterError& error);
    UpdaterError error() const { return m_currentError; }
    // A line below the error and its details, escaped, until the next
    // error; fits the height as setError does.
    void setNote(const QString& note);

    // A framed text button appended to the row, owned by the box; the caller
    // connects its clicked().
    SkinnedButton* addButton(const QString& text);
    // Sizes the text area and places the visible buttons.
    void updateLayout();
    // How tall the box may be: from now on its height follows its text within
    // [minimum, maximum], its bottom edge staying where it is, so that it
    // grows upward. With a maximum of 0 (the default) the box keeps the
    // rectangle it is given.
    void setHeightRange(qreal minimum, qreal maximum);

    Label* label() const { return m_label; }
    // The part of the box the text shows in; it scrolls the label.
    QScrollArea* textArea() const { return m_textArea; }
    SkinnedButton* detailsButton() const { return m_detailsButton; }

private slots:
    void showDetails();
    void openLink(const QString& link);

private:
    // What the label's size is worked out from.
    struct LabelMeasure
    {
        QSize area;
        QString text; // the label's markup
        QFont font;
        int margin = 0;
        int scrollBarWidth = 0;

        bool operator==(const LabelMeasure& other) const
        {
            return area == other.area && text == other.text && font == other.font && margin == other.margin
                   && scrollBarWidth == other.scrollBarWidth;
        }
    };

    // The label's text: the error, its details and the note.
    void showText();
    void fitHeight();
    // The label's size in a text area of the given size: the area's size
    // when the text fits, else its text's height beside the scroll bar.
    QSize labelSizeFor(const QSize& area);

    QScrollArea* m_textArea; // owns m_label; owned by m_proxy
    QGraphicsProxyWidget* m_proxy; // child item, deleted first by the destructor
    Label* m_label;
    SkinnedButton* m_detailsButton = nullptr;
    QList<SkinnedButton*> m_buttons; // child items
    UpdaterError m_currentError;
    QString m_note;
    qreal m_minimumHeight = 0;
    qreal m_maximumHeight = 0;
    LabelMeasure m_measuredFor; // an invalid area until the first measure
    QSize m_labelSize;
    bool m_labelSizeSettled = false; // the last two measures agreed
};

} // namespace updater
} // namespace bvo
