#pragma once

#include <vcdiff/OutputStringInterface.h>

class InputFile;
class QSaveFile;

// Target bytes go straight to the temporary file; QSaveFile remembers a
// failed write and then refuses to commit. The codec writes each window
// whole once it is done: when decoding, the dictionary pages the window
// read are then released, so that they do not pile up in memory over a
// large file.
class SaveFileOutput : public vcdiff::OutputStringInterface
{
public:
    // dictionary may be null: nothing is released then.
    SaveFileOutput(QSaveFile& file, InputFile* dictionary);

    SaveFileOutput& append(const char* s, size_t n) override;
    void clear() override;
    void push_back(char c) override;
    void ReserveAdditionalBytes(size_t n) override;
    size_t size() const override;

private:
    QSaveFile& m_file; // not owned
    InputFile* m_dictionary; // not owned
    size_t m_size = 0;
};
