#pragma once

namespace quorl::studio {

// How a voiced chord becomes notes: held for its length, pulsed in eighths or arpeggiated.
enum class HarmonyRhythm { hold, pulse, arp };

} // namespace quorl::studio
