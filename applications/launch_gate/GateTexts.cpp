#include "GateTexts.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

GateTexts GateTexts::init_translations(const QString& language, const QString& systemName)
{
    GateTexts texts;
    if (language == QLatin1String("fr")) {
        texts.unsupportedSystemTitle = QStringLiteral("Quenzo n'est pas compatible avec votre système %1 :(");
        texts.unsupportedSystemMessage = QStringLiteral(
            "Si vous souhaitez faire rembourser un abonnement en cours, merci de contacter le support en fournissant "
            "le code suivant.\n\n%@");
        texts.supportButtonText = QStringLiteral("Contacter le service client");
        texts.clipboardButonText = QStringLiteral("Copier dans le presse-papier");
        texts.quitButtonText = QStringLiteral("Quitter");
    } else if (language == QLatin1String("de")) {
        texts.unsupportedSystemTitle =
            QStringLiteral("Sorry, aber QUENZO ist leider nicht kompatibel zur verwendeten %1 - Version.");
        texts.unsupportedSystemMessage = QStringLiteral(
            "Wenn ihr ein Abonnement am Laufen habt, dann schickt bitte den untenstehenden Code an den Support, um "
            "eine Rückerstattung zu erhalten.\n\n%@");
        texts.supportButtonText = QStringLiteral("Den Support kontaktieren");
        texts.clipboardButonText = QStringLiteral("Den Client-Code in die Zwischenablage kopieren");
        texts.quitButtonText = QStringLiteral("Schließen");
    } else if (language == QLatin1String("es")) {
        texts.unsupportedSystemTitle = QStringLiteral("Lo sentimos, QUENZO no es compatible con tu versión de %1.");
        texts.unsupportedSystemMessage = QStringLiteral(
            "Si ya estás abonado, envía el código que te indicamos aquí abajo al soporte para que podamos "
            "reembolsarte.\n\n%@");
        texts.supportButtonText = QStringLiteral("Ponerte en contacto con el soporte");
        texts.clipboardButonText = QStringLiteral("Copiar en el Portapapeles");
        texts.quitButtonText = QStringLiteral("Cerrar");
    } else if (language == QLatin1String("it")) {
        texts.unsupportedSystemTitle =
            QStringLiteral("Siamo spiacenti, QUENZO non è compatibile con la tua versione di %1.");
        texts.unsupportedSystemMessage = QStringLiteral(
            "Se sei già abbonato, invia il codice sottostante al Supporto per ottenere un rimborso..\n\n%@");
        texts.supportButtonText = QStringLiteral("Contatta il Supporto");
        texts.clipboardButonText = QStringLiteral("Copia negli appunti");
        texts.quitButtonText = QStringLiteral("Abbandona");
    } else {
        texts.unsupportedSystemTitle = QStringLiteral("Sorry, Quenzo is not compatible with your %1 system :(");
        texts.unsupportedSystemMessage = QStringLiteral(
            "If you have already subscribed, please send the code bellow to our customer service in order to get a "
            "refund.\n\n%@");
        texts.supportButtonText = QStringLiteral("Contact Customer Service");
        texts.clipboardButonText = QStringLiteral("Put in clipboard");
        texts.quitButtonText = QStringLiteral("Quit");
    }
    texts.unsupportedSystemTitle = texts.unsupportedSystemTitle.arg(systemName);
    return texts;
}

QString GateTexts::userLanguage(const QProcessEnvironment& environment)
{
    QString locale;
    for (const QString& entry : environment.value(QStringLiteral("LANGUAGE")).split(QLatin1Char(':'))) {
        if (!entry.isEmpty()) {
            locale = entry;
            break;
        }
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!locale.isEmpty())
            break;
        locale = environment.value(QLatin1String(name));
    }

    // language[_region][.encoding][@modifier]
    const int end = locale.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (end >= 0)
        locale.truncate(end);
    const int separator = locale.indexOf(QLatin1Char('_'));
    if (separator > 0 && locale.midRef(separator + 1).compare(locale.leftRef(separator), Qt::CaseInsensitive) == 0)
        locale.truncate(separator);
    return locale;
}
