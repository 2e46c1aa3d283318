#pragma once

#include <QImage>
#include <QPixmap>
#include <QString>

namespace bvo {
namespace updater {

// Makes the skin's compiled pictures and fonts reachable under
// ":/theme/quenzo/"; once per process, whoever asks first.
void bv_load_skin_resources();

// Registers the skin's fonts with the application and maps the families
// its items ask for ("Zag Bold", "Myriad pro", "Miriad Pro", "Londrina
// Solid", "Gisha") to the font they are made of, so that texts measure the
// same everywhere. Files that are missing or unusable are skipped.
void bv_register_skin_fonts();

// The pixmap, the image or the resource path of a name of the skin's
// compiled resources (a name such as "theme/quenzo/btn_check.png"). A
// missing name gives a null pixmap or image and no message.
template <class T>
T resource(const QString& name);

template <>
inline QString resource<QString>(const QString& name)
{
    bv_load_skin_resources();
    return QStringLiteral(":/") + name;
}

template <>
inline QPixmap resource<QPixmap>(const QString& name)
{
    return QPixmap(resource<QString>(name));
}

template <>
inline QImage resource<QImage>(const QString& name)
{
    return QImage(resource<QString>(name));
}

} // namespace updater
} // namespace bvo
