#pragma once

#include <bvo/updater/UpdaterPlugin.h>

#include <QByteArray>
#include <QPointer>

class QPushButton;
class QTextEdit;

namespace bvo {
namespace updater {

class SmtpMailer;

// Adds a "Bug report" page to the host's options dialog. A report is one
// mail: the user's description, login name and every host setting (secrets
// redacted), a screenshot of the main window ("MAIN_WINDOW") and a zip of
// the updater's logs ("data_dir"/logs).
//
// Settings: "bugreport.mail_server" and "bugreport.recipient" (deployment
// values), "bugreport.mail_port" (25 by default) and
// "bugreport.mail_timeout" (seconds a send may take, 60 by default).
class InternalBugReportPlugin : public UpdaterPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID UPDATER_PLUGIN_IID)

public:
    // False without the host's options dialog.
    bool init() override;

    void resetButton();

private slots:
    void sendReport();
    void mailSent();
    void onMailFailed(int id, int code, const QByteArray& reply);

private:
    QString settingsDump() const;

    // Owned by the page, which the options dialog owns.
    QPointer<QTextEdit> m_description;
    QPointer<QPushButton> m_button;
    SmtpMailer* m_mailer = nullptr; // child
};

} // namespace updater
} // namespace bvo
