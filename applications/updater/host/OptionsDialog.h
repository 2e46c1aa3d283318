#pragma once

#include <bvo/updater/IExtendablePanelProvider.h>
#include <bvo/updater/IOptionsDialog.h>

#include <QDialog>

class QFormLayout;
class QTabWidget;

namespace bvo {
namespace updater {

// The host's options dialog: one tab per page the plug-ins add, and a
// "General" tab whose panel holds the extra widgets.
class OptionsDialog : public QDialog, public IOptionsDialog, public IExtendablePanelProvider
{
    Q_OBJECT
    Q_INTERFACES(bvo::updater::IOptionsDialog bvo::updater::IExtendablePanelProvider)

public:
    explicit OptionsDialog(QWidget* parent = nullptr);

    void showDialog() override;
    void addPage(const QString& title, QWidget* page) override;
    void markChanged(bool changed) override;
    void addPanelWidget(QWidget* widget, const QString& label) override;

    QTabWidget* tabs() const { return m_tabs; }
    bool isChanged() const { return isWindowModified(); }

private:
    QTabWidget* m_tabs;   // child
    QFormLayout* m_panel; // owned by the panel page
};

} // namespace updater
} // namespace bvo
