#pragma once

namespace quorl::studio {

// The contents of the windows beside the studio: the history map, settings, export, song info,
// About and acknowledgements, registered with the secondary windows. The delegate installs
// them at start-up; tests that open those windows without one install them themselves.
namespace WindowFactories {
void install();
} // namespace WindowFactories

} // namespace quorl::studio
