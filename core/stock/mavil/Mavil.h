#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/stock/Device.h"
#include "core/stock/dsp/Biquad.h"
#include "core/stock/dsp/DelayLine.h"
#include "core/stock/dsp/Smoother.h"
#include "core/stock/mavil/ArpState.h"
#include "core/stock/mavil/ClassicVoice.h"
#include "core/stock/mavil/EventList.h"
#include "core/stock/mavil/Sections.h"

namespace quorl::stock {

// The built-in synthesiser: a classic engine and an operator engine behind one arpeggiator and
// in front of one effect section (ensemble, glow, trails, halo) and output stage (width,
// volume, soft clip). The edition, fixed when the device is made, decides which engine plays.
// Every block ends by publishing a visual frame of kVisualFrame floats for the editors.
//
// Rest: once the engines have been silent and the output below about -140 dB for the rest
// frames, the effect section stops running (its delay lines, shelf, trails and halo cleared)
// until the engines sound again, so an idle instrument costs little more than its output stage.
//
// Threads: process, reset and setOffline run on the render thread and read parameter values
// by index without locks; extraState and setExtraState run on the control side and touch only
// the editor state, which the render thread never reads.
class Mavil : public Device {
public:
    enum class Edition : std::uint8_t {
        Both = 0,     // both engines, "model" chooses; no catalog identifier makes it
        Modern = 1,   // "Mavil 2": the operator engine
        Classic = 2,  // "Mavil Classic": the classic table alone
    };
    class VardelEngine;

    // Frames rendered per call; a longer block gets silence past this.
    static constexpr std::uint32_t kMaxFrames = 4096;
    static constexpr std::size_t kVisualFrame = 3090;
    static constexpr std::size_t kScopeFrames = 2048;
    static constexpr std::size_t kClassicVoices = 32;
    static constexpr std::size_t kSoundValues = 396;  // "human.pitch" (row 124) to the last row
    static constexpr std::uint32_t kFirstSoundValue = 124;

    // Seconds on a steady clock; the render path times itself and its operator engine with it.
    using Clock = double (*)() noexcept;

    // What one block does, for tests that stand in for the engines: told of each sub-block
    // after both engines rendered it (and free to add sound into the mix buffers there), of each
    // dispatched event, of each engine switch and of the governor call. Default: nothing.
    class Probe {
    public:
        virtual ~Probe() = default;
        // [audio-thread] `offset` is the sub-block's first frame within the block.
        virtual void rendered(std::uint32_t offset, float* left, float* right, std::uint32_t frames) noexcept;
        // [audio-thread] `engine` 0 the classic engine, 1 the operator engine.
        virtual void dispatched(int engine, const instrument::MidiEvent& event) noexcept;
        // [audio-thread] After the engine that stopped playing was released.
        virtual void switched(int from, int to) noexcept;
        // [audio-thread]
        virtual void governed(double renderSeconds, double blockSeconds, bool offline) noexcept;
    };

    // [control-thread] Builds the table (the classic rows, then the operator rows unless the
    // edition is Classic) and every buffer the render path touches.
    explicit Mavil(Edition edition);
    ~Mavil() override;

    Role role() const noexcept override { return Role::Instrument; }
    std::uint32_t latencyFrames() const noexcept override { return 0; }
    // [audio-thread] Both take effect from the next block on.
    void setOffline(bool offline) override;
    // [audio-thread] Silences both engines, the arpeggiator's notes, the trails, the halo and
    // the ensemble; controllers, phases, levels and the scope stay.
    void reset() override;
    // [audio-thread] Does not allocate, lock, block or throw. Writes `frames` frames of both
    // outputs: the first kMaxFrames rendered, the rest silent.
    void process(std::span<const instrument::MidiEvent> events, float* left, float* right,
                 std::uint32_t frames) noexcept override;

    // [control-thread] The editor state as one line ("v2;x=...;y=...;pos=...;en=...;mn=..."
    // and a "cK=" item per stored corner); empty for the Classic edition.
    std::string extraState() const override;
    // [control-thread] Resets the editor state, then reads a text of extraState's form; a
    // number that is not finite counts as absent. Also sets "model" (Modern: always 1; Both: 0
    // for a text that is not of that form, as states saved before it existed). Always true.
    bool setExtraState(std::string_view text) override;

    // [any-thread] The factory presets of the edition, built once per process and shared.
    const std::vector<Preset>& presets() const override;

    // [control-thread] One editor command ("explore x y", "mutate", "history.undo", ...) and
    // its reply text; a command that is not known, or any but "presets.tags" in the Classic
    // edition, gets an empty reply. A command with bad arguments replies "error: ..." and
    // changes nothing. Sound changes are ordinary parameter writes, one value at a time, so
    // a block rendered meanwhile may mix the old sound and the new.
    std::string message(std::string_view text) override;

    Edition edition() const noexcept { return edition_; }

    // Editor state, as the extra text stores it.
    std::pair<double, double> explorePosition() const noexcept { return {exploreX_, exploreY_}; }
    const std::vector<double>& corner(std::size_t k) const { return corners_.at(k); }
    const std::string& cornerName(std::size_t k) const { return cornerNames_.at(k); }
    const std::string& macroName(std::size_t k) const { return macroNames_.at(k); }
    std::pair<double, double> layout(std::size_t op) const { return layout_.at(op); }

    // The Delay and Reverb the "Trails" and "Halo" stages run, as last set.
    const Delay& trails() const noexcept { return delay_; }
    const Reverb& halo() const noexcept { return reverb_; }

    // [control-thread] Before the device is shared: the clock (default CLOCK_MONOTONIC) and a
    // probe (default none), which must live as long as it is set.
    void setClock(Clock clock) noexcept { clock_ = clock; }
    void setProbe(Probe* probe) noexcept { probe_ = probe; }
    // [any-thread] Events of arpeggiated blocks the event list refused or displaced.
    std::uint64_t droppedEvents() const noexcept { return eventList_.dropped(); }

private:
    friend struct ArpBenchAccess;  // times the arpeggiator's step alone
    friend struct MessagesTestAccess;  // stands in stored texts that setState refuses
    using Voices = std::array<mavil::ClassicVoice, kClassicVoices>;

    double at(std::uint32_t index) const noexcept { return value(index); }
    bool hasModel() const noexcept { return valueCount() > 120; }
    int chooseEngine() const noexcept;
    bool dispatchesToVardel() const noexcept;
    void dispatch(const instrument::MidiEvent& event) noexcept;
    void renderSpan(std::uint32_t from, std::uint32_t to, double& renderSeconds) noexcept;
    void switchEngine(int choice) noexcept;
    void releaseClassic() noexcept;
    void clearArpNotes() noexcept;
    // The arpeggiator's hand-off, filling `eventList_` from the block's input.
    void arpeggiate(std::span<const instrument::MidiEvent> events, std::uint32_t frames) noexcept;

    // The classic engine's hand-offs.
    void handleClassic(const instrument::MidiEvent& event) noexcept;
    void renderVoices(float* left, float* right, std::uint32_t frames) noexcept;
    // Starts a voice for a key (velocity above 0), stealing or retargeting as the voice mode says.
    void noteOn(std::uint8_t note, std::uint8_t velocity) noexcept;
    void noteOff(std::uint8_t note) noexcept;
    // Releases every active classic voice; the mono stack stays.
    void releaseVoices() noexcept;

    // The effect section and the output stage, on the first `frames` of the mix buffers.
    void runEnsemble(std::uint32_t frames) noexcept;
    void runGlow(std::uint32_t frames) noexcept;
    void runTrails(std::uint32_t frames) noexcept;
    void runHalo(std::uint32_t frames) noexcept;
    void runOutput(float* left, float* right, std::uint32_t frames) noexcept;
    void publishFrame(float peakLeft, float peakRight, std::uint32_t frames, double started) noexcept;
    void clearSection() noexcept;

    void resetEditorState();

    // The editor's commands (MavilMessages.cpp).
    std::vector<double> soundValues() const;
    // Every empty corner becomes the current sound, so a blend never reads a missing one.
    void ensureCorners();
    // The sound at the explore position: continuous values blended in their normalised scale,
    // stepped ones taken from the nearest corner.
    void applyExplore();
    // Moves some of `values` (the sound values in table order) by up to `amount` (0..1).
    void mutateValues(std::span<double> values, double amount);
    std::string exploreCommand(std::string_view argument);
    std::string keepCommand(std::string_view argument);
    std::string rollCommand();
    std::string mutateCommand(std::string_view argument);
    std::string layoutCommand(std::string_view argument);
    std::string markCommand();
    std::string stepCommand(bool back);
    std::string selectCommand(std::string_view argument);
    std::string presetTagsReply() const;

    Edition edition_;
    std::unique_ptr<Voices> voices_;
    std::unique_ptr<VardelEngine> engine_;
    std::int32_t currentEngine_ = -1;
    bool offline_ = false;

    // Editor state of the extra text and the editor's messages.
    std::array<std::vector<double>, 4> corners_;
    double exploreX_ = 0.5;
    double exploreY_ = 0.5;
    // Never saved: the sound history (oldest first, at most kHistorySteps), the A/B slots and
    // the mutation's random state live and die with the device.
    static constexpr std::size_t kHistorySteps = 64;
    std::vector<std::string> history_;
    std::int64_t historyAt_ = 0;
    std::array<std::string, 2> compare_;
    std::int32_t selectedSlot_ = 0;  // 0 A, 1 B
    std::uint32_t mutationRandom_ = 0x2545F491;
    // One sound value's share of the explore blend, prepared from the corners once and
    // rebuilt on the next blend after any corner changed: a value the four corners agree on
    // is that value anywhere on the pad; a stepped one is the nearest corner's; a continuous
    // one maps the blended normalised position back through its scale.
    struct BlendRow {
        enum Mode : std::uint8_t { Same, Nearest, Linear, Logarithmic };
        std::array<double, 4> at{};  // the corners: plain values (Nearest) or normalised
        double base = 0.0;           // Same: the value; Linear and Logarithmic: the minimum
        double span = 0.0;           // Linear: maximum - minimum; Logarithmic: ln(maximum / minimum)
        Mode mode = Same;
    };
    std::vector<BlendRow> blendRows_;
    bool blendReady_ = false;
    void prepareBlend();
    // Per sound value, how mutation treats it (built on first use; the table never changes).
    struct MutationRule {
        std::uint8_t kind = 0;
        std::uint16_t onValue = 0;  // an operator row: the sound value of its "on" row
    };
    std::vector<MutationRule> mutationRules_;

    mavil::ArpState arp_;
    std::uint64_t noteCounter_ = 0;
    std::uint32_t random_ = 0x12345678;
    double bend_ = 0.0;
    double modWheel_ = 0.0;
    double pressure_ = 0.0;
    bool sustain_ = false;
    std::array<bool, 128> sustained_{};
    std::array<std::uint8_t, 16> monoStack_{};
    std::int32_t monoCount_ = 0;
    double lastNote_ = 60.0;
    std::array<double, 2> lfoPhase_{};

    Delay delay_;
    Reverb reverb_;
    std::array<dsp::DelayLine, 2> ensembleLines_;
    double ensemblePhase_ = 0.0;
    std::array<dsp::Biquad, 2> glowShelf_{};
    double glowDb_ = -1.0;
    dsp::Smoother gain_{};
    dsp::Smoother width_{};
    std::array<float, kScopeFrames> scopeRing_{};
    std::size_t scopeAt_ = 0;
    std::size_t scopeZeros_ = kScopeFrames;  // trailing exact zeros written into the ring
    std::array<float, kVisualFrame> visual_{};
    float load_ = 0.0f;
    // Frames the engines have been silent and the output inaudible, up to the rest frames.
    std::uint64_t quietFrames_ = 0;

    std::array<std::pair<double, double>, 6> layout_;
    std::array<std::string, 4> cornerNames_;
    std::array<std::string, 8> macroNames_;

    alignas(64) std::array<float, kMaxFrames> mixLeft_{};
    alignas(64) std::array<float, kMaxFrames> mixRight_{};

    mavil::EventList eventList_;
    Clock clock_;
    Probe* probe_ = nullptr;
};

} // namespace quorl::stock
