#pragma once

#include "studio/model/project/ProjectState.h"
#include "studio/model/project/TrackSlice.h"

#include <QWidget>

#include <functional>
#include <memory>

class QMenu;

namespace quorl::studio {

class Explained;
class Session;

// The output button of a strip or the inspector: an arrow and the destination's name ("Master"
// when the track goes to the master) on a well, in `silver` for a routed track and `muted` for
// the master; a click opens the output menu under the pointer. Under it, for a track fed by an
// instrument's extra output pair, "from <instrument> <pair>"; a host that lines strips up
// reserves that line's height for tracks without one. It follows the session's state for its
// track. Main thread only.
class OutputPicker final : public QWidget {
    Q_OBJECT
public:
    OutputPicker(Session& session, Track track, TrackSlice slice, bool reservesSourceLine,
                 QWidget* parent = nullptr);

    void setInputs(Track track, TrackSlice slice);

    // The destination's name as the button shows it, and the source line's text (empty when
    // there is none).
    QString destinationText() const;
    QString sourceText() const;
    QColor labelColor() const;
    // The output menu as it would open now; the caller owns it.
    std::unique_ptr<QMenu> menu() const;
    QWidget* sourceLine() const;
    QWidget* button() const;

    // Replaces opening the menu on screen (tests read the menu instead).
    std::function<void(QMenu&, QPoint)> showMenu;

private:
    class Button;
    class SourceLine;
    void follow();
    void refresh();
    void open(QPoint global);
    void resizeEvent(QResizeEvent* event) override;

    Session& session_;
    Track track_;
    TrackSlice slice_;
    bool reservesSourceLine_;
    Button* button_ = nullptr;
    SourceLine* source_ = nullptr;
    Explained* help_ = nullptr;
};

} // namespace quorl::studio
