#include "service/ElevatedOperationCommand.h"

#include "service/ElevatedOperations.h"

#include <memory>

namespace bvo {
namespace osmero {

namespace {

// Written content is bytes, not text: each byte travels as the character of
// the same value, so that any content, binary included, arrives unchanged.
QVariant contentToJson(const QByteArray& content)
{
    return QString::fromLatin1(content.constData(), content.size());
}

QByteArray contentFromJson(const QVariant& value)
{
    return value.toString().toLatin1();
}

std::unique_ptr<ElevatedOperation> operationOfType(int type)
{
    switch (type) {
    case 1: return std::make_unique<ElevatedCopyOperation>();
    case 2: return std::make_unique<ElevatedMoveOperation>();
    case 3: return std::make_unique<ElevatedRemoveOperation>();
    case 4: return std::make_unique<ElevatedExecuteOperation>();
    case 5: return std::make_unique<ElevatedWriteOperation>();
    case 6: return std::make_unique<ElevatedMkpathOperation>();
    case 7: return std::make_unique<ElevatedSetFileAttributesOperation>();
    default: return nullptr;
    }
}
} // namespace

ElevatedOperationCommand::ElevatedOperationCommand() : AbstractOsmeroMSCommand("ELEVATEDOPERATION")
{
}

ElevatedOperationCommand::ElevatedOperationCommand(ElevatedOperation* operation)
    : AbstractOsmeroMSCommand("ELEVATEDOPERATION"), m_operation(operation)
{
}

ElevatedOperationCommand::~ElevatedOperationCommand() = default;

std::unique_ptr<ElevatedOperation> ElevatedOperationCommand::takeOperation()
{
    if (m_parsed)
        m_operation = nullptr;
    return std::move(m_parsed);
}

bool ElevatedOperationCommand::parse(const QVariantMap& message)
{
    const auto text = [&message](const char* key) { return message.value(QLatin1String(key)).toString(); };
    const auto flag = [&message](const char* key) { return message.value(QLatin1String(key)).toBool(); };

    const int type = message.value(QStringLiteral("ot")).toInt();
    std::unique_ptr<ElevatedOperation> operation = operationOfType(type);
    if (!operation)
        return refuse(QStringLiteral("unknown operation kind %1").arg(type));
    switch (operation->type()) {
    case 1:
    case 2: {
        auto* copy = static_cast<ElevatedCopyOperation*>(operation.get());
        copy->source = text("source");
        copy->dest = text("dest");
        copy->recursive = flag("recursive");
        copy->overwrite = flag("overwrite");
        break;
    }
    case 3: {
        auto* remove = static_cast<ElevatedRemoveOperation*>(operation.get());
        remove->path = text("source");
        remove->recursive = flag("recursive");
        break;
    }
    case 4: {
        auto* execute = static_cast<ElevatedExecuteOperation*>(operation.get());
        execute->program = message.value(QStringLiteral("program")).toStringList();
        execute->wait = flag("wait");
        break;
    }
    case 5: {
        auto* write = static_cast<ElevatedWriteOperation*>(operation.get());
        write->file = text("file");
        write->content = contentFromJson(message.value(QStringLiteral("content")));
        write->append = flag("append");
        break;
    }
    case 6:
        static_cast<ElevatedMkpathOperation*>(operation.get())->path = text("path");
        break;
    case 7: {
        auto* attributes = static_cast<ElevatedSetFileAttributesOperation*>(operation.get());
        attributes->path = text("path");
        // Key, value, key, value...; an unpaired last element is ignored.
        const QVariantList list = message.value(QStringLiteral("attributes")).toList();
        for (int i = 0; i + 1 < list.size(); i += 2)
            attributes->attributes.insert(list.at(i).toInt(), list.at(i + 1).toInt());
        break;
    }
    }
    operation->setId(message.value(QStringLiteral("oid")).toInt());
    m_parsed = std::move(operation);
    m_operation = m_parsed.get();
    return true;
}

QByteArray ElevatedOperationCommand::build() const
{
    if (!m_operation)
        return QByteArray();
    QVariantMap fields;
    fields.insert(QStringLiteral("oid"), m_operation->id());
    fields.insert(QStringLiteral("ot"), m_operation->type());
    switch (m_operation->type()) {
    case 1:
    case 2: {
        const auto* copy = static_cast<const ElevatedCopyOperation*>(m_operation);
        fields.insert(QStringLiteral("source"), copy->source);
        fields.insert(QStringLiteral("dest"), copy->dest);
        fields.insert(QStringLiteral("recursive"), copy->recursive);
        fields.insert(QStringLiteral("overwrite"), copy->overwrite);
        break;
    }
    case 3: {
        const auto* remove = static_cast<const ElevatedRemoveOperation*>(m_operation);
        fields.insert(QStringLiteral("source"), remove->path);
        fields.insert(QStringLiteral("recursive"), remove->recursive);
        break;
    }
    case 4: {
        const auto* execute = static_cast<const ElevatedExecuteOperation*>(m_operation);
        fields.insert(QStringLiteral("program"), execute->program);
        fields.insert(QStringLiteral("wait"), execute->wait);
        break;
    }
    case 5: {
        const auto* write = static_cast<const ElevatedWriteOperation*>(m_operation);
        fields.insert(QStringLiteral("file"), write->file);
        fields.insert(QStringLiteral("content"), contentToJson(write->content));
        fields.insert(QStringLiteral("append"), write->append);
        break;
    }
    case 6:
        fields.insert(QStringLiteral("path"), static_cast<const ElevatedMkpathOperation*>(m_operation)->path);
        break;
    case 7: {
        const auto* attributes = static_cast<const ElevatedSetFileAttributesOperation*>(m_operation);
        fields.insert(QStringLiteral("path"), attributes->path);
        QVariantList list;
        for (auto it = attributes->attributes.cbegin(); it != attributes->attributes.cend(); ++it)
            list << it.key() << it.value();
        fields.insert(QStringLiteral("attributes"), list);
        break;
    }
    }
    return variant_to_message(fields);
}

} // namespace osmero
} // namespace bvo
