#pragma once

#include "ButtonWords.h"

#include <QImage>
#include <QList>
#include <QString>

// Draws the game skin: every picture the window, its progress display,
// carousel, community menu and movie controls load from "theme/quenzo/",
// at the sizes they are laid out with, in one palette. No picture carries a
// caption; the only words are those of the button text pictures.
class SkinArt
{
public:
    struct Picture
    {
        QString name; // below theme/quenzo/
        QImage image;
    };

    // `family` draws the player's HD mark, `boldFamily` the button words.
    SkinArt(const QString& family, const QString& boldFamily);

    QList<Picture> pictures() const;

private:
    QImage textPicture(const ButtonWords::Text& text, const QString& language) const;
    QImage playerButton(const QString& name, const QColor& ink, bool lit) const;

    QString m_family;
    QString m_boldFamily;
};
