#pragma once

#include <QByteArray>
#include <QFile>

// A whole input file, mapped into memory when it can be, read otherwise.
class InputFile
{
public:
    bool open(const char* path);
    const char* data() const;
    size_t size() const;

private:
    QFile m_file;
    uchar* m_mapped = nullptr; // owned by m_file
    QByteArray m_copy;
};
