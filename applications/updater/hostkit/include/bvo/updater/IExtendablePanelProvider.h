#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace bvo {
namespace updater {

// The options dialog's panel of extra widgets; implemented by the object
// behind IOptionsDialog.
class IExtendablePanelProvider
{
public:
    virtual ~IExtendablePanelProvider() = default;

    // Adds the widget with its label; the panel takes the widget.
    virtual void addPanelWidget(QWidget* widget, const QString& label) = 0;
};

} // namespace updater
} // namespace bvo

#define IExtendablePanelProvider_iid "com.brenvo.updater.IExtendablePanelProvider"
Q_DECLARE_INTERFACE(bvo::updater::IExtendablePanelProvider, IExtendablePanelProvider_iid)
