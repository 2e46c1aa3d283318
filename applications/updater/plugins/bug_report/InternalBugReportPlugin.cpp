/*
 * Builds and sends one bug report from a page in the host's options dialog. At start-up init
 * creates the page and a mailer and reads the server settings. A click runs sendReport, which
 * gathers text, screenshot and log archive into one message and hands it to the mailer without
 * waiting. The mailer's signals later lead to one of two message boxes and then to resetButton, so
 * the button's disabled state is what keeps two reports from overlapping.
 */
#include "InternalBugReportPlugin.h"

#include "SmtpMailer.h"
#include "VariantToString.h"

#include <bvo/updater/IOptionsDialog.h>
#include <bvo/updater/ISettingsManager.h>
#include <bvo/updater/Updater.h>
#include <bvo/updater/UpdaterPluginApi.h>

#include <vornik/Logger.h>
#include <vornik/Strings.h>
#include <vornik/ZipCompression.h>

#include <QBuffer>
#include <QDateTime>
#include <QFormLayout>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>

namespace bvo {
namespace updater {

namespace {

const char* const kSeparator = "\n\n----------------------\n\n";
const int kDefaultPort = 25;
const int kDefaultTimeoutSeconds = 60;

// Whether a setting's value must stay out of a report. The proxy plug-in
// keeps its credentials under "net.proxy.crendentials".
bool isSecretKey(const QString& key)
{
    // Matched as substrings in either case, so "auth.Token" is caught by "token". Both spellings
    // of the last word are needed, because "crendential" does not contain "credential".
    static const char* const words[] = {"password", "passwd", "secret", "token", "credential", "crendential"};
    for (const char* word : words) {
        if (key.contains(QLatin1String(word), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

} // namespace

bool InternalBugReportPlugin::init()
{
    // Checked before anything is created, so a failed init leaves nothing to undo.
    IOptionsDialog* dialog = api->getObject<IOptionsDialog>();
    if (!dialog)
        return false;

    auto* page = new QWidget;
    auto* layout = new QFormLayout(page);
    // Created without a parent; addRow puts the widget under page.
    m_description = new QTextEdit;
    layout->addRow(tr("Bug description"), m_description);
    m_button = new QPushButton;
    layout->addRow(m_button);
    connect(m_button, &QPushButton::clicked, this, &InternalBugReportPlugin::sendReport);
    resetButton();
    dialog->addPage(tr("Bug report"), page);

    m_mailer = new SmtpMailer(this);
    connect(m_mailer, &SmtpMailer::mailFailed, this, &InternalBugReportPlugin::onMailFailed);
    connect(m_mailer, &SmtpMailer::mailSent, this, &InternalBugReportPlugin::mailSent);
    // Server, port and time-out are read once here, so a later change does not reach this mailer.
    // The recipient is read again for each report.
    m_mailer->setServer(api->getSetting(QStringLiteral("bugreport.mail_server"), QString()).toString(),
                        api->getSetting(QStringLiteral("bugreport.mail_port"), kDefaultPort).toInt());
    // The setting is in seconds and the mailer takes milliseconds: the default 60 becomes 60000.
    m_mailer->setTimeout(
        1000 * api->getSetting(QStringLiteral("bugreport.mail_timeout"), kDefaultTimeoutSeconds).toInt());
    return true;
}

void InternalBugReportPlugin::resetButton()
{
    // The QPointer turns null when the page is destroyed, which can happen before the outcome of a
    // send arrives.
    if (!m_button)
        return;
    m_button->setText(tr("Send a bug report"));
    m_button->setEnabled(true);
}

QString InternalBugReportPlugin::settingsDump() const
{
    const ISettingsManager* settings = api->getObject<ISettingsManager>();
    if (!settings)
        return QString();
    QString dump;
    for (const QString& key : settings->keys()) {
        // For a secret key the value is not even fetched; the key itself still appears in the
        // dump.
        const QString value = isSecretKey(key) ? QStringLiteral("<redacted>")
                                               : variant_toString(settings->value(key, DefaultSettingsAttributes));
        // The two-argument arg fills both places in one pass, so a "%1" or "%2" inside a key or
        // value stays as it is.
        dump += QStringLiteral("%1 = %2 \n").arg(key, value);
    }
    return dump;
}

void InternalBugReportPlugin::sendReport()
{
    // No null checks are needed here: the slot runs from a click, so the button and the text field
    // beside it still exist.
    m_button->setText(tr("Sending...."));
    m_button->setEnabled(false);

    SmtpMailer::Message message;
    message.subject = QStringLiteral("[Automatic osmero bug report]");
    message.recipient = api->getSetting(QStringLiteral("bugreport.recipient"), QString()).toString();
    message.date = QDateTime::currentDateTime();
    message.body = m_description->toPlainText() + QLatin1String(kSeparator) + bv_user_name() +
                   QLatin1String(kSeparator) + settingsDump();

    // The value is null when the setting is absent or holds no widget; the report then goes
    // without a screenshot, as it does when saving the PNG fails.
    if (auto* window = api->getSetting(QStringLiteral("MAIN_WINDOW")).value<QWidget*>()) {
        QByteArray png;
        QBuffer buffer(&png);
        if (buffer.open(QIODevice::WriteOnly) && window->grab().save(&buffer, "PNG"))
            message.attachments.append({QStringLiteral("screenshot.png"), "image/png", png, QString()});
    }

    // A private directory: no other user can guess or replace the archive.
    message.files = std::make_shared<QTemporaryDir>();
    const QString logs = api->getSetting(QString::fromLatin1(UPSETTING_DATALOCATION), QString()).toString() +
                         QStringLiteral("/logs");
    const QString archive = message.files->filePath(QStringLiteral("logs.zip"));
    ZipCompression zip;
    // The archive is attached by path and read only during the send, so message.files must keep
    // the directory alive until then. If the zip fails, the report still goes out and the reason
    // is logged.
    if (message.files->isValid() && zip.compress(archive, logs, 254))
        message.attachments.append({QStringLiteral("logs.zip"), "application/octet-stream", QByteArray(), archive});
    else
        BV_LOG(4, QStringLiteral("Bug report without logs: %1").arg(zip.errorString()));

    m_mailer->send(message);
}

void InternalBugReportPlugin::mailSent()
{
    // The box blocks until it is answered, so the button stays disabled until the user has closed
    // it.
    QMessageBox::information(nullptr, tr("Bug report sent"), tr("Thanks for sending this bug report."),
                             QMessageBox::Ok);
    resetButton();
}

void InternalBugReportPlugin::onMailFailed(int id, int code, const QByteArray& reply)
{
    Q_UNUSED(id);
    Q_UNUSED(code);
    Q_UNUSED(reply);
    QMessageBox::critical(nullptr, tr("Error"),
                          tr("The bug report was not sent due to an error while sending the mail."), QMessageBox::Ok);
    resetButton();
}

} // namespace updater
} // namespace bvo
