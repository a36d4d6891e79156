#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/instrument/PluginProcessor.h"
#include "core/stock/Description.h"
#include "core/stock/Parameter.h"
#include "core/stock/Preset.h"

namespace quorl::stock {

// The base of every built-in device: a processor with a fixed parameter table holding one plain
// value per row, a text state the project stores, factory presets, an optional extra state, a
// text message channel to its editor and a feed of display data from the render thread.
//
// Subclasses implement role, latencyFrames and process. The adapter platform::StockPlugin
// presents a device to the control side like any hosted plug-in.
//
// Threads: the table is fixed before the device is shared. Each value is one atomic word with
// relaxed ordering: control threads write it (setNormalized, setPlain, setState, loadPreset),
// the render thread reads it and writes it through automate. setState and loadPreset write the
// values one by one and raise the generation only after the last one, so a reader that sees the
// new generation (acquire) sees every new value.
class Device : public instrument::PluginProcessor {
public:
    // Floats in each half of the display feed.
    static constexpr std::size_t kVisualFloats = 8192;
    // Frames a device may still sound once its input is silent.
    static constexpr std::uint32_t kRestFrames = 12000;

    // Sets each row's index to its position and every value to the row's default.
    explicit Device(std::vector<Parameter> table);
    ~Device() override;

    std::uint32_t restFrames() const noexcept override;
    // [audio-thread] setNormalized at once; the frame offset is not used, so a value holds for
    // the whole block.
    void automate(std::uint32_t index, double normalized, std::uint32_t frameOffset) noexcept override;

    // Device slots, after the processor's.
    // [any-thread] The display text of a normalised value in the row's unit; empty for an index
    // outside the table.
    virtual std::string display(std::uint32_t index, double normalized) const;
    // The factory presets in a fixed order. Default: none.
    virtual const std::vector<Preset>& presets() const;
    // [control-thread] A request from the device's editor and its reply. Default: empty.
    virtual std::string message(std::string_view text);
    // [control-thread] Device-specific state outside the table. Default: empty.
    virtual std::string extraState() const;
    // [control-thread] Default: ignores the text and accepts it.
    virtual bool setExtraState(std::string_view text);

    // [control-thread] Gives every parameter the help text that `table` has for its key (empty
    // when no row matches). Called before the device is shared.
    void describe(std::span<const Description> table);

    const std::vector<Parameter>& parameters() const noexcept { return parameters_; }
    // The first row whose key is exactly `key`, or null.
    const Parameter* parameter(std::string_view key) const noexcept;

    // [any-thread] The current plain value of a row; 0 past the table.
    double value(std::uint32_t index) const noexcept;
    std::size_t valueCount() const noexcept { return values_.size(); }

    // [any-thread] Normalised (clamped to 0..1; not-a-number reads as 0) to plain: linear,
    // stepped (rounded, halves away from zero) or logarithmic (linear unless 0 < min < max).
    // 0 past the table.
    double plain(std::uint32_t index, double normalized) const noexcept;
    // [any-thread] Plain (clamped to the range) to normalised; 0 past the table or for a row
    // whose maximum is not above its minimum. Stepped rows are not rounded here.
    double normalizedOf(std::uint32_t index, double plainValue) const noexcept;
    // [any-thread] Stores plain(index, normalized); nothing past the table.
    void setNormalized(std::uint32_t index, double normalized) noexcept;
    // [any-thread] Stores the value clamped to the range (rounded for stepped rows; the minimum
    // for a row whose maximum is not above it); nothing past the table or for a value that is
    // not finite.
    void setPlain(std::uint32_t index, double plainValue) noexcept;

    // [control-thread] "stock 1", one key=value line per row (17 significant digits), then an
    // "@extra " line when the extra state is not empty and an "@preset " line with the loaded
    // preset's name when there is one; every line ends with a line feed. Readers that predate
    // the name line pass over it, as over any line that names no row.
    std::string state() const;
    // [control-thread] False, changing nothing, unless the text begins with "stock 1"; else
    // resets every value, applies the key=value lines and the extra line, takes the preset name
    // of the "@preset " line (none without one), raises the generation.
    bool setState(std::string_view text);
    // [control-thread] `state` with the values of the rows in `indices` taken from `source`,
    // line by line and as text; none unless both texts begin with "stock 1".
    std::optional<std::string> rebasedState(std::string_view state, std::string_view source,
                                            std::span<const std::uint32_t> indices) const;
    // [control-thread] False past the end of presets(); else resets every value, applies the
    // preset's values by key, hands over its extra text, keeps the preset's listed name and
    // raises the generation.
    bool loadPreset(std::size_t index);
    // [control-thread] The listed name of the preset the state came from; empty when none. It
    // stays through later edits, as a preset menu shows the preset an edited sound began as.
    std::string loadedPreset() const;
    // A state text of `state`'s form naming `name` as its preset (no name line for an empty
    // name), for a sound saved under a name of its own; any other text comes back unchanged.
    static std::string withLoadedPreset(std::string_view state, std::string_view name);

    // [any-thread] Raised by one at the end of every setState and loadPreset; only grows.
    std::uint64_t generation() const noexcept { return generation_.load(std::memory_order_acquire); }

    // [audio-thread] Publishes up to kVisualFloats floats (the rest is dropped). Does not
    // allocate, lock or block. One writer: the thread that renders the device.
    void publishVisual(std::span<const float> data) noexcept;
    // [audio-thread] Publishes `first` followed by `second` as one publication, as if they
    // were one span; for feeds kept in more than one buffer.
    void publishVisual(std::span<const float> first, std::span<const float> second) noexcept;
    // [any-thread] Copies the newest publication into `out` and returns the floats written; 0
    // before the first publication or when overtaken three times.
    std::size_t visualize(std::span<float> out) const noexcept;

protected:
    // The values reset to their defaults, as setState and loadPreset start.
    void resetToDefaults() noexcept;

private:
    std::vector<Parameter> parameters_;
    std::vector<std::atomic<double>> values_;
    // Control thread only. A preset loaded here is kept by its index, so loading one neither
    // allocates nor frees; a name read from a state is kept as text.
    static constexpr std::size_t kNoPreset = static_cast<std::size_t>(-1);
    std::size_t loadedIndex_ = kNoPreset;
    std::string loadedPreset_;
    std::atomic<std::uint64_t> generation_{0};
    // Two halves of kVisualFloats; publication k (from 1) lies in half k mod 2. The floats are
    // copied in pairs, each pair one relaxed atomic word, so that a reader racing the writer
    // stays defined at half the number of stores.
    std::unique_ptr<std::atomic<std::uint64_t>[]> visualBuffer_;
    std::atomic<std::uint32_t> visualCounts_[2]{};
    std::atomic<std::uint64_t> visualSequence_{0};
};

} // namespace quorl::stock
