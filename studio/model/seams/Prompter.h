#pragma once

#include <algorithm>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace quorl::studio {

// Everything that asks a person: alerts, choices and file panels. The studio's windows answer
// it; tests script the answers. Calls are made on the main thread and return the answer.
class Prompter {
public:
    enum class Style { informational, warning, critical };

    struct Choice {
        std::string title;
        std::string message;
        std::vector<std::string> buttons; // first is the default
        Style style = Style::warning;
        std::string checkBox = {}; // the title of a check box under the text; empty for none
    };
    struct Answer {
        std::size_t button = 0;
        bool checked = false; // the check box's state when the dialog closed
    };
    // A question answered with a line of text.
    struct TextRequest {
        std::string title;
        std::string text;                 // what the field holds at first
        std::vector<std::string> buttons; // the first accepts, the last cancels
        std::string message = {};         // the explanation under the title; empty for none
        std::string placeholder = {};     // shown in the empty field; empty for none
        int fieldWidth = 0, fieldHeight = 0; // the field's size in points; 0 for the dialog's own
    };
    struct FilePanel {
        std::string title;
        std::string folder;                // where the panel opens; empty for its own choice
        std::string suggestedName;         // save panels only
        std::vector<std::string> extensions; // without the dot; empty for any file
        bool multiple = false;             // open panels only
        bool directories = false;          // open panels only: folders are chosen, not files
        std::string prompt = {};           // the accepting button's title; empty for the panel's own
    };

    virtual ~Prompter() = default;
    virtual void alert(const std::string& title, const std::string& message, Style style) = 0;
    // The index of the button chosen; the last button when the person dismisses the dialog.
    virtual std::size_t choose(const Choice& choice) = 0;
    // As `choose`, also telling whether the choice's check box was ticked.
    virtual Answer ask(const Choice& choice) { return Answer{choose(choice), false}; }
    // Closes `choice` while its `choose` is open, as the person dismissing it would; nothing
    // when it is not open. For a question nobody is left to hear the answer of.
    virtual void dismiss(const Choice&) {}
    // The chosen paths; empty when cancelled.
    // The text entered; none when cancelled (or when the prompter cannot ask for text).
    virtual std::optional<std::string> askText(const TextRequest&) { return std::nullopt; }
    virtual std::vector<std::string> open(const FilePanel& panel) = 0;
    virtual std::optional<std::string> save(const FilePanel& panel) = 0;
};

// Scripted answers, in order; every question is recorded. With no answer left a choice takes
// its last button and a panel is cancelled, as a person dismissing it would.
class ScriptedPrompter final : public Prompter {
public:
    std::deque<std::size_t> choices;
    std::deque<bool> checks; // the check box of each `ask`, in order; unticked when none is left
    std::deque<std::vector<std::string>> opens;
    std::deque<std::optional<std::string>> saves;
    std::deque<std::optional<std::string>> texts; // none cancels; cancelled when none is left
    std::vector<TextRequest> textRequests; // every text question, in order
    std::vector<std::string> asked; // the title (or message) of every alert, choice and panel

    void alert(const std::string& title, const std::string& message, Style) override {
        asked.push_back(title.empty() ? message : title);
    }
    std::optional<Choice> lastChoice; // the whole of the newest choice
    // Runs while a choice is open, as the event loop of a modal dialog would.
    std::function<void(const Choice&)> whileOpen;
    std::vector<std::string> dismissed; // the title of every choice closed by `dismiss`
    std::size_t choose(const Choice& choice) override {
        asked.push_back(choice.title.empty() ? choice.message : choice.title);
        lastChoice = choice;
        open_.push_back(&choice);
        if (whileOpen) whileOpen(choice);
        open_.pop_back();
        const bool gone = std::erase(closed_, &choice) > 0;
        if (gone || choices.empty()) return choice.buttons.empty() ? 0 : choice.buttons.size() - 1;
        const auto answer = choices.front();
        choices.pop_front();
        return answer;
    }
    Answer ask(const Choice& choice) override {
        Answer answer{choose(choice), false};
        if (!checks.empty()) {
            answer.checked = !choice.checkBox.empty() && checks.front();
            checks.pop_front();
        }
        return answer;
    }
    void dismiss(const Choice& choice) override {
        if (std::find(open_.begin(), open_.end(), &choice) == open_.end()) return;
        dismissed.push_back(choice.title);
        closed_.push_back(&choice);
    }
    // Whether `dismiss` closed the choice that is open now.
    bool openChoiceDismissed() const { return !open_.empty() && !closed_.empty() && closed_.back() == open_.back(); }
    std::optional<std::string> askText(const TextRequest& request) override {
        asked.push_back(request.title);
        textRequests.push_back(request);
        if (texts.empty()) return std::nullopt;
        auto answer = texts.front();
        texts.pop_front();
        return answer;
    }
    std::vector<std::string> open(const FilePanel& panel) override {
        asked.push_back(panel.title);
        if (opens.empty()) return {};
        auto answer = opens.front();
        opens.pop_front();
        return answer;
    }
    std::optional<std::string> save(const FilePanel& panel) override {
        asked.push_back(panel.title);
        if (saves.empty()) return std::nullopt;
        auto answer = saves.front();
        saves.pop_front();
        return answer;
    }

private:
    std::vector<const Choice*> open_, closed_;
};

} // namespace quorl::studio
