#pragma once

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quorl::studio {

class Session;

// The six windows beside the studio: history map, settings, export, song info, About and
// acknowledgements. Each is made once, on first use, and kept when closed, so the next
// request raises the same window where the user left it; the song info window alone is
// dropped when it closes, so its editor starts afresh. Every one opens attached to the studio
// window unless its kind is remembered as detached, carries the theme's look of its making,
// and is hidden while another application is active. Main thread only.
class SecondaryWindows final : public QObject {
    Q_OBJECT
public:
    enum class Kind { history, settings, exportWindow, songInfo, about, acknowledgements };
    static constexpr std::array<Kind, 6> kinds{Kind::history,  Kind::settings, Kind::exportWindow,
                                                Kind::songInfo, Kind::about,    Kind::acknowledgements};
    // "history", "settings", "export", "songInfo", "about", "acknowledgements": also the
    // window's objectName and the identifier its pin remembers.
    static std::string rawValue(Kind kind);
    static std::optional<Kind> kind(std::string_view rawValue);

    struct Look {
        QString title;
        QSize size; // of the content, below the pin row
        bool resizable;
        int level;
    };
    static Look look(Kind kind);

    static SecondaryWindows& shared();

    // What makes a kind's content for a session. The application registers one for every kind
    // at start-up, so the rooms that ask for a window need not know what it shows; a kind
    // with none shows an empty window.
    using Maker = std::function<QWidget*(Session& session)>;
    void setMaker(Kind kind, Maker maker);

    // Makes the kind's window when there is none, attaches or detaches it as remembered,
    // raises it and makes it the active window.
    void show(Kind kind, Session& session);
    // Closes the kind's window, if one was made; a closed window does not come back when the
    // application is activated again.
    void close(Kind kind);
    void closeAll();
    // False hides the visible windows and remembers them; true shows the remembered ones that
    // still exist, attached again unless detached, without activating them.
    void setShown(bool shown);

    QWidget* window(Kind kind) const;
    const std::vector<Kind>& hiddenWhileInactive() const { return hiddenWhileInactive_; }
    // The content view of a window, below its pin row.
    static QWidget* content(QWidget& window);

private:
    SecondaryWindows() = default;
    QWidget* make(Kind kind, Session& session);
    void forgetSession();

    std::map<Kind, Maker> makers_;
    std::map<Kind, QPointer<QWidget>> windows_;
    std::vector<Kind> hiddenWhileInactive_;
    std::set<Kind> closing_;
    QPointer<Session> session_;
};

} // namespace quorl::studio
