#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

class QCursor;
class QWidget;

namespace quorl::studio {

// Qt draws synchronously already: the flag only records that start-up asked for it.
struct SynchronousDrawing {
    static inline bool installed = false;
    static void install() { installed = true; }
};

// Qt never beeps for an unhandled key: the flag only records that start-up asked for it.
struct QuietKeys {
    static inline bool installed = false;
    static void install() { installed = true; }
};

// Whether a cursor set must reach the window system. The same cursor set again within three
// seconds while it is still the current one is dropped. A cursor is named by its shape and, for
// a bitmap cursor, its pixmap's cache key. No allocation: views may call this on every move.
class CursorDecision {
public:
    struct Identity {
        int shape = -1;
        std::int64_t pixmapKey = 0;
        friend bool operator==(const Identity&, const Identity&) = default;
    };
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit CursorDecision(Clock clock) : clock_(std::move(clock)) {}

    // `current` is the cursor the window system shows now.
    bool shouldSet(Identity cursor, Identity current) {
        const auto now = clock_();
        if (last_ && *last_ == cursor && now - lastSet_ < std::chrono::seconds(3) && current == cursor) return false;
        last_ = cursor;
        lastSet_ = now;
        return true;
    }
    // After the application is (de)activated or the pointer left our windows.
    void reset() { last_.reset(); }

private:
    Clock clock_;
    std::optional<Identity> last_;
    std::chrono::steady_clock::time_point lastSet_{};
};

// The one cursor setter views use. Installed once; with QUORL_CURSOR_EVERY_SET present (even
// empty) nothing is installed and every set goes through.
struct CursorDeduplication {
    static inline bool installed = false;
    static void install();
    static CursorDecision::Identity identity(const QCursor& cursor);
    // Sets the cursor on the widget unless the decision drops it. Returns whether it was set.
    static bool set(QWidget& widget, const QCursor& cursor);
    static void reset();
};

} // namespace quorl::studio
