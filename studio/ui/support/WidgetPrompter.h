#pragma once

#include "studio/model/seams/Prompter.h"

#include <memory>
#include <utility>
#include <vector>

class QMessageBox;
class QWidget;

namespace quorl::studio {

// The prompt interface answered by message boxes and file dialogs over the studio window.
class WidgetPrompter final : public Prompter {
public:
    explicit WidgetPrompter(QWidget* parent = nullptr) : parent_(parent) {}
    void setParent(QWidget* parent) { parent_ = parent; }

    void alert(const std::string& title, const std::string& message, Style style) override;
    std::size_t choose(const Choice& choice) override;
    Answer ask(const Choice& choice) override;
    void dismiss(const Choice& choice) override;
    std::optional<std::string> askText(const TextRequest& request) override;
    std::vector<std::string> open(const FilePanel& panel) override;
    std::optional<std::string> save(const FilePanel& panel) override;

    // The box `choose` runs: plain texts, the buttons in the caller's order (all of one role,
    // which Qt does not re-sort), the first the default, Escape the last; the choice's check
    // box under the text when it names one.
    static std::unique_ptr<QMessageBox> choiceBox(const Choice& choice, QWidget* parent);
    // The answer for the button a box ended on; its escape button's when none.
    static std::size_t answer(const QMessageBox& box, std::size_t buttonCount);
    // The button Escape and closing the box answer: the one titled "Cancel", else the last.
    static std::size_t dismissalIndex(const std::vector<std::string>& titles);
    // Whether the box's check box was ticked; false without one.
    static bool checked(const QMessageBox& box);

    // A package's own "project.state" chosen in a panel names the package.
    static std::string documentPath(const std::string& chosen);

private:
    QWidget* parent_;
    // The boxes of the choices open now, innermost last.
    std::vector<std::pair<const Choice*, QMessageBox*>> open_;
};

} // namespace quorl::studio
