#pragma once

class QWidget;

namespace quorl::studio {

class SamplerPanel;
enum class SamplerCardKind;
struct SamplerCardHost;

// What the panel lends its sample column and module cards: its shown patch and selected zone,
// its one edit path (`preview`, `commit`, `apply`), its source look-ups and its knob builder.
SamplerCardHost samplerCardHost(SamplerPanel& panel);

// A module card (a `SamplerModule` framed in the track colour, its controls made once) and the
// sample column, each made once by the panel and following every shown patch.
QWidget* makeSamplerCard(SamplerPanel& panel, SamplerCardKind kind);
QWidget* makeSampleColumn(SamplerPanel& panel);

} // namespace quorl::studio
