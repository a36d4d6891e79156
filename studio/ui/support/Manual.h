#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QUrl;

namespace quorl::studio {

class Session;

// Where installed resources are looked up, in order: "<prefix>/share/quorl" and the "assets"
// folder beside the program.
std::vector<std::string> resourceFolders();

// The HTML manual that ships in the resources. Main thread only.
namespace Manual {
// The folders searched, in order: the installed resources beside the program
// ("<prefix>/share/quorl", a build tree's "assets"), then the source tree's "build/manual"
// for a development build. Tests replace them.
struct Places {
    std::vector<std::string> resources;
    std::string sourceRoot; // empty: none
};
Places defaultPlaces();
void setPlaces(std::optional<Places> places);
// What opens a page; the desktop's handler unless replaced (tests record).
void setOpener(std::function<bool(const QUrl&)> opener);

// "Manual/<page>.html", then "<page>.html" in each resource folder, then the source tree's
// "build/manual/<page>.html".
std::optional<std::string> url(const std::string& page);
// Opens the page, or the index when the page is missing; without either, or when no program
// opens the page found, a warning notice when a session is given.
void open(const std::string& page, Session* session);
inline constexpr char missingText[] =
    "This copy of Quorl has no manual. Building the studio makes it from docs/manual.";
} // namespace Manual

} // namespace quorl::studio
