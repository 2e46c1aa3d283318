#pragma once

#include "AbstractVexaCompressionImplementation.h"

#include <vornik/AbstractArchive.h>

#include <memory>

namespace bvo {

// Vexa archives: the entries' bytes stored as they are, then an index, text
// properties and a trailer that locates them. New archives are version 2.1.
class VexaCompression : public AbstractArchive
{
    Q_OBJECT

public:
    explicit VexaCompression(QObject* parent = nullptr);
    ~VexaCompression() override;

    // The format has no compression levels.
    int levelFromPredefinedValue(unsigned char value) override;

protected:
    bool readDictionnary() override;
    bool addEntry(const QString& name, int level, QIODevice* source,
                  QFile::Permissions permissions, EntryType type) override;
    bool removeEntry(const ArchiveEntryPrivate& entry) override;
    bool extractEntry(const ArchiveEntryPrivate& entry, QIODevice* target) const override;
    bool closeArchive() override;

private:
    friend class VexaCompresionV2_0;

    // The version of the session's archive; null until it is read or written.
    std::unique_ptr<AbstractVexaCompressionImplementation> m_implementation;
};

} // namespace bvo
