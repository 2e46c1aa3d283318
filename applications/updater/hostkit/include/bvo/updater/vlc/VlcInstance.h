#pragma once

#include <bvo/updater/HostkitExport.h>

#include <QObject>
#include <QScopedPointer>

struct libvlc_instance_t;
class QLibrary;

namespace bvo {
namespace updater {

struct VlcFunctions;

// The media library, loaded at run time: the updater runs without it, and
// then no video player is created (isLoaded() is false).
class HOSTKIT_EXPORT VlcInstance : public QObject
{
    Q_OBJECT

public:
    explicit VlcInstance(QObject* parent = nullptr);
    // Loads the library from `libraryFile` instead of the system's libvlc.
    VlcInstance(const QString& libraryFile, QObject* parent);
    ~VlcInstance() override;

    bool isLoaded() const { return m_vlc != nullptr; }
    libvlc_instance_t* vlc() const { return m_vlc; }
    // The library's entry points; valid only while isLoaded().
    const VlcFunctions& functions() const { return *m_functions; }

private:
    bool loadLibrary(const QString& libraryFile);
    bool resolveFunctions();
    void createInstance();

    QScopedPointer<VlcFunctions> m_functions;
    QLibrary* m_library = nullptr; // Qt child
    libvlc_instance_t* m_vlc = nullptr;
};

} // namespace updater
} // namespace bvo
