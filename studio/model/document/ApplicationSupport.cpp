// Where the studio keeps what outlives a document: the recovery copies, frozen tracks' audio,
// the demo songs.
#include "studio/model/document/Document.h"

#include <cstdlib>
#include <filesystem>

namespace quorl::studio {

std::filesystem::path Document::applicationSupport() {
    std::filesystem::path data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg != nullptr && *xdg == '/') {
        data = xdg;
    } else {
        const char* home = std::getenv("HOME");
        data = std::filesystem::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" / "share";
    }
    return data / "Quorl";
}

} // namespace quorl::studio
