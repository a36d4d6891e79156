#pragma once

#include "studio/model/project/Waveform.h"
#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/controls/knob/KnobTaper.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QBoxLayout;

namespace quorl::studio {

class Knob;
class Session;

// One knob of a module card: what it shows, how it turns, and what it writes into the patch.
struct KnobRow {
    QString title;
    KnobRange range;
    double defaultValue = 0;
    KnobTaper taper = KnobTaper::linear;
    bool bipolar = false;
    std::function<std::string(double)> format;
    QString label; // the undo label of the commit
    std::function<double(const SamplerPatch&, int zoneIndex)> value;
    std::function<void(SamplerPatch&, double)> set;
};

// What the sampler panel lends the sample column and the module cards: the session and the
// device, the tint, the shown patch and selected zone, and the panel's one edit path. The
// cards keep no patch: every control reads `shown` when it acts and writes through
// `preview`/`commit`/`apply`.
struct SamplerCardHost {
    using Edit = std::function<void(SamplerPatch&)>;

    Session* session = nullptr;
    std::string processorID;
    std::string trackID;
    QColor color;
    std::function<SamplerPatch()> shown;
    std::function<int()> zoneIndex;
    std::function<void(int)> selectZone;
    std::function<void(const Edit&)> preview;
    std::function<void(const QString& label)> commit;
    // Empty: `preview` then `commit`.
    std::function<void(const QString& label, const Edit&)> apply;
    // The panel's look-ups; empty: the session's, below.
    std::function<QString(const std::string& sourceID)> sourceName;
    std::function<std::shared_ptr<WaveformPyramid>(const std::string& sourceID)> pyramid;
    // The panel's knob builder; empty: `samplerKnob`.
    std::function<Knob*(const KnobRow&, double value)> knob;

    void applyEdit(const QString& label, const Edit& edit) const;
    QString nameOf(const std::string& sourceID) const;
    std::shared_ptr<WaveformPyramid> pyramidOf(const std::string& sourceID) const;
    // The length a zone of this source plays over: 172800 for "@keys", the pool source's frame
    // count, none for a source outside the pool.
    std::optional<std::int64_t> framesOf(const std::string& sourceID) const;
    Knob* makeKnob(const KnobRow& row, double value) const;
};

namespace samplercards {

// "Quorl Keys", the pool source's file name without its extension, or "Missing audio".
QString sourceName(const Session& session, const std::string& sourceID);
std::shared_ptr<WaveformPyramid> pyramid(Session& session, const std::string& sourceID);
std::optional<std::int64_t> sourceFrames(const Session& session, const std::string& sourceID);
// The built-in keys sample's overview, made once.
std::shared_ptr<WaveformPyramid> keysPyramid();

} // namespace samplercards

// A knob of the sampler's cards: the track colour, 28 points, no spoken name or help; each
// step previews `row.set` with the new value, the end of the gesture commits `row.label`.
Knob* samplerKnob(const SamplerCardHost& host, const KnobRow& row, double value, QWidget* parent = nullptr);

namespace samplercards {

// An inapplicable control stays in view with its value, takes no input and is drawn at
// `opacity`; the effect is made the first time, so later calls create nothing.
void setInapplicable(QWidget& widget, bool inapplicable, double opacity = 0.45);

} // namespace samplercards

// The content of one module card: its controls are made once, and `present` pushes a patch's
// values into them without making any object, so a redraw during a drag never rebuilds the
// control under the pointer.
class SamplerCardContent : public QWidget {
public:
    SamplerCardContent(SamplerCardHost host, QWidget* parent);
    virtual void present(const SamplerPatch& patch, int zoneIndex) = 0;
    // The knob titled so; none when the card has no such knob.
    Knob* knob(const QString& title) const;
    const SamplerCardHost& host() const { return host_; }

protected:
    using Zone = SamplerPatch::Zone;

    Knob* addKnob(QBoxLayout& row, KnobRow knob);
    void presentKnobs(const SamplerPatch& patch, int zoneIndex);
    // A write into the selected zone, found when the change happens; none to write into (no
    // zone) leaves the zones as they are.
    std::function<void(SamplerPatch&, double)> zoneSet(std::function<void(Zone&, double)> write) const;
    static const Zone* zoneAt(const SamplerPatch& patch, int index);
    SamplerPatch shown() const { return host_.shown ? host_.shown() : SamplerPatch{}; }

    SamplerCardHost host_;

private:
    struct BoundKnob {
        Knob* knob;
        KnobRow row;
    };
    std::vector<BoundKnob> knobs_;
};

} // namespace quorl::studio
