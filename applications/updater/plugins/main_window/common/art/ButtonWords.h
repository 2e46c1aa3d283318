#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

// The words the skin's text pictures carry: one picture per text and
// language ("txt/<text>_<language>.png"), laid over a button face at run
// time.
class ButtonWords
{
public:
    struct Text
    {
        QString name; // "play", "play_disabled", "tutorial", "update"
        QSize size;   // of the text picture
        bool disabled; // drawn for the disabled face
        QStringList languages;
    };

    // Every text with the languages it is drawn in.
    static QList<Text> texts();
    // The word of a text in a language; empty when there is none.
    static QString word(const QString& text, const QString& language);
};
