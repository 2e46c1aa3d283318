/*
 * Loads libvlc at run time and owns the library handle, the table of resolved functions and the
 * libvlc instance that players are created on. Construction runs three steps in order: load the
 * library, resolve every listed function, create the instance. A failed step logs at level 5 and
 * the later ones are skipped.
 */
#include <bvo/updater/vlc/VlcInstance.h>

#include "VlcFunctions.h"

#include <vornik/Logger.h>

#include <QLibrary>

namespace bvo {
namespace updater {

namespace {

// The development link names the library in Debian's libvlc-dev; a system
// with only the run-time package has just the versioned file.
const char* const kDefaultLibrary = "vlc";
const int kRuntimeLibraryVersion = 5;

} // namespace

VlcInstance::VlcInstance(QObject* parent)
    : VlcInstance(QString(), parent)
{
}

VlcInstance::VlcInstance(const QString& libraryFile, QObject* parent)
    : QObject(parent)
    , m_functions(new VlcFunctions)
{
    BV_LOG(1, QStringLiteral("Loading vlc library"));
    if (loadLibrary(libraryFile) && resolveFunctions())
        createInstance();
}

VlcInstance::~VlcInstance()
{
    // The handle is set only after the whole table was resolved, so a non-null handle also means
    // that the release function can be called.
    if (m_vlc)
        m_functions->libvlc_release(m_vlc);
}

bool VlcInstance::loadLibrary(const QString& libraryFile)
{
    m_library = new QLibrary(this);
    // A name given by the caller is tried alone. Without one, the plain name is tried first and
    // then the versioned one, on Linux libvlc.so and then libvlc.so.5.
    if (!libraryFile.isEmpty()) {
        m_library->setFileName(libraryFile);
        m_library->load();
    } else {
        m_library->setFileName(QString::fromLatin1(kDefaultLibrary));
        if (!m_library->load()) {
            m_library->setFileNameAndVersion(QString::fromLatin1(kDefaultLibrary), kRuntimeLibraryVersion);
            m_library->load();
        }
    }
    if (!m_library->isLoaded()) {
        bvLog(5) << "LIbrary not loaded" << m_library->errorString();
        return false;
    }
    return true;
}

bool VlcInstance::resolveFunctions()
{
// Expands once per entry of the function list. The first missing symbol ends the method and leaves
// the remaining pointers null, so the table may be used only when this returns true.
#define BV_VLC_FUNCTION(name)                                                                 \
    m_functions->name = reinterpret_cast<decltype(m_functions->name)>(m_library->resolve(#name)); \
    if (!m_functions->name) {                                                                 \
        bvLog(5) << "Loading" << #name << "failed";                                          \
        return false;                                                                         \
    }
#include "VlcFunctionList.h"
#undef BV_VLC_FUNCTION
    return true;
}

void VlcInstance::createInstance()
{
    // No macOS video output and no logger interface here: VLC 3 on Linux
    // has neither and would refuse to start the interface.
    const char* const arguments[] = { "-I", "dummy", "--ignore-config", "--no-video-title-show" };
    m_vlc = m_functions->libvlc_new(int(sizeof arguments / sizeof arguments[0]), arguments);
    if (const char* message = m_functions->libvlc_errmsg()) {
        bvLog(5) << "[VLC]" << message;
        // Clears the message after logging it, because VlcPlayer::error() takes any pending
        // message as the failure of its own last call.
        m_functions->libvlc_clearerr();
    }
    if (!m_vlc) {
        BV_LOG(5, QStringLiteral("[VLC] VLC not loaded"));
        return;
    }
    bvLog(3) << "[VLC]LibVlc loaded Version :" << m_functions->libvlc_get_version();
}

} // namespace updater
} // namespace bvo
