#pragma once

#include <vornik/VornikExport.h>

#include <QString>
#include <QVariantMap>

namespace bvo {

// Fills every placeholder "%(name)" of text with values[name] as text, in
// one pass: a replacement is never scanned again. A placeholder whose name
// the map lacks, and a "%(" without its ")", stay as written.
//   "news_%(lang).json" with lang = "fr" -> "news_fr.json"
VORNIK_EXPORT QString bv_string_replace(const QString& text, const QVariantMap& values);

// The login name of the user running this process; the environment's
// USER or LOGNAME when the account database has no entry; empty when
// neither knows.
VORNIK_EXPORT QString bv_user_name();

} // namespace bvo
