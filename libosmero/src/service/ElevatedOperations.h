#pragma once

#include <QByteArray>
#include <QMap>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace bvo {
namespace osmero {

// One privileged file or process action, carried out by the service. Its
// creator numbers it, the service sets its result (a bool, or an int for
// execute), and its creator disposes of it.
class ElevatedOperation
{
public:
    virtual ~ElevatedOperation();

    // 1 copy, 2 move, 3 remove, 4 execute, 5 write, 6 make path,
    // 7 set file attributes.
    virtual int type() const = 0;

    int id() const { return m_id; }
    void setId(int id) { m_id = id; }
    QVariant result() const { return m_result; }
    void setResult(const QVariant& result) { m_result = result; }
    bool isFinished() const { return m_finished; }
    void setFinished(bool finished) { m_finished = finished; }
    // Why the service refused to carry it out; empty when it did not.
    QString refusal() const { return m_refusal; }
    void setRefusal(const QString& reason) { m_refusal = reason; }

private:
    int m_id = 0;
    QVariant m_result;
    bool m_finished = false;
    QString m_refusal;
};

class ElevatedCopyOperation : public ElevatedOperation
{
public:
    ElevatedCopyOperation() = default;
    ElevatedCopyOperation(const QString& source, const QString& dest, bool recursive, bool overwrite);
    int type() const override { return 1; }

    QString source;
    QString dest;
    bool recursive = false;
    bool overwrite = false;
};

class ElevatedMoveOperation : public ElevatedCopyOperation
{
public:
    using ElevatedCopyOperation::ElevatedCopyOperation;
    int type() const override { return 2; }
};

class ElevatedRemoveOperation : public ElevatedOperation
{
public:
    ElevatedRemoveOperation() = default;
    ElevatedRemoveOperation(const QString& path, bool recursive);
    int type() const override { return 3; }

    QString path;
    bool recursive = false;
};

// Runs a program from its argument vector: the program's absolute path,
// then its arguments, each one element.
class ElevatedExecuteOperation : public ElevatedOperation
{
public:
    ElevatedExecuteOperation() = default;
    ElevatedExecuteOperation(const QStringList& program, bool wait);
    int type() const override { return 4; }

    QStringList program;
    bool wait = true;
};

class ElevatedWriteOperation : public ElevatedOperation
{
public:
    ElevatedWriteOperation() = default;
    ElevatedWriteOperation(const QString& file, const QByteArray& content, bool append);
    int type() const override { return 5; }

    QString file;
    QByteArray content;
    bool append = false;
};

class ElevatedMkpathOperation : public ElevatedOperation
{
public:
    ElevatedMkpathOperation() = default;
    explicit ElevatedMkpathOperation(const QString& path);
    int type() const override { return 6; }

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
    int type() const override { return 7; }

    QString path;
    QMap<int, int> attributes; // Attribute to value
};

} // namespace osmero
} // namespace bvo

Q_DECLARE_METATYPE(bvo::osmero::ElevatedOperation*)
