#pragma once

#include "TooltipBase.h"

#include <bvo/updater/UpdaterError.h>

#include <QList>

namespace bvo {
namespace updater {

class Label;
class SkinnedButton;

// The error box drawn in the main window's scene: the current error as rich
// text in a colour of its level, over a row of framed text buttons. The
// first error adds "Details", which opens the host's diagnostic tool.
class CommonUpdaterErrorDialogBox : public TooltipBase
{
    Q_OBJECT

public:
    CommonUpdaterErrorDialogBox();
    ~CommonUpdaterErrorDialogBox() override;

    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget = nullptr) override;

    // Shows the error: its own HTML as rich text (links to web pages and to
    // the host's "bvo" links work), any other text escaped.
    void setError(const UpdaterError& error);
    UpdaterError error() const { return m_currentError; }

    // A framed text button appended to the row, owned by the box; the caller
    // connects its clicked().
    SkinnedButton* addButton(const QString& text);
    // Sizes the text area and places the visible buttons.
    void updateLayout();

    Label* label() const { return m_label; }
    SkinnedButton* detailsButton() const { return m_detailsButton; }

private slots:
    void showDetails();
    void openLink(const QString& link);

private:
    Label* m_label;
    SkinnedButton* m_detailsButton = nullptr;
    QList<SkinnedButton*> m_buttons; // child items
    UpdaterError m_currentError;
};

} // namespace updater
} // namespace bvo
