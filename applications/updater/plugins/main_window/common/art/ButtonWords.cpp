#include "ButtonWords.h"

#include <QMap>

namespace {

// The play texts exist in every language, the tutorial and disabled play
// texts in all but JP. DejaVu Sans holds no Japanese or Chinese glyphs, so
// JP and ZH carry the English words rather than empty boxes.
const QStringList kAllLanguages = {"DE", "EN", "ES", "FR", "IT", "JP", "PT", "RU", "ZH"};
const QStringList kWithoutJapanese = {"DE", "EN", "ES", "FR", "IT", "PT", "RU", "ZH"};

using Words = QMap<QString, QString>;

const Words kPlay = {{"DE", "Spielen"}, {"EN", "Play"},  {"ES", "Jugar"},
                     {"FR", "Jouer"},   {"IT", "Gioca"}, {"JP", "Play"},
                     {"PT", "Jogar"},   {"RU", QStringLiteral("Играть")}, {"ZH", "Play"}};
const Words kTutorial = {{"DE", "Tutorial"}, {"EN", "Tutorial"}, {"ES", "Tutorial"},
                         {"FR", "Tutoriel"}, {"IT", "Tutorial"}, {"PT", "Tutorial"},
                         {"RU", QStringLiteral("Обучение")}, {"ZH", "Tutorial"}};
const Words kUpdate = {{"DE", "Aktualisieren"}, {"EN", "Update"},   {"ES", "Actualizar"},
                       {"FR", QStringLiteral("Mettre à jour")}, {"IT", "Aggiorna"},
                       {"JP", "Update"}, {"PT", "Atualizar"}, {"RU", QStringLiteral("Обновить")},
                       {"ZH", "Update"}};

} // namespace

QList<ButtonWords::Text> ButtonWords::texts()
{
    return {
        {"play", {190, 28}, false, kAllLanguages},
        // The play button while an update runs: the same word, greyed.
        {"play_disabled", {190, 28}, true, kWithoutJapanese},
        {"tutorial", {190, 28}, false, kWithoutJapanese},
        {"update", {150, 24}, false, kAllLanguages},
    };
}

QString ButtonWords::word(const QString& text, const QString& language)
{
    if (text == QLatin1String("play") || text == QLatin1String("play_disabled"))
        return kPlay.value(language);
    if (text == QLatin1String("tutorial"))
        return kTutorial.value(language);
    if (text == QLatin1String("update"))
        return kUpdate.value(language);
    return QString();
}
