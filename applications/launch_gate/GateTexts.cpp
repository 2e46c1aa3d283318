/*
 * Derives the user's language from the environment and picks the dialog texts for it. userLanguage
 * reduces a locale to a form such as "fr" or "fr_CA", and init_translations compares that exactly
 * with the table rows, so a region that stays in the name leads to English. The system name is put
 * into the title here, while "%@" in the message is left for the dialog to replace.
 */
#include "GateTexts.h"

#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStringList>

#include <iterator>

namespace {

struct Translation
{
    const char* language;
    const char* title; // %1: the system's name
    const char* message;
    const char* supportButton;
    const char* clipboardButton;
    const char* quitButton;
};

// English last: every other language falls back to it.
const Translation translations[] = {
    {"fr", "Quenzo n'est pas compatible avec votre système %1 :(",
     "Si vous souhaitez faire rembourser un abonnement en cours, merci de contacter le support en fournissant le "
     "code suivant.\n\n%@",
     "Contacter le service client", "Copier dans le presse-papier", "Quitter"},
    {"de", "Sorry, aber QUENZO ist leider nicht kompatibel zur verwendeten %1 - Version.",
     "Wenn ihr ein Abonnement am Laufen habt, dann schickt bitte den untenstehenden Code an den Support, um eine "
     "Rückerstattung zu erhalten.\n\n%@",
     "Den Support kontaktieren", "Den Client-Code in die Zwischenablage kopieren", "Schließen"},
    {"es", "Lo sentimos, QUENZO no es compatible con tu versión de %1.",
     "Si ya estás abonado, envía el código que te indicamos aquí abajo al soporte para que podamos "
     "reembolsarte.\n\n%@",
     "Ponerte en contacto con el soporte", "Copiar en el Portapapeles", "Cerrar"},
    {"it", "Siamo spiacenti, QUENZO non è compatibile con la tua versione di %1.",
     "Se sei già abbonato, invia il codice sottostante al Supporto per ottenere un rimborso..\n\n%@",
     "Contatta il Supporto", "Copia negli appunti", "Abbandona"},
    {"en", "Sorry, Quenzo is not compatible with your %1 system :(",
     "If you have already subscribed, please send the code bellow to our customer service in order to get a "
     "refund.\n\n%@",
     "Contact Customer Service", "Put in clipboard", "Quit"},
};

} // namespace

GateTexts GateTexts::init_translations(const QString& language, const QString& systemName)
{
    // Set before the search, so that no match still leaves a usable row. A row added after the
    // English one would become the fallback.
    const Translation* chosen = &translations[std::size(translations) - 1];
    for (const Translation& translation : translations) {
        if (language == QLatin1String(translation.language)) {
            chosen = &translation;
            break;
        }
    }
    GateTexts texts;
    // The title alone goes through arg(), as it alone holds "%1". The table is plain UTF-8 bytes,
    // hence the explicit conversion of each text.
    texts.unsupportedSystemTitle = QString::fromUtf8(chosen->title).arg(systemName);
    texts.unsupportedSystemMessage = QString::fromUtf8(chosen->message);
    texts.supportButtonText = QString::fromUtf8(chosen->supportButton);
    texts.clipboardButonText = QString::fromUtf8(chosen->clipboardButton);
    texts.quitButtonText = QString::fromUtf8(chosen->quitButton);
    return texts;
}

QString GateTexts::userLanguage(const QProcessEnvironment& environment)
{
    QString locale;
    // Empty entries are skipped: ":de:fr" gives "de". An unset LANGUAGE splits into one empty
    // entry and leaves `locale` empty.
    for (const QString& entry : environment.value(QStringLiteral("LANGUAGE")).split(QLatin1Char(':'))) {
        if (!entry.isEmpty()) {
            locale = entry;
            break;
        }
    }
    // Tried in order of precedence until one is non-empty, so a variable set to nothing counts as
    // unset. When all are empty the result is empty too, which init_translations answers with
    // English.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (!locale.isEmpty())
            break;
        locale = environment.value(QLatin1String(name));
    }

    // language[_region][.encoding][@modifier]
    const int end = locale.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    // This cut must come before the region test: in "fr_FR.UTF-8" the region would otherwise read
    // "FR.UTF-8" and never equal "fr".
    if (end >= 0)
        locale.truncate(end);
    const int separator = locale.indexOf(QLatin1Char('_'));
    // Case is ignored, so "de_DE" becomes "de", while "de_AT" stays whole. Requiring a position
    // above 0 rules out both a missing separator and an empty language before it.
    if (separator > 0 && locale.midRef(separator + 1).compare(locale.leftRef(separator), Qt::CaseInsensitive) == 0)
        locale.truncate(separator);
    return locale;
}
