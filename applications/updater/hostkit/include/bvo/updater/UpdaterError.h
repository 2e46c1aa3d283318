#pragma once

#include <bvo/updater/IUpdaterErrorPrivate.h>

#include <QExplicitlySharedDataPointer>
#include <QMetaType>
#include <QString>

namespace bvo {
namespace updater {

// A problem to show the user. Copies share one private object; nothing
// changes an error after construction.
class HOSTKIT_EXPORT UpdaterError
{
public:
    // The error box shows Critical in its own colour; the framework and the
    // plug-ins create Error.
    enum Level : qint32 {
        Critical = 0,
        Warning = 1,
        Error = 2,
        Information = 3,
    };

    // Null texts, code 0, level Error.
    UpdaterError();
    UpdaterError(const QString& text, Level level);
    UpdaterError(const QString& text, const QString& html, qint32 errorCode, Level level);
    // Takes a share of a private object of the caller's making.
    explicit UpdaterError(IUpdaterErrorPrivate* d);

    // The plain text, or the HTML text when the plain one is null.
    QString text() const;
    // The HTML text, or the plain text when the HTML one is empty.
    QString html() const;
    qint32 errorCode() const;
    Level level() const;
    QString details() const;
    // True when the error carries HTML of its own; otherwise html() is the
    // plain text, which a rich-text view must escape.
    bool hasHtml() const;

    // True when both text() and html() are empty.
    bool isNull() const;

private:
    QExplicitlySharedDataPointer<IUpdaterErrorPrivate> d;
};

} // namespace updater
} // namespace bvo

Q_DECLARE_METATYPE(bvo::updater::UpdaterError)
