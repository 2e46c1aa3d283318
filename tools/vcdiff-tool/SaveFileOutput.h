#pragma once

#include <vcdiff/OutputStringInterface.h>

class QSaveFile;

// Target bytes go straight to the temporary file, whose writing to disk
// starts at once; QSaveFile remembers a failed write and then refuses to
// commit.
class SaveFileOutput : public vcdiff::OutputStringInterface
{
public:
    explicit SaveFileOutput(QSaveFile& file);

    SaveFileOutput& append(const char* s, size_t n) override;
    void clear() override;
    void push_back(char c) override;
    void ReserveAdditionalBytes(size_t n) override;
    size_t size() const override;

private:
    QSaveFile& m_file; // not owned
    size_t m_size = 0;
};
