#pragma once

#include <QWidget>

#include "studio/ui/support/Manual.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QUrl;

namespace quorl::studio {

class Session;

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
