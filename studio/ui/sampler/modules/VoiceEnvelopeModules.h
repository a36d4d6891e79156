#pragma once

#include "studio/ui/sampler/SamplerCardHost.h"

class QLabel;

namespace quorl::studio {

class EnvelopeEditor;
class SegmentBar;

// The Voice card: voices, glide (inert in poly mode), velocity to cutoff, the round-robin mode.
class VoiceModule final : public SamplerCardContent {
public:
    explicit VoiceModule(SamplerCardHost host, QWidget* parent = nullptr);
    void present(const SamplerPatch& patch, int zoneIndex) override;
    SegmentBar* groups() const { return groups_; }

private:
    SegmentBar* groups_ = nullptr;
    SamplerPatch::RoundRobin roundRobin_ = SamplerPatch::RoundRobin::cycle;
};

// The Filter Envelope card (the envelope and its amount, inert while the filter is off) and the
// Mod Envelope card (the envelope and whether the matrix routes it).
class EnvelopeModule final : public SamplerCardContent {
public:
    enum class Which { filter, modulation };
    EnvelopeModule(Which which, SamplerCardHost host, QWidget* parent = nullptr);
    void present(const SamplerPatch& patch, int zoneIndex) override;
    EnvelopeEditor* envelope() const { return envelope_; }
    QString note() const;

    static QString routedText(const SamplerPatch& patch);

private:
    Which which_;
    EnvelopeEditor* envelope_ = nullptr;
    QLabel* note_ = nullptr;
};

} // namespace quorl::studio
