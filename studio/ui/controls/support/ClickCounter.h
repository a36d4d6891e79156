#pragma once

#include <cstdint>

class QMouseEvent;

namespace quorl::studio {

// Counts the presses of a multiple click, which Qt does not: its second press arrives as a
// double-click event and a third as a plain press again. A press continues the count when it
// is of the same button, comes within the double-click interval of the previous press and lies
// within the double-click distance of it (horizontal plus vertical); otherwise it starts at 1.
// The same press delivered twice (as a press and then as a double-click event, both with its
// timestamp and button, and its place to within a pixel) is counted once.
class ClickCounter {
public:
    struct Press {
        std::uint64_t timestampMs = 0;
        double x = 0, y = 0; // global position, logical pixels
        int button = 0;
    };

    // The count of this press: 1 for a single press, 2 for the second of a double click, …
    int press(const Press& press, int intervalMs, int distance);
    // The same with the platform's interval and distance (QStyleHints); press and
    // double-click events only, anything else gives 0 and changes nothing.
    int press(const QMouseEvent& event);

    int count() const { return count_; }
    // Whether the last press was the previous one delivered again.
    bool repeated() const { return repeated_; }
    void reset() { count_ = 0; }

private:
    Press last_;
    int count_ = 0;
    bool repeated_ = false;
};

} // namespace quorl::studio
