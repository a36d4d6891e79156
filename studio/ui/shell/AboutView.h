#pragma once

#include <QWidget>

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
// Opens the page, or the index when the page is missing; without either a warning notice
// when a session is given.
void open(const std::string& page, Session* session);
inline constexpr char missingText[] =
    "This copy of Quorl has no manual. Building the studio makes it from docs/manual.";
} // namespace Manual

// The notices of the works bundled with the program: blocks between separator lines of at
// least five "=" signs; the first block is a preamble unless the text starts with a separator.
struct Notices {
    struct Work {
        std::string heading;
        std::string text;
        friend bool operator==(const Work&, const Work&) = default;
    };
    std::string preamble;
    std::vector<Work> works;
    friend bool operator==(const Notices&, const Notices&) = default;

    explicit Notices(const std::string& text);
    Notices() = default;
    // "ThirdPartyNotices.txt" in the resources, else the source tree's "assets" copy; read
    // once. None when missing or not UTF-8.
    static const std::optional<Notices>& shared();
    static std::optional<Notices> load(const std::vector<std::string>& candidates);
};

// The About window's content: the brand mark, the word mark, the version (selectable), the
// maker, the copyright and the acknowledgements button with the web site's link.
class AboutView final : public QWidget {
    Q_OBJECT
public:
    explicit AboutView(std::function<void()> showAcknowledgements, QWidget* parent = nullptr);
    // "Version <short> (<build>)": the build's short version, else 0.0.0; its build number,
    // else 1.
    static QString version();
    static QString version(const std::string& shortVersion, const std::string& build);
    // The build's copyright notice, else our own.
    static QString copyright();
    static QString websiteHost();

private:
    std::function<void()> showAcknowledgements_;
};

// The acknowledgements window's content: the introduction, then one card per bundled work
// (its heading announced as a heading, its notice selectable), or the missing-file text.
class AcknowledgementsView final : public QWidget {
    Q_OBJECT
public:
    explicit AcknowledgementsView(const std::optional<Notices>& notices, QWidget* parent = nullptr);
    static const QString introduction;
    static QString missingText();
};

} // namespace quorl::studio
