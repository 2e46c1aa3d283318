/*
 * Makes the compiled skin files reachable and points the font families the items ask for at one
 * registered font. Path lookups through resource() load the resources themselves, so fonts can be
 * registered without an earlier call.
 */
#include "Resource.h"

#include <QFile>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

// The generated resources live in this static library: naming their
// initialiser here is what keeps the linker from dropping them.
static void initSkinResources()
{
    // The macro declares a function, so it has to be expanded outside any namespace.
    Q_INIT_RESOURCE(quenzo_theme);
}

namespace bvo {
namespace updater {

void bv_load_skin_resources()
{
    // A function-local static is initialised once, even when threads race to it.
    static const bool loaded = (initSkinResources(), true);
    Q_UNUSED(loaded);
}

void bv_register_skin_fonts()
{
    const QStringList files = {QStringLiteral("theme/quenzo/gisha.ttf"),
                               QStringLiteral("theme/quenzo/LondrinaSolid-Regular.ttf"),
                               QStringLiteral("theme/quenzo/zag_bold.otf")};
    QString family;
    for (const QString& file : files) {
        const QString path = resource<QString>(file);
        if (!QFile::exists(path))
            continue;
        // A file that cannot be loaded gives id -1 and so an empty family list.
        const QStringList families = QFontDatabase::applicationFontFamilies(QFontDatabase::addApplicationFont(path));
        // The first usable file supplies the family for all names, so the list's order matters.
        if (family.isEmpty() && !families.isEmpty())
            family = families.first();
    }
    if (family.isEmpty())
        return;
    const QStringList asked = {QStringLiteral("Zag Bold"), QStringLiteral("Myriad pro"), QStringLiteral("Miriad Pro"),
                               QStringLiteral("Londrina Solid"), QStringLiteral("Gisha")};
    for (const QString& name : asked)
        QFont::insertSubstitution(name, family);
}

} // namespace updater
} // namespace bvo
