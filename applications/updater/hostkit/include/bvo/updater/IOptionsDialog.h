#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace bvo {
namespace updater {

// The host's options dialog. Find it with UpdaterPluginApi::getObject and
// the implementing QObject with getQObject.
class IOptionsDialog
{
public:
    virtual ~IOptionsDialog() = default;

    virtual void showDialog() = 0;
    // Adds a page under a translated title; the dialog takes the page.
    virtual void addPage(const QString& title, QWidget* page) = 0;
    // A page saved its settings.
    virtual void markChanged(bool changed) = 0;
};

} // namespace updater
} // namespace bvo

#define IOptionsDialog_iid "com.brenvo.updater.IOptionsDialog"
Q_DECLARE_INTERFACE(bvo::updater::IOptionsDialog, IOptionsDialog_iid)
