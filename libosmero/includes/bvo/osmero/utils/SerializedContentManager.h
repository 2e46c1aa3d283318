#pragma once

#include <bvo/osmero/OsmeroExport.h>
#include <vornik/AbstractDataSerializer.h>
#include <vornik/DataStream.h>
#include <vornik/Logger.h>
#include <vornik/VersionNumber.h>

#include <QByteArray>
#include <QScopedPointer>

namespace bvo {
namespace osmero {

// Shared base of the writer and reader of one format version.
class OSMERO_EXPORT AbstractSerializationHelperBase
{
public:
    virtual ~AbstractSerializationHelperBase() = default;
};

// Writes a T in one format version; true when the whole of it was written.
template <class T>
class AbstractSerializationHelper : public virtual AbstractSerializationHelperBase
{
public:
    ~AbstractSerializationHelper() override = default;
    virtual bool serialize(const T& data, bvo::DataStream& stream) = 0;
};

// Reads a T in one format version; an empty T when the data is not sound.
template <class T>
class AbstractUnSerializationHelper : public virtual AbstractSerializationHelperBase
{
public:
    ~AbstractUnSerializationHelper() override = default;
    virtual T unserialize(bvo::DataStream& stream) = 0;
    // Whether unserialize would give a T. A reader may check without
    // keeping what it reads.
    virtual bool reads(bvo::DataStream& stream) { return !unserialize(stream).isNull(); }
};

// A versioned container: the content header, a format version, then the
// payload of the writer or reader that Factory picks for that version.
// Factory offers static serializer(version) and unserializer(version),
// returning a new helper the caller owns, or null.
template <class T, int ContentTypeId, class Factory>
class SerializedContentManager : public bvo::AbstractDataSerializer
{
public:
    ~SerializedContentManager() override = default;

    // The content header and the payload. When the version has no writer or
    // the writer refuses data (or stops half-way), *ok is false and the
    // header comes alone.
    QByteArray serialize(const T& data, const bvo::VersionNumber& version, bool* ok = nullptr)
    {
        QByteArray bytes;
        bool written = false;
        QScopedPointer<AbstractSerializationHelper<T>> writer(Factory::serializer(version));
        if (writer) {
            bvo::DataStream stream(&bytes, QIODevice::ReadWrite);
            written = writer->serialize(data, stream) && stream.status() == QDataStream::Ok;
        }
        if (!written)
            bytes.clear();
        addHeader(bytes, ContentTypeId, CurrentHeaderVersion);
        if (ok)
            *ok = written;
        return bytes;
    }

    T unserialize(const QByteArray& bytes)
    {
        bvo::DataStream stream(bytes);
        QScopedPointer<AbstractUnSerializationHelper<T>> reader(payloadReader(bytes, stream));
        return reader ? reader->unserialize(stream) : T();
    }

    // Whether unserialize would give a T, at the cost of a check: a writer
    // proves what it wrote without holding a second copy of it.
    bool reads(const QByteArray& bytes)
    {
        bvo::DataStream stream(bytes);
        QScopedPointer<AbstractUnSerializationHelper<T>> reader(payloadReader(bytes, stream));
        return reader && reader->reads(stream);
    }

private:
    // The reader of the payload's format version, with the stream at the
    // payload; null when the header is not this content's.
    AbstractUnSerializationHelper<T>* payloadReader(const QByteArray& bytes, bvo::DataStream& stream)
    {
        if (!unserializeHeader(bytes) || contentType() != ContentTypeId) {
            BV_LOG(5, QStringLiteral("Content file Corrupt"));
            return nullptr;
        }
        stream.skipRawData(headerSize());
        bvo::VersionNumber version;
        stream >> version;
        return Factory::unserializer(version);
    }
};

} // namespace osmero
} // namespace bvo
