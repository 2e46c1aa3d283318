#pragma once

#include <QString>

class QProcessEnvironment;

// The five texts of the refusal dialog, in the user's language.
struct GateTexts
{
    QString unsupportedSystemTitle;
    // Holds "%@" where the support code goes.
    QString unsupportedSystemMessage;
    QString supportButtonText;
    QString clipboardButonText;
    QString quitButtonText;

    // The texts of `language`, compared exactly with "fr", "de", "es" and "it";
    // any other language takes the English texts. `systemName` is the running
    // system's name, which the titles mention.
    static GateTexts init_translations(const QString& language, const QString& systemName);

    // The user's language: the first entry of LANGUAGE, else LC_ALL,
    // LC_MESSAGES or LANG, without encoding or modifier. A region that only
    // repeats the language ("fr_FR") counts as the language itself; others
    // stay ("fr_CA").
    static QString userLanguage(const QProcessEnvironment& environment);
};
