#pragma once

namespace quorl::pitch {

// The pitch range searched and the spacing of analysis frames. The renderer of warped
// and pitch-edited clips uses 60 Hz, 1200 Hz and 0.005 s.
struct AnalysisOptions {
    double lowestHz = 60.0;
    double highestHz = 1200.0;
    double hopSeconds = 0.005;
};

} // namespace quorl::pitch
