/*
 * Builds a window with a "General" tab, to which callers add further tabs or labelled rows; it is
 * shown without blocking the caller.
 */
#include "OptionsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QTabWidget>
#include <QVBoxLayout>

namespace bvo {
namespace updater {

OptionsDialog::OptionsDialog(QWidget* parent) : QDialog(parent), m_tabs(new QTabWidget(this))
{
    // Qt shows "[*]" as a change mark only while the window is flagged as modified, which
    // markChanged() controls.
    setWindowTitle(tr("Options") + QStringLiteral("[*]"));
    auto* general = new QWidget;
    m_panel = new QFormLayout(general);
    m_tabs->addTab(general, tr("General"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    // The Close button has the reject role, so rejected is the signal it sends.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tabs);
    layout->addWidget(buttons);
}

void OptionsDialog::showDialog()
{
    show();
    raise();
    activateWindow();
}

void OptionsDialog::addPage(const QString& title, QWidget* page)
{
    m_tabs->addTab(page, title);
}

void OptionsDialog::markChanged(bool changed)
{
    setWindowModified(changed);
}

void OptionsDialog::addPanelWidget(QWidget* widget, const QString& label)
{
    m_panel->addRow(label, widget);
}

} // namespace updater
} // namespace bvo
