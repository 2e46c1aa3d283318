#pragma once

#include <QDialog>

#include <memory>

class Ui_ProxyAuthenticationDialog;

namespace bvo {
namespace updater {

// Asks the user for a proxy's user name and password. The message is shown
// as plain text: it carries the proxy's realm, which the proxy chose.
class ProxyAuthenticationDialog : public QDialog
{
    Q_OBJECT

public:
    explicit ProxyAuthenticationDialog(QWidget* parent = nullptr);
    ~ProxyAuthenticationDialog() override;

    void setMessage(const QString& message);
    void setUser(const QString& user);
    QString user() const;
    QString password() const;

private:
    std::unique_ptr<Ui_ProxyAuthenticationDialog> m_ui;
};

} // namespace updater
} // namespace bvo
