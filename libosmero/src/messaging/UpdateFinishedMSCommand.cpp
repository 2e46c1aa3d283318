/*
 * Carries the outcome of a run in a FINISHED message: a nested error map with type, message and
 * keyed values, beside flat fields for flags, versions and project. parse() fills a new result and
 * lets a number become an enumerator only after isErrorType() or isErrorValue() has accepted it.
 * build() reads through the result pointer, so a default-constructed command has to parse a
 * message before it can build one.
 */
#include "messaging/UpdateFinishedMSCommand.h"

namespace bvo {
namespace osmero {

namespace {

// Switches without a default: a value added to an enumeration and not
// here is named by the compiler, so that what build() writes is read back.
bool isErrorType(qlonglong number)
{
    // The number must survive the cast to int: 4294967297 would narrow to 1 and be taken for that
    // type.
    if (number != int(number))
        return false;
    switch (OsmeroError::UpdateErrorType(number)) {
    case OsmeroError::NoError:
    case OsmeroError::UpdateInterrupted:
    case OsmeroError::ProxyError:
    case OsmeroError::DownloadError:
    case OsmeroError::InvalidRemoteData:
    case OsmeroError::ScriptError:
    case OsmeroError::AnotherInstanceRunning:
    case OsmeroError::UnsupportedFileFormat:
    case OsmeroError::NotEnoughDiskSpace:
    case OsmeroError::WriteError:
    case OsmeroError::LockError:
    case OsmeroError::ResourcesNotFound:
    case OsmeroError::GenericFailure:
        return true;
    }
    return false;
}

bool isErrorValue(qlonglong number)
{
    // Same narrowing check for keys: 4294967298 would become 2 and be read as that key.
    if (number != int(number))
        return false;
    switch (OsmeroError::UpdateErrorValue(number)) {
    case OsmeroError::UrlValue:
    case OsmeroError::RequiredSpaceValue:
    case OsmeroError::CauseValue:
    case OsmeroError::NetworkErrorValue:
    case OsmeroError::HintValue:
    case OsmeroError::RefusedPathsValue:
    case OsmeroError::DamagedFileValue:
    case OsmeroError::ProxyValue:
        return true;
    }
    return false;
}

} // namespace

UpdateFinishedMSCommand::UpdateFinishedMSCommand() : AbstractOsmeroMSCommand("FINISHED")
{
}

UpdateFinishedMSCommand::UpdateFinishedMSCommand(UpdateResultPtr result)
    : AbstractOsmeroMSCommand("FINISHED"), m_result(result)
{
}

bool UpdateFinishedMSCommand::parse(const QVariantMap& message)
{
    // A new object for each message, so a result handed out earlier by result() is not changed.
    // After a refusal it holds whatever was read up to that point.
    m_result.reset(new UpdateResult);
    const QVariantMap error = message.value(QStringLiteral("error")).toMap();
    // Numbers from a peer become enumerators only once they are known ones.
    const qlonglong type = error.value(QStringLiteral("type")).toLongLong();
    // A missing error map or type reads as 0, which is accepted, so a message without an error is
    // valid.
    if (!isErrorType(type))
        return refuse(QStringLiteral("unknown error type %1").arg(type));
    m_result->error.set(OsmeroError::UpdateErrorType(type), error.value(QStringLiteral("message")).toString());
    const QVariantList values = error.value(QStringLiteral("values")).toList();
    for (const QVariant& element : values) {
        const QVariantMap value = element.toMap();
        const qlonglong key = value.value(QStringLiteral("key")).toLongLong();
        // An element that is not an object becomes an empty map and gives key 0, which is refused.
        // One unknown key refuses the whole message.
        if (!isErrorValue(key))
            return refuse(QStringLiteral("unknown error value key %1").arg(key));
        m_result->error.set(OsmeroError::UpdateErrorValue(key), value.value(QStringLiteral("value")));
    }
    m_result->needUpdate = message.value(QStringLiteral("needUpdate")).toBool();
    m_result->needRestart = message.value(QStringLiteral("needRestart")).toBool();
    m_result->newVersion = bvo::VersionNumber(message.value(QStringLiteral("newVersion")).toString());
    m_result->previousVersion = bvo::VersionNumber(message.value(QStringLiteral("previousVersion")).toString());
    m_result->projectName = message.value(QStringLiteral("project")).toString();
    return true;
}

QByteArray UpdateFinishedMSCommand::build() const
{
    QVariantList values;
    // The local keeps both iterators on one container. A key set twice yields two elements, and
    // parse() sets them again in the order they are written here.
    const auto vars = m_result->error.vars();
    for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
        QVariantMap value;
        value.insert(QStringLiteral("key"), int(it.key()));
        value.insert(QStringLiteral("value"), it.value());
        values.append(value);
    }
    QVariantMap error;
    error.insert(QStringLiteral("type"), int(m_result->error));
    error.insert(QStringLiteral("message"), m_result->error.message());
    error.insert(QStringLiteral("values"), values);

    QVariantMap fields;
    fields.insert(QStringLiteral("error"), error);
    fields.insert(QStringLiteral("needUpdate"), m_result->needUpdate);
    fields.insert(QStringLiteral("needRestart"), m_result->needRestart);
    fields.insert(QStringLiteral("newVersion"), m_result->newVersion.toString());
    fields.insert(QStringLiteral("previousVersion"), m_result->previousVersion.toString());
    fields.insert(QStringLiteral("project"), m_result->projectName);
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
