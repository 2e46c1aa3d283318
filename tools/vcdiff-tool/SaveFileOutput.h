#pragma once

#include <vcdiff/OutputStringInterface.h>

class InputFile;
class QSaveFile;

// Target bytes go straight to the temporary file; QSaveFile remembers a
// failed write and then refuses to commit. The decoder writes each window
// whole once it is decoded: the dictionary pages the window read are then
// released, so that they do not pile up in memory over a large file.
class SaveFileOutput : public vcdiff::OutputStringInterface
{
public:
    SaveFileOutput(QSaveFile& file, InputFile& dictionary);

    SaveFileOutput& append(const char* s, size_t n) override;
    void clear() override;
    void push_back(char c) override;
    void ReserveAdditionalBytes(size_t n) override;
    size_t size() const override;

private:
    QSaveFile& m_file; // not owned
    InputFile& m_dictionary; // not owned
    size_t m_size = 0;
};
