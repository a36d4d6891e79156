/*
 * Hands each line to the sink if there is one, otherwise writes it to standard output with a
 * newline and flushes.
 */
#include "studio/ui/app/checks/SweepTask.h"

#include <cstdio>

namespace quorl::studio {

void SweepOutput::line(const std::string& text) {
    if (sink_) {
        sink_(text);
        return;
    }
    static const bool lineBuffered = [] { return std::setvbuf(stdout, nullptr, _IOLBF, 0) == 0; }();
    (void)lineBuffered;
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

} // namespace quorl::studio
