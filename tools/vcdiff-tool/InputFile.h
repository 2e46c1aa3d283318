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
    // Drops the mapped pages read so far from the process's resident memory;
    // they stay in the page cache and come back when read again.
    void releasePages();

private:
    QFile m_file;
    uchar* m_mapped = nullptr; // owned by m_file
    QByteArray m_copy;
};
