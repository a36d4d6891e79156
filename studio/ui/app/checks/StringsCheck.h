#pragma once

#include "studio/ui/app/checks/AccessibilityCheck.h"
#include "studio/ui/app/checks/SweepTask.h"

#include <QTranslator>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

class QWidget;

namespace quorl::studio {

class Session;

// The translator of `--strings-check`: every text that goes through Qt's translation comes
// back wrapped in "⟦" and "⟧", so what a window shows without the marks skipped translation.
class MarkingTranslator final : public QTranslator {
public:
    using QTranslator::QTranslator;
    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* sourceText, const char* disambiguation = nullptr,
                      int n = -1) const override;
};

// The strings check of `--strings-check`: lists, window by window, the texts the interface
// shows through accessibility that carry no mark of translation, leaving out the user's own
// track and clip names. Main thread only.
namespace StringsCheck {

// Turns the marking on, for Qt's translations and the model's `localized`; before any widget.
void installMarking();

// What one window showed that was not translated.
struct WindowTexts {
    std::map<std::string, int> found;          // text, occurrences
    std::map<std::string, std::string> paths;  // text, where it was first seen
    bool marked = false;                       // some text carried the mark
};

// Whether a text holds two ASCII letters in a row.
bool hasWord(const std::string& text);
// The first `count` characters as the user sees them (grapheme clusters).
std::string firstCharacters(const std::string& text, int count);
// Walks one node and its shown children down to depth 79; `path` holds the ancestors' labels.
void visit(const AccessibilityCheck::Node& node, int depth, std::vector<std::string>& path,
           const std::set<std::string>& known, WindowTexts& texts);
// Reads one window's tree.
WindowTexts read(QWidget& window, const std::set<std::string>& known);
// The "INFO <title>: N texts not localized" line and one line per text.
std::vector<std::string> lines(const std::string& title, const WindowTexts& texts, bool withPaths);

// The whole check; `end` is given the exit status.
SweepTask run(Session& session, SweepOutput& output, std::function<void(int)> end);

} // namespace StringsCheck

} // namespace quorl::studio
