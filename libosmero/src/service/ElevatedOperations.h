#pragma once

#include <bvo/osmero/ServiceFolder.h>

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <memory>
#include <utility>

namespace bvo {
namespace osmero {

// One privileged file or process action, carried out by the service. Its
// creator numbers it, the service sets its result (a bool, or an int for
// execute), and its creator disposes of it.
// Each kind builds its own fields into a protocol message, reads them back
// and runs itself inside the service, so that a new kind is one new class.
class ElevatedOperation
{
public:
    // The kinds, numbered as the protocol's "ot" carries them.
    enum Type { Copy = 1, Move = 2, Remove = 3, Execute = 4, Write = 5, MakePath = 6, SetFileAttributes = 7 };

    virtual ~ElevatedOperation();

    virtual Type type() const = 0;

    // An empty operation of the kind a message names; null for a number no
    // kind has.
    static std::unique_ptr<ElevatedOperation> create(int type);

    // The kind's own fields, into and out of a protocol message.
    virtual void writeFields(QVariantMap& message) const = 0;
    virtual void readFields(const QVariantMap& message) = 0;
    // Carries the operation out, in the service, on the calling thread, and
    // sets its result: paths must be absolute and lie, resolved on disk now,
    // inside one of `allowed`, a folder the run opened while it is that one;
    // a refused one gets false and its refusal.
    virtual void run(const ServiceFolders& allowed) = 0;
    // The operation in a few words, naming what it acts on ("Move /a ->
    // /b"), for the reason of its failure.
    virtual QString describe() const = 0;
    // How long, in ms, the service may take to answer before its silence
    // counts as a service that stopped answering: generous, as a move
    // between file systems copies the file and a program runs to its end.
    // The base's fits a change of one file.
    virtual int answerTime() const;

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    QVariant result() const { return m_result; }
    void setResult(const QVariant& result) { m_result = result; }
    bool isFinished() const { return m_finished; }
    void setFinished(bool finished) { m_finished = finished; }
    // Why the service refused to carry it out; empty when it did not.
    QString refusal() const { return m_refusal; }
    void setRefusal(const QString& reason) { m_refusal = reason; }
    // Why it got no answer (given up, not answered in time, the service
    // gone), naming it; empty when it was answered.
    QString failure() const { return m_failure; }
    void setFailure(const QString& reason) { m_failure = reason; }

private:
    int m_id = 0;
    QVariant m_result;
    bool m_finished = false;
    QString m_refusal;
    QString m_failure;
};

class ElevatedCopyOperation : public ElevatedOperation
{
public:
    ElevatedCopyOperation() = default;
    ElevatedCopyOperation(const QString& source, const QString& dest, bool recursive, bool overwrite);
    Type type() const override { return Copy; }
    void writeFields(QVariantMap& message) const override;
    void readFields(const QVariantMap& message) override;
    void run(const ServiceFolders& allowed) override;
    QString describe() const override;
    int answerTime() const override;

    QString source;
    QString dest;
    bool recursive = false;
    bool overwrite = false;
};

class ElevatedMoveOperation : public ElevatedCopyOperation
{
public:
    using ElevatedCopyOperation::ElevatedCopyOperation;
    Type type() const override { return Move; }
    void run(const ServiceFolders& allowed) override;
    QString describe() const override;
};

class ElevatedRemoveOperation : public ElevatedOperation
{
public:
    ElevatedRemoveOperation() = default;
    ElevatedRemoveOperation(const QString& path, bool recursive);
    Type type() const override { return Remove; }
    void writeFields(QVariantMap& message) const override;
    void readFields(const QVariantMap& message) override;
    void run(const ServiceFolders& allowed) override;
    QString describe() const override;
    int answerTime() const override;

    QString path;
    bool recursive = false;
    // Given, the path is a directory the service was allowed, removed whole
    // only while it is this folder.
    std::pair<quint64, quint64> identity{0, 0}; // device, inode; 0, 0 for none
};

// Runs a program from its argument vector: the program's absolute path,
// then its arguments, each one element.
class ElevatedExecuteOperation : public ElevatedOperation
{
public:
    ElevatedExecuteOperation() = default;
    ElevatedExecuteOperation(const QStringList& program, bool wait);
    Type type() const override { return Execute; }
    void writeFields(QVariantMap& message) const override;
    void readFields(const QVariantMap& message) override;
    void run(const ServiceFolders& allowed) override;
    QString describe() const override;
    int answerTime() const override;

    QStringList program;
    bool wait = true;
};

class ElevatedWriteOperation : public ElevatedOperation
{
public:
    ElevatedWriteOperation() = default;
    ElevatedWriteOperation(const QString& file, const QByteArray& content, bool append);
    Type type() const override { return Write; }
    void writeFields(QVariantMap& message) const override;
    void readFields(const QVariantMap& message) override;
    void run(const ServiceFolders& allowed) override;
    QString describe() const override;

    QString file;
    QByteArray content;
    bool append = false;
};

class ElevatedMkpathOperation : public ElevatedOperation
{
public:
    ElevatedMkpathOperation() = default;
    explicit ElevatedMkpathOperation(const QString& path);
    Type type() const override { return MakePath; }
    void writeFields(QVariantMap& message) const override;
    void readFields(const QVariantMap& message) override;
    void run(const ServiceFolders& allowed) override;
    QString describe() const override;

    QString path;
};

class ElevatedSetFileAttributesOperation : public ElevatedOperation
{
public:
    enum Attribute {
        Executable = 1,  // 1 set, 0 clear
        Hidden = 2,      // 1 set, 0 clear
        Permissions = 3, // QFile::Permissions bits
        Options = 4      // bvo::Filesystem options that go with Permissions
    };

    ElevatedSetFileAttributesOperation() = default;
    explicit ElevatedSetFileAttributesOperation(const QString& path);
    Type type() const override { return SetFileAttributes; }
    void writeFields(QVariantMap& message) const override;
    void readFields(const QVariantMap& message) override;
    void run(const ServiceFolders& allowed) override;
    QString describe() const override;
    int answerTime() const override;

    QString path;
    QMap<int, int> attributes; // Attribute to value
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::ElevatedOperation*)
