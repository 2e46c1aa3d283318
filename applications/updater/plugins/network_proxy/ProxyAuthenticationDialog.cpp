/*
 * Wraps the generated form: the caller sets the texts, runs the dialog and reads the fields back,
 * which a cancel does not clear.
 */
#include "ProxyAuthenticationDialog.h"

#include "ui_ProxyAuthenticationDialog.h"

namespace bvo {
namespace updater {

ProxyAuthenticationDialog::ProxyAuthenticationDialog(QWidget* parent)
    : QDialog(parent), m_ui(new Ui_ProxyAuthenticationDialog)
{
    m_ui->setupUi(this);
}

// Defined here, where the form's type is complete, as the unique_ptr must be able to delete it.
ProxyAuthenticationDialog::~ProxyAuthenticationDialog() = default;

void ProxyAuthenticationDialog::setMessage(const QString& message)
{
    m_ui->label->setText(message);
}

void ProxyAuthenticationDialog::setUser(const QString& user)
{
    m_ui->m_userText->setText(user);
}

QString ProxyAuthenticationDialog::user() const
{
    return m_ui->m_userText->text();
}

QString ProxyAuthenticationDialog::password() const
{
    return m_ui->m_password->text();
}

} // namespace updater
} // namespace bvo
