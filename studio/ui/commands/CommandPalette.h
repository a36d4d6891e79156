#pragma once

#include "studio/ui/commands/StudioCommands.h"

#include <QImage>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <vector>

class QLabel;
class QLineEdit;
class QListView;

namespace quorl::studio {

class CommandListModel;
class Preferences;
class Session;

// The floating search box over the studio: the user types, sees the enabled commands ranked
// best first, moves the highlight with the arrows and runs one with Return or a click. It is
// made anew for each showing (empty query, first row highlighted) and closes by clearing the
// session's `showsCommandPalette`. Main thread only.
class CommandPalette final : public QWidget {
    Q_OBJECT
public:
    static constexpr int paletteWidth = 520;
    static constexpr int headerHeight = 48;
    static constexpr int rowHeight = 32;
    static constexpr int maxRows = 60;
    static constexpr int maxAreaHeight = 340;
    static constexpr int topSpace = 90;

    CommandPalette(Session& session, Preferences& preferences, QWidget* parent = nullptr);
    ~CommandPalette() override;

    // Lays a dimmed layer over `window` with a new palette on it, focused. The layer follows the
    // window's size and goes away (emitting `closed` on the palette) once the session's flag is
    // false; a click on the dimmed part clears it.
    static CommandPalette* showOver(QWidget& window, Session& session, Preferences& preferences);

    QLineEdit& field() const { return *field_; }
    QListView& list() const { return *list_; }
    const std::vector<StudioCommand>& results() const { return results_; }
    int highlighted() const { return highlighted_; }
    void setHighlighted(int row);
    // Hides the palette and queues the highlighted command behind the current event.
    void run();
    // Ranks the table again for the current query.
    void refresh();

signals:
    void closed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private slots:
    void scheduleRefresh();

private:
    void place();
    QPointer<Session> session_;
    QPointer<Preferences> preferences_;
    QLineEdit* field_ = nullptr;
    QListView* list_ = nullptr;
    QLabel* empty_ = nullptr;
    QWidget* border_ = nullptr;
    CommandListModel* model_ = nullptr;
    std::vector<StudioCommand> results_;
    int highlighted_ = 0;
    QTimer refreshTimer_;
};

// The dimmed layer the palette sits on: black at 25 % over the whole window, the palette's
// shadow drawn from a cached image.
class CommandPaletteOverlay final : public QWidget {
    Q_OBJECT
public:
    CommandPaletteOverlay(QWidget& window, Session& session, Preferences& preferences);
    CommandPalette& palette() const { return *palette_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QPointer<Session> session_;
    CommandPalette* palette_ = nullptr;
    QImage shadow_;
    QSize shadowFor_;
    qreal shadowRatio_ = 0;
};

// The window shows a palette whenever the session's flag turns true: the View menu's "Command
// Palette…" (Ctrl+K) and the transport bar's button set it, so the palette opens one way only.
void installCommandPaletteHost(QWidget& window, Session& session, Preferences& preferences);

} // namespace quorl::studio
