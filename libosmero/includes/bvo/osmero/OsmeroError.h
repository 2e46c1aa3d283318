#pragma once

#include <bvo/osmero/OsmeroExport.h>

#include <QMap>
#include <QMetaType>
#include <QString>
#include <QVariant>

namespace bvo {
namespace osmero {

// The engine's error record. The type says what went wrong (0: nothing),
// the values carry details; a key may hold several values, newest first.
class OSMERO_EXPORT OsmeroError
{
public:
    // Both enumerations hold any int, so that a number received from a peer
    // can be checked against their values.
    enum UpdateErrorType : int {
        NoError = 0,
        UpdateInterrupted = 1,
        ProxyError = 35,
        DownloadError = 36,
        InvalidRemoteData = 37,
        ScriptError = 38,
        AnotherInstanceRunning = 102,
        UnsupportedFileFormat = 129,
        NotEnoughDiskSpace = 145,
        WriteError = 146,
        LockError = 149,
        ResourcesNotFound = 404,
        GenericFailure = 1024
    };

    // Keys of attached values.
    enum UpdateErrorValue : int {
        UrlValue = 2,
        RequiredSpaceValue = 3,
        // Why the run first failed, in words, as the part where it failed
        // knew it ("Connection refused", an entry's checksum mismatch): the
        // error's message says what failed, this what caused it.
        CauseValue = 4,
        // The QNetworkReply::NetworkError behind the cause, when a network
        // reply caused it.
        NetworkErrorValue = 5,
        // What the person can do about the cause, in words, where the part
        // that met it knew ("Install pkexec (policykit-1), then try again.").
        HintValue = 6,
        // The paths the update's plan was refused on, a QVariantList of one
        // QVariantMap each: "rule" ("name", "link", "access", "occupied" or
        // "blocking": a file not the game's where the new version has a
        // folder) and the absolute "path" to act on (for "name" the path as
        // sent, for "blocking" the file in the way);
        // by rule, "target" where a link leads, "cause" the system's words
        // ("Permission denied"), "left" what a folder holds that the update
        // may not remove.
        RefusedPathsValue = 7,
        // A download whose bytes are not what the center promised (a
        // document of the center that fails its check or does not read, an
        // entry of a content pack): the file as the run names it, its URL
        // for a document, the entry's path for a pack, whose URL is the
        // UrlValue; the CauseValue says which check failed.
        DamagedFileValue = 8,
        // The proxy a failed request went through, as "host:port".
        ProxyValue = 9
    };
    using Values = QMap<UpdateErrorValue, QVariant>;

    OsmeroError() = default;
    OsmeroError(UpdateErrorType type, const QString& message);

    // Replaces type and message; attached values stay.
    OsmeroError& set(UpdateErrorType type, const QString& message) &;
    // Attaches one more value under `key`, before the ones it already holds.
    OsmeroError& set(UpdateErrorValue key, const QVariant& value) &;
    // A temporary (such as the copy setError returns) would drop what is
    // set on it.
    OsmeroError& set(UpdateErrorType type, const QString& message) && = delete;
    OsmeroError& set(UpdateErrorValue key, const QVariant& value) && = delete;

    // The newest value of `key`; an invalid variant when it has none.
    QVariant get(UpdateErrorValue key) const;
    QString message() const;
    // The newest CauseValue as text; empty when none is attached.
    QString cause() const;
    Values vars() const;

    operator UpdateErrorType() const { return m_type; }

private:
    UpdateErrorType m_type = NoError;
    QString m_message;
    QMultiMap<UpdateErrorValue, QVariant> m_values;
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::OsmeroError)
