/*
 * Wraps translated text in marks, then looks through the windows for text that shows none.
 * `installMarking` has to come before the widgets, since text they fetched earlier would lack the
 * mark. `run` waits, switches accessibility on, gathers the user's own names and hands each
 * qualifying window to `read`, whose recursive `visit` fills a `WindowTexts`. `lines` turns that
 * into output, while `run` adds up the distinct texts and passes the exit status to `end`.
 */
#include "studio/ui/app/checks/StringsCheck.h"

#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/model/text/NumberText.h"
#include "studio/ui/app/Opening.h"
#include "studio/ui/support/WindowRegistry.h"

#include <QAccessible>
#include <QCoreApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QWidget>

#include <cstdlib>

namespace quorl::studio {

namespace {

const std::string stringsMark = "\u27E6";

std::string trimmedText(const std::string& text) {
    const char* blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    // Without this exit a blank text would reach `substr` with `npos` as its start, which throws.
    if (first == std::string::npos) return {};
    // Unicode white space too: what a user would see as blank.
    return QString::fromStdString(text.substr(first, text.find_last_not_of(blanks) - first + 1)).trimmed().toStdString();
}

} // namespace

QString MarkingTranslator::translate(const char*, const char* sourceText, const char*, int) const {
    // A null string tells Qt that this translator has nothing to offer.
    if (sourceText == nullptr) return {};
    return QStringLiteral("\u27E6") + QString::fromUtf8(sourceText) + QStringLiteral("\u27E7");
}

void StringsCheck::installMarking() {
    markingLocalizedTexts().store(true);
    // Owned by the application, so it stays installed until the process ends.
    QCoreApplication::installTranslator(new MarkingTranslator(QCoreApplication::instance()));
}

bool StringsCheck::hasWord(const std::string& text) {
    int run = 0;
    for (const char c : text) {
        // Any other byte sets the run back to zero, so "4/4" and "C 3" hold no word while "dB"
        // does. The bytes of a UTF-8 "ü" break a run too: "Für" counts 1, 0, 0, 1.
        run = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ? run + 1 : 0;
        if (run >= 2) return true;
    }
    return false;
}

std::string StringsCheck::firstCharacters(const std::string& text, int count) {
    const QString whole = QString::fromStdString(text);
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, whole);
    int seen = 0;
    // For "abcd" and a count of 3 the boundaries are 1, 2 and 3, so `left(3)` gives "abc". A text
    // with fewer characters runs out of boundaries and comes back whole.
    for (qsizetype at = finder.toNextBoundary(); at != -1; at = finder.toNextBoundary())
        if (++seen == count) return whole.left(at).toStdString();
    return text;
}

void StringsCheck::visit(const AccessibilityCheck::Node& node, int depth, std::vector<std::string>& path,
                         const std::set<std::string>& known, WindowTexts& texts) {
    if (depth > 79) return;
    const auto role = node.role();
    const auto name = node.nameAs(role);
    // Name and value are judged separately, so a node showing the same unmarked text in both adds
    // two occurrences.
    for (const auto& value : {name, node.textValue()}) {
        if (!value) continue;
        const std::string text = trimmedText(*value);
        if (text.find(stringsMark) != std::string::npos) {
            texts.marked = true;
            continue;
        }
        if (!hasWord(text) || known.count(text) > 0) continue;
        ++texts.found[text];
        if (texts.paths.count(text) == 0) {
            std::string where;
            // Keeps the four nearest ancestors: with six labels on the path, `from` is 2.
            const std::size_t from = path.size() > 4 ? path.size() - 4 : 0;
            for (std::size_t i = from; i < path.size(); ++i) where += path[i] + " \u203A ";
            texts.paths[text] = where + role.value_or("?");
        }
    }
    // Pushed only after the node's own texts are recorded, so a location lists ancestors and ends
    // with the node's role. The pop below restores the path for the next sibling.
    path.push_back(name ? firstCharacters(*name, 24) : role.value_or("?"));
    for (const auto& child : node.children()) visit(child, depth + 1, path, known, texts);
    path.pop_back();
}

StringsCheck::WindowTexts StringsCheck::read(QWidget& window, const std::set<std::string>& known) {
    WindowTexts texts;
    std::vector<std::string> path;
    visit(AccessibilityCheck::Node(QAccessible::queryAccessibleInterface(&window)), 0, path, known, texts);
    return texts;
}

std::vector<std::string> StringsCheck::lines(const std::string& title, const WindowTexts& texts, bool withPaths) {
    std::vector<std::string> out;
    // Counts distinct texts, not occurrences: one label seen three times adds 1 here and shows
    // "×3" on its own line.
    out.push_back("INFO " + (title.empty() ? std::string("(untitled)") : title) + ": " +
                  decimalText(static_cast<std::int64_t>(texts.found.size())) + " texts not localized");
    // std::map orders UTF-8 by bytes, which is code point order.
    for (const auto& [text, count] : texts.found) {
        // Flattened in a copy, so a text with line breaks fills one output line while `text` stays
        // the key for the lookup in `paths`.
        std::string flat = text;
        for (char& c : flat)
            if (c == '\n') c = ' ';
        std::string line = "  " + firstCharacters(flat, 90);
        if (count >= 2) line += " \u00D7" + decimalText(count);
        if (withPaths) {
            const auto where = texts.paths.find(text);
            line += "   @ " + (where != texts.paths.end() ? where->second : std::string());
        }
        out.push_back(std::move(line));
    }
    return out;
}

SweepTask StringsCheck::run(Session& session, SweepOutput& output, std::function<void(int)> end) {
    using namespace std::chrono_literals;
    // The reference may dangle after a wait, so the pointer is tested before the session is used
    // again. If the session has gone, the task ends without calling `end`.
    QPointer<Session> alive(&session);
    TimerService& timers = session.timers();
    co_await wait(timers, 2s, &session);
    if (!alive) co_return;
    // What assistive technology switches on when it starts reading the application.
    QAccessible::setActive(true);
    co_await wait(timers, 500ms, &session);
    if (!alive) co_return;

    std::set<std::string> known;
    for (const Track& track : session.state().tracks.notes()) known.insert(track.name);
    for (const AudioClip& clip : session.state().audioClips.notes()) known.insert(clip.name);
    // Only the variable's presence counts; an empty value turns the paths on too.
    const bool withPaths = std::getenv("QUORL_STRINGS_PATHS") != nullptr;

    std::int64_t total = 0;
    int windows = 0;
    bool marked = false;
    for (QWidget* window : WindowRegistry::windows()) {
        if (window == nullptr || !window->isVisible() || qobject_cast<OpeningWindow*>(window) != nullptr) continue;
        ++windows;
        const WindowTexts texts = read(*window, known);
        // One marked text in any window is enough to show that the marking works.
        marked = marked || texts.marked;
        total += static_cast<std::int64_t>(texts.found.size());
        for (const std::string& line : lines(window->windowTitle().toStdString(), texts, withPaths)) output.line(line);
    }
    output.line("INFO " + decimalText(total) + " in all");
    // Without a window nothing was read; without one marked text the list cannot tell what was
    // translated from what was not. Neither run may pass as a clean one.
    int status = 0;
    if (windows == 0) {
        output.line("FAIL no window to read");
        status = 1;
    } else if (!marked) {
        output.line("FAIL no translated text seen: the marking is not installed");
        status = 1;
    }
    // Unlocalized texts are reported but leave the status at 0.
    if (end) end(status);
}

} // namespace quorl::studio
