#include "core/media/ErrorText.h"

#include "core/foundation/SystemErrorText.h"
#include "core/media/FfmpegLibraries.h"

namespace quorl::media {

std::string writerErrorText(int code) {
    if (code >= 0) return foundation::systemErrorText(code);
    if (code == kFfmpegMissingError && !ffmpegAvailable()) return ffmpegProblem();
    // FFmpeg carries a system error as its negation; its own codes are far below any errno.
    if (code > -4096) return foundation::systemErrorText(-code);
    // A code of FFmpeg's own came from the loaded libraries.
    char buffer[AV_ERROR_MAX_STRING_SIZE] = {};
    if (!ffmpegAvailable() || ffmpeg().av_strerror(code, buffer, sizeof buffer) != 0 || buffer[0] == '\0') {
        return "Error " + std::to_string(code);
    }
    return buffer;
}

} // namespace quorl::media
