#pragma once

#include <functional>

class QUrl;

namespace quorl::studio::DesktopOpen {

// Asks the desktop to open the URL (a page in the web browser, a folder in the file manager).
// False when nothing could be asked. The desktop's opener may find no program only after it
// started: `failed` then runs later, on the main thread. Main thread only.
bool open(const QUrl& url, std::function<void()> failed);

} // namespace quorl::studio::DesktopOpen
