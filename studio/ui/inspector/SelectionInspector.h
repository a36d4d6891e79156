#pragma once

#include <QString>
#include <QWidget>

#include <vector>

#include "studio/model/values/MusicalClock.h"
#include "studio/model/project/ProjectState.h"

class QLabel;
class QVBoxLayout;

namespace quorl::studio {

class DragNumberField;
class InspectorSection;
class Session;
class TrackInspector;

// The inspector tab's content: the selected notes (while the piano roll has the focus), the
// selected clip or clips, the primary track (or a hint when nothing is selected) and the
// project summary, always last. It holds nothing of its own: it is built again from the session
// on a later turn whenever what it shows changes, and waits while a slider is being dragged.
class SelectionInspector final : public QWidget {
    Q_OBJECT
public:
    explicit SelectionInspector(Session& session, QWidget* parent = nullptr);

    // "120 BPM", "97.5 BPM", or the lowest and highest tempo of the song: "120–140 BPM".
    static QString tempoLabel(const MusicalClock& clock);

    // Builds the sections now (what the deferred rebuild does).
    void rebuild();
    std::vector<InspectorSection*> sections() const { return sections_; }
    InspectorSection* section(const QString& title) const;
    TrackInspector* trackInspector() const { return track_; }
    DragNumberField* velocityField() const { return velocity_; }
    int rebuilds() const { return rebuilds_; }

    QWidget* notesSection();
    QWidget* clipSection(const Clip& clip);
    QWidget* projectSection();

private:
    void scheduleRebuild();
    QWidget* severalClipsSection();
    void addSection(const QString& title, QWidget* content);

    Session& session_;
    QVBoxLayout* stack_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<InspectorSection*> sections_;
    TrackInspector* track_ = nullptr;
    DragNumberField* velocity_ = nullptr;
    bool pending_ = false;
    bool waitsForDrags_ = false;
    int rebuilds_ = 0;
};

} // namespace quorl::studio
