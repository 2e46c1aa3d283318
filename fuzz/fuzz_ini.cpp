// INI settings read from bytes (a project's "project_settings").
#include "FuzzSupport.h"

#include <vornik/InMemorySettings.h>

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cstdlib>

OSMERO_FUZZ_INIT

namespace {

// Whether Qt could have opened a file by a zone's name: only a zone the
// system lists, or an offset from UTC, may come out of the reader.
bool zoneIsListed(const QTimeZone& zone)
{
    static const QList<QByteArray> listed = QTimeZone::availableTimeZoneIds();
    static const QRegularExpression offset(QStringLiteral("^UTC[+-][0-9]{2}:[0-9]{2}(:[0-9]{2})?$"));
    return listed.contains(zone.id()) || offset.match(QString::fromUtf8(zone.id())).hasMatch();
}

// Checks the zones in `value` and counts its list items into `items`.
void check(const QVariant& value, qint64& items)
{
    switch (value.userType()) {
    case QMetaType::QDateTime: {
        const QDateTime when = value.toDateTime();
        if (when.timeSpec() == Qt::TimeZone && !zoneIsListed(when.timeZone()))
            abort();
        return;
    }
    case QMetaType::QStringList:
        items += value.toStringList().size();
        return;
    case QMetaType::QVariantList: {
        const QVariantList list = value.toList();
        items += list.size();
        for (const QVariant& item : list)
            check(item, items);
        return;
    }
    case QMetaType::QVariantMap:
    case QMetaType::QVariantHash: {
        const QVariantMap map = value.toMap();
        for (const QVariant& item : map)
            check(item, items);
        return;
    }
    default:
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const bvo::InMemorySettings settings(fuzzBytes(data, size));
    // The comma lists of the file stay within their bound; lists streamed
    // in a typed value take at least five bytes an item.
    qint64 items = 0;
    for (const QString& group : {QString(), QStringLiteral("components"), QStringLiteral("extra_settings")}) {
        for (const QString& key : settings.childKeys(group))
            check(settings.value(group.isEmpty() ? key : group + QLatin1Char('/') + key), items);
    }
    if (items > bvo::InMemorySettings::MaxListItems + qint64(size) / 5)
        abort();
    // What QSettings is given in place of the bytes holds no damaged value
    // left: each was found where it lies.
    const QByteArray forQSettings = settings.contentForQSettings();
    if (bvo::InMemorySettings(forQSettings).contentForQSettings() != forQSettings)
        abort();
    return 0;
}
