/*
 * Copies the HTML and details out of the PlayerFailureText when constructed, so that object need
 * not outlive the error shown from it.
 */
#include "EngineFailureError.h"

#include "PlayerFailureText.h"

#include <bvo/updater/UpdaterError.h>

namespace bvo {
namespace updater {

EngineFailureError::EngineFailureError(const PlayerFailureText& words, const QString& text, int errorCode)
    : m_text(text), m_html(words.html()), m_details(words.details()), m_errorCode(errorCode)
{
}

int EngineFailureError::level() const
{
    return UpdaterError::Error;
}

} // namespace updater
} // namespace bvo
