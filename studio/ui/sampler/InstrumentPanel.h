#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "studio/model/project/ProjectState.h"
#include "studio/model/devices/sampler/SamplerPatch.h"

namespace quorl::studio {

class Session;

// The instrument page of the lower dock: the editor of the instrument that the computer keyboard
// and the trackpad pads play (the drum kit panel, the sampler panel, a built-in synthesiser's
// editor or a plug-in instrument's panel), an offer of instruments for a track that plays the
// built-in keys, or a request to select a track. It keeps no state of its own: every session
// change chooses the case again. The editor shown is hosted under a key of the device id and
// the editor's kind, and replaced only when that key changes, so drafts, drags and held notes
// survive a refresh. Main thread only.
class InstrumentPanel final : public QWidget {
    Q_OBJECT
public:
    explicit InstrumentPanel(Session& session, QWidget* parent = nullptr);

    enum class Case { selectTrack, noInstrument, emptyState, drumKit, sampler, stockEditor, plugin };
    struct Choice {
        Case kind = Case::selectTrack;
        std::optional<Track> track;      // every case but selectTrack
        std::optional<Processor> device; // the editor cases
        // What the hosted view is identified by: the device and the editor kind; for the views
        // without a device, the track and the name they show.
        std::string key() const;
    };
    // The first case that holds, read from the session as it is now.
    Choice choose() const;

    // Whether the editor registry has an editor for a built-in identifier; the registry's own
    // answer unless a test gives another.
    std::function<bool(std::string_view)> knowsEditor;

    // Chooses again now (changes arrive queued, so a click is never deleted under itself).
    void refresh();
    Case currentCase() const { return shown_.kind; }
    QWidget* child() const { return child_; }
    // How many views this panel has made since it was made.
    int childrenMade() const { return childrenMade_; }

    // The view for a track that plays the built-in electric piano.
    QWidget* emptyState(const Track& track);

    // The patch "Edit Quorl Keys in a Sampler" starts from: the built-in keys across the
    // keyboard, 4 dB down, played at full velocity response with a short release.
    static SamplerPatch keysPatch();

private:
    void scheduleRefresh();
    QWidget* make(const Choice& choice);
    void present(const Choice& choice);
    QWidget* selectView(const std::optional<Track>& selected);

    Session& session_;
    Choice shown_;
    std::string key_;
    QPointer<QWidget> child_;
    int childrenMade_ = 0;
    bool pending_ = false;
};

} // namespace quorl::studio
