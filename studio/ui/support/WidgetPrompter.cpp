#include "studio/ui/support/WidgetPrompter.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/controls/text/BoundedText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

#include <algorithm>

namespace quorl::studio {

namespace {

QMessageBox::Icon iconOf(Prompter::Style style) {
    switch (style) {
    case Prompter::Style::informational: return QMessageBox::Information;
    case Prompter::Style::warning: return QMessageBox::Warning;
    case Prompter::Style::critical: return QMessageBox::Critical;
    }
    return QMessageBox::Warning;
}

QString nameFilter(const std::vector<std::string>& extensions) {
    if (extensions.empty()) return {};
    QStringList patterns;
    for (const auto& e : extensions) patterns << "*." + QString::fromStdString(e);
    return patterns.join(' ');
}

// Opens a ".quorl" folder as the document it is instead of entering it.
void treatPackagesAsDocuments(QFileDialog& dialog) {
    QObject::connect(&dialog, &QFileDialog::directoryEntered, &dialog, [&dialog](const QString& folder) {
        if (!folder.endsWith(".quorl")) return;
        dialog.setDirectory(QFileInfo(folder).absolutePath());
        dialog.selectFile(folder);
        if (dialog.acceptMode() == QFileDialog::AcceptOpen) static_cast<QDialog&>(dialog).accept();
    });
}

// A question may come while another program is in front (a script asking for access): the
// studio window comes up and takes the focus, and the application asks for attention where the
// desktop refuses that, so the modal box over it is seen.
void bringForward(QWidget* parent) {
    if (parent == nullptr) return;
    QWidget* window = parent->window();
    if (window->isMinimized()) window->showNormal();
    window->raise();
    window->activateWindow();
    QApplication::alert(window);
}

} // namespace

std::string WidgetPrompter::documentPath(const std::string& chosen) {
    const QFileInfo info(QString::fromStdString(chosen));
    if (info.fileName() == "project.state" && info.absolutePath().endsWith(".quorl"))
        return info.absolutePath().toStdString();
    return chosen;
}

std::unique_ptr<QMessageBox> WidgetPrompter::choiceBox(const Choice& choice, QWidget* parent) {
    auto box = std::make_unique<QMessageBox>(parent);
    box->setTextFormat(Qt::PlainText);
    box->setIcon(iconOf(choice.style));
    box->setText(boundedText(choice.title.empty() ? choice.message : choice.title));
    if (!choice.title.empty()) box->setInformativeText(QString::fromStdString(choice.message));
    QPushButton* first = nullptr;
    QPushButton* last = nullptr;
    for (const auto& title : choice.buttons) {
        last = box->addButton(QString::fromStdString(title), QMessageBox::ActionRole);
        if (first == nullptr) first = last;
    }
    if (first == nullptr) last = first = box->addButton(QMessageBox::Ok);
    box->setDefaultButton(first);
    // Escape is a "Cancel" wherever one is offered, as the system's alerts have it: the
    // unsaved-changes question lists "Don't Save" last, and Escape must not discard the song.
    const auto buttons = box->buttons();
    const std::size_t dismissal = dismissalIndex(choice.buttons);
    box->setEscapeButton(dismissal < std::size_t(buttons.size()) ? buttons[qsizetype(dismissal)] : last);
    if (!choice.checkBox.empty()) box->setCheckBox(new QCheckBox(QString::fromStdString(choice.checkBox), box.get()));
    return box;
}

bool WidgetPrompter::checked(const QMessageBox& box) { return box.checkBox() != nullptr && box.checkBox()->isChecked(); }

std::size_t WidgetPrompter::dismissalIndex(const std::vector<std::string>& titles) {
    const auto cancel = std::find(titles.begin(), titles.end(), localized("Cancel"));
    if (cancel != titles.end()) return std::size_t(cancel - titles.begin());
    return titles.empty() ? 0 : titles.size() - 1;
}

std::size_t WidgetPrompter::answer(const QMessageBox& box, std::size_t buttonCount) {
    const auto buttons = box.buttons();
    // QMessageBox keeps its buttons in the order they were added.
    for (qsizetype i = 0; i < buttons.size(); ++i)
        if (buttons[i] == box.clickedButton()) return static_cast<std::size_t>(i);
    // Closed without a button: the escape button's answer.
    for (qsizetype i = 0; i < buttons.size(); ++i)
        if (buttons[i] == box.escapeButton()) return static_cast<std::size_t>(i);
    return buttonCount == 0 ? 0 : buttonCount - 1;
}

void WidgetPrompter::alert(const std::string& title, const std::string& message, Style style) {
    choose(Choice{title, message, {}, style});
}

std::size_t WidgetPrompter::choose(const Choice& choice) {
    auto box = choiceBox(choice, parent_);
    bringForward(parent_);
    open_.emplace_back(&choice, box.get());
    box->exec();
    std::erase(open_, std::make_pair(&choice, box.get()));
    return answer(*box, choice.buttons.size());
}

void WidgetPrompter::dismiss(const Choice& choice) {
    for (const auto& [open, box] : open_)
        if (open == &choice) box->reject(); // no button: the answer is the last one's
}

Prompter::Answer WidgetPrompter::ask(const Choice& choice) {
    auto box = choiceBox(choice, parent_);
    box->exec();
    return Answer{answer(*box, choice.buttons.size()), checked(*box)};
}

std::optional<std::string> WidgetPrompter::askText(const TextRequest& request) {
    QInputDialog dialog(parent_);
    dialog.setInputMode(QInputDialog::TextInput);
    QString label = QString::fromStdString(request.title);
    if (!request.message.empty()) label += QStringLiteral("\n") + QString::fromStdString(request.message);
    dialog.setLabelText(label);
    // A long explanation wraps at a dialog's width instead of stretching it past the window.
    if (auto* text = dialog.findChild<QLabel*>(); text != nullptr) {
        text->setWordWrap(true);
        text->setMaximumWidth(420);
    }
    dialog.setTextValue(QString::fromStdString(request.text));
    if (auto* field = dialog.findChild<QLineEdit*>(); field != nullptr) {
        if (!request.placeholder.empty()) field->setPlaceholderText(QString::fromStdString(request.placeholder));
        // A field of one line of a name unless the request sizes it, with the keyboard as the
        // dialog opens.
        if (request.fieldWidth > 0 && request.fieldHeight > 0) field->setFixedSize(request.fieldWidth, request.fieldHeight);
        else field->setFixedSize(260, 24);
        field->setFocus(Qt::OtherFocusReason);
    }
    if (!request.buttons.empty()) dialog.setOkButtonText(QString::fromStdString(request.buttons.front()));
    if (request.buttons.size() > 1) dialog.setCancelButtonText(QString::fromStdString(request.buttons.back()));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.textValue().toStdString();
}

std::vector<std::string> WidgetPrompter::open(const FilePanel& panel) {
    QFileDialog dialog(parent_, QString::fromStdString(panel.title), QString::fromStdString(panel.folder),
                       nameFilter(panel.extensions));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (!panel.prompt.empty()) dialog.setLabelText(QFileDialog::Accept, QString::fromStdString(panel.prompt));
    if (panel.directories) {
        // Qt's directory mode takes one folder; the dialog's own views take several once their
        // selection is extended.
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        if (panel.multiple)
            for (const char* name : {"listView", "treeView"})
                if (auto* view = dialog.findChild<QAbstractItemView*>(QString::fromLatin1(name)))
                    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    } else {
        dialog.setFileMode(panel.multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        treatPackagesAsDocuments(dialog);
    }
    if (dialog.exec() != QDialog::Accepted) return {};
    std::vector<std::string> paths;
    for (const auto& f : dialog.selectedFiles()) paths.push_back(documentPath(f.toStdString()));
    return paths;
}

std::optional<std::string> WidgetPrompter::save(const FilePanel& panel) {
    QFileDialog dialog(parent_, QString::fromStdString(panel.title), QString::fromStdString(panel.folder),
                       nameFilter(panel.extensions));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.selectFile(QString::fromStdString(panel.suggestedName));
    treatPackagesAsDocuments(dialog);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return documentPath(dialog.selectedFiles().front().toStdString());
}

} // namespace quorl::studio
