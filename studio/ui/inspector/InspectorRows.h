#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QFont>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "studio/model/project/ProjectState.h"

class QLabel;
class QMenu;
class QPushButton;
class QStackedLayout;

namespace quorl::studio {

class Explained;
class Session;
class TrackColorPicker;

// Where a popup of `size` opens below `anchor` (global coordinates), kept inside `screen`: under
// the anchor's leading edge, else above it when there is no room below, moved left as far as it
// must to stay on screen.
QPoint popupOrigin(const QRect& anchor, const QSize& size, const QRect& screen);

// What a track records when armed: the "Audio" chip with its menu of audio inputs (the current
// one checked) and the "Notes" chip. Each changes its own half of the input and keeps the other.
// Drawn again from the state after every commit; tracks only, not buses.
class TrackInputRow final : public QWidget {
    Q_OBJECT
public:
    TrackInputRow(Session& session, Track track, QWidget* parent = nullptr);

    QPushButton* audioChip() const { return audio_; }
    QPushButton* notesChip() const { return notes_; }
    // The audio menu as it would open now; the caller owns it.
    std::unique_ptr<QMenu> audioMenu() const;
    static QString audioExplanation(AudioInput input);
    static QString notesExplanation(bool notes);
    // Replaces opening the menu on screen (tests read the menu instead).
    std::function<void(QMenu&, QPoint)> showMenu;

private:
    void choose(AudioInput input);
    void openAudioMenu();
    Session& session_;
    Track track_;
    QPushButton* audio_ = nullptr;
    QPushButton* notes_ = nullptr;
};

// A labelled menu row: the title (after an optional symbol) on the left and the value as a
// borderless menu on the right; when both do not fit side by side the value goes on a second
// line under the title, left-aligned.
class ChoiceRow final : public QWidget {
    Q_OBJECT
public:
    using Items = std::function<void(QMenu&)>;
    ChoiceRow(QString title, QString value, std::optional<QString> symbol, QColor valueColor, QColor titleColor,
              QFont font, Items items, QWidget* parent = nullptr);

    const QString title;
    const QString value;
    const std::optional<QString> symbol;
    bool twoLines() const;
    // The menu of the layout on show.
    QWidget* menuButton() const;
    std::unique_ptr<QMenu> menu() const;
    std::function<void(QMenu&, QPoint)> showMenu;

    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    class MenuLabel;
    QWidget* heading();
    void open(QWidget* from);
    QColor valueColor_;
    QColor titleColor_;
    QFont font_;
    Items items_;
    QStackedLayout* pages_ = nullptr;
    QWidget* oneLine_ = nullptr;
    QWidget* twoLine_ = nullptr;
    MenuLabel* oneMenu_ = nullptr;
    MenuLabel* twoMenu_ = nullptr;
    std::unique_ptr<QMenu> spoken_; // the items screen readers offer
};

// The track's colour swatch beside its name; a click opens the track colour picker for the
// tracks an action on this track applies to (the whole selection when it is selected).
class ColorDot final : public QAbstractButton {
    Q_OBJECT
public:
    ColorDot(Session& session, std::string trackID, QWidget* parent = nullptr);
    const std::string trackID;
    bool choosing() const;
    TrackColorPicker* picker() const;
    QSize sizeHint() const override { return {12, 12}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void choose();
    Session& session_;
    QPointer<TrackColorPicker> picker_;
};

} // namespace quorl::studio
