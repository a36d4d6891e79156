/*
 * Shows one device's plug-in parameters as a list of compact rows that can be filtered and folded
 * away. PluginControlsView::rebuild reads the device's model from the session, keeps pointers to
 * the parameters worth showing in visible_, and makes the header, filter field and body; fillRows
 * then turns the matching parameters into ParameterRow widgets. An edit leaves a row through its
 * callback to the session's plug-in host, and the row redraws from the parameter's own change
 * signals. Rows and visible_ refer into the model without owning it, so both are emptied when the
 * model is destroyed.
 */
#include "studio/ui/plugins/PluginControlsView.h"

#include "studio/model/plugins/PluginHost.h"
#include "studio/model/session/Session.h"
#include "studio/model/text/Localized.h"
#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"
#include "studio/ui/controls/symbols/SymbolImages.h"
#include "studio/ui/inspector/InspectorRows.h"
#include "studio/ui/inspector/ParameterSlider.h"
#include "studio/ui/plugins/DeviceTexts.h"
#include "studio/ui/plugins/PresetBrowser.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace quorl::studio {

namespace plugin_controls_detail {

QString text(const char* english) { return QString::fromStdString(localized(english)); }

// Plain text format is set before the text because names come from the plug-in: with Qt's
// automatic format, a name that looks like markup would be rendered instead of shown as written.
QLabel* plainLabel(const QString& shown, double points, std::uint32_t rgb, QWidget* parent) {
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(shown);
    label->setFont(controlFont(points));
    QPalette colours = label->palette();
    colours.setColor(QPalette::WindowText, paletteColor(rgb));
    label->setPalette(colours);
    return label;
}

std::string decimal(std::uint64_t address) { return std::to_string(address); }

} // namespace plugin_controls_detail

// ---------------------------------------------------------------- row

ParameterRow::Kind ParameterRow::kindOf(const LiveParameter& parameter) {
    // The order decides mixed cases: a boolean that also has value strings is still a toggle, and
    // value strings win over a numeric range. A range such as 1 to 1 leaves nothing to slide over,
    // so it ends as empty.
    if (parameter.isBoolean) return Kind::toggle;
    if (parameter.valueStrings && !parameter.valueStrings->empty()) return Kind::menu;
    if (parameter.minimum < parameter.maximum) return Kind::slider;
    return Kind::empty;
}

QString ParameterRow::tooltip(const LiveParameter& parameter) {
    QString shown = parameter.group.empty()
                        ? QString::fromStdString(parameter.displayName)
                        : QString::fromStdString(parameter.group + " \u203A " + parameter.displayName);
    const QString about = deviceText(parameter.description);
    if (!about.isEmpty()) shown += QStringLiteral(": ") + about;
    return shown;
}

// Keeps a reference to the parameter, not a copy, so the row must be gone before anything reads it
// after the model has dropped the parameter. The control is chosen once from the kind; later
// changes only refresh what it shows.
ParameterRow::ParameterRow(const LiveParameter& parameter, std::function<void(double)> set, QWidget* parent)
    : QWidget(parent), parameter_(parameter), set_(std::move(set)), kind_(kindOf(parameter)) {
    const auto& palette = ThemeStore::shared().palette();
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    const QString name = QString::fromStdString(parameter.displayName);
    switch (kind_) {
    case Kind::toggle: {
        auto* label = plugin_controls_detail::plainLabel(name, 11, palette.muted, this);
        // Ignoring the label's width hint lets a long name be cut by the row's width instead of
        // forcing the whole list wider; the stretch of 1 below then gives it all the space the
        // checkbox leaves.
        label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        Explained::attach(label, explained(tooltip(parameter)));
        auto* toggle = new QCheckBox(this);
        toggle->setAccessibleName(name);
        toggle->setAttribute(Qt::WA_MacMiniSize);
        toggle->setEnabled(parameter.writable);
        // Listens to clicked, which setChecked does not emit, so showValue can move the checkbox
        // to follow the plug-in without sending the value straight back.
        connect(toggle, &QCheckBox::clicked, this, [this](bool on) { this->toggle(on); });
        row->addWidget(label, 1);
        row->addSpacing(6);
        row->addWidget(toggle);
        control_ = toggle;
        break;
    }
    case Kind::menu:
        makeMenu();
        row->addWidget(control_, 1);
        break;
    case Kind::slider: {
        ParameterSlider::Settings settings;
        settings.title = name;
        settings.value = parameter.value();
        settings.range = SliderRange{parameter.minimum, parameter.maximum};
        // The text is always what the plug-in reports, whatever value the slider holds.
        const LiveParameter* shown = &parameter;
        settings.format = [shown](double) { return deviceText(shown->displayWithUnit()); };
        settings.defaultValue = parameter.defaultValue;
        settings.preview = [this](double value) {
            if (set_) set_(value);
        };
        // Both callbacks send the value in the same way, so the plug-in hears it whichever of the
        // two the slider calls.
        settings.commit = settings.preview;
        auto* slider = new ParameterSlider(std::move(settings), this);
        slider->setEnabled(parameter.writable);
        Explained::attach(slider, explained(tooltip(parameter)));
        row->addWidget(slider, 1);
        control_ = slider;
        break;
    }
    case Kind::empty:
        break;
    }
    // Both signals are needed: the plug-in's text can change while the number stays the same, and
    // a menu row is redrawn by its text alone. For an empty row control_ is null and showValue
    // does nothing.
    connect(&parameter, &LiveParameter::valueChanged, this, [this] { showValue(); });
    connect(&parameter, &LiveParameter::displayChanged, this, [this] { showValue(); });
    showValue();
}

// Makes the menu control and stores it in control_, but leaves placing it to the caller, since the
// constructor appends it while showValue puts it back at a given position.
void ParameterRow::makeMenu() {
    const auto& palette = ThemeStore::shared().palette();
    // A copy of the strings goes into the lambda, which fills the menu each time it is called. The
    // position of a string is what counts: each action passes its index to choose, not its text.
    const auto strings = parameter_.valueStrings.value_or(std::vector<std::string>{});
    auto* choice = new ChoiceRow(
        QString::fromStdString(parameter_.displayName), deviceText(parameter_.displayWithUnit()), std::nullopt,
        paletteColor(palette.accent), paletteColor(palette.muted), controlFont(11),
        [this, strings](QMenu& menu) {
            for (std::size_t i = 0; i < strings.size(); ++i) {
                QString title = deviceText(strings[i]);
                // Qt takes a single ampersand in an action's title as a mnemonic mark, so "Rock &
                // Roll" would lose it; doubled, it is shown as one.
                title.replace(QStringLiteral("&"), QStringLiteral("&&"));
                QAction* item = menu.addAction(title);
                connect(item, &QAction::triggered, this, [this, i] { choose(int(i)); });
            }
        },
        this);
    choice->setEnabled(parameter_.writable);
    Explained::attach(choice, explained(tooltip(parameter_)));
    control_ = choice;
}

void ParameterRow::choose(int index) {
    if (kind_ != Kind::menu || index < 0 || !parameter_.writable) return;
    // Value strings stand for consecutive whole steps from the minimum: with a minimum of 1, index
    // 2 sends 3. A wrong kind, a negative index or a read-only parameter has already returned
    // without sending.
    if (set_) set_(parameter_.minimum + index);
}

void ParameterRow::toggle(bool on) {
    if (kind_ != Kind::toggle || !parameter_.writable) return;
    // Sends the ends of the parameter's own range, not a fixed 0 and 1, so a switch running from 0
    // to 127 sends 127 for on.
    if (set_) set_(on ? parameter_.maximum : parameter_.minimum);
}

// Brings the control in line with the parameter, finding its type by cast. It runs at the end of
// the constructor and on each change signal, so it must not send anything itself.
void ParameterRow::showValue() {
    if (auto* toggle = qobject_cast<QCheckBox*>(control_)) {
        // A value of 0.5 or more counts as on.
        toggle->setChecked(parameter_.value() >= 0.5);
    } else if (auto* slider = qobject_cast<ParameterSlider*>(control_)) {
        slider->setValue(parameter_.value());
    }
    else if (auto* choice = qobject_cast<ChoiceRow*>(control_);
             choice != nullptr && choice->value != deviceText(parameter_.displayWithUnit())) {
        // A menu row's value is fixed when made: a new text makes a new row in its place.
        auto* row = static_cast<QHBoxLayout*>(layout());
        // The position is read while the old control is still in the layout. That control is
        // hidden at once but deleted later, because the change may come from a choice in its own
        // menu, which has to finish first.
        const int at = row->indexOf(choice);
        choice->deleteLater();
        choice->hide();
        makeMenu();
        row->insertWidget(at, control_, 1);
    }
}

// ---------------------------------------------------------------- list

PluginControlsView::PluginControlsView(Session& session, Processor device, bool expanded, bool only, QWidget* parent)
    : QWidget(parent), processor(std::move(device)), controlsOnly(only), session_(session), expanded_(expanded) {
    column_ = new QVBoxLayout(this);
    column_->setContentsMargins(0, 0, 0, 0);
    column_->setSpacing(8);
    rebuild();
}

// May be called again at any time: expanded_ and query_ are kept, so the new widgets come up
// folded and filtered as the old ones were.
void PluginControlsView::rebuild() {
    while (QLayoutItem* item = column_->takeAt(0)) {
        if (QWidget* widget = item->widget()) widget->deleteLater();
        delete item;
    }
    // The old widgets are only scheduled for deletion, so each pointer is cleared here. The other
    // methods take null to mean that the part does not exist, which also covers the early return
    // below when the device has no model.
    header_ = nullptr;
    presets_ = nullptr;
    toggle_ = nullptr;
    filter_ = nullptr;
    body_ = nullptr;
    rowsColumn_ = nullptr;
    more_ = nullptr;
    visible_.clear();
    const PluginModel* model = session_.plugins().model(processor.id);
    if (model == nullptr) return;
    visible_ = PluginControls::visible(model->parameters, processor.plugin);
    // A model dropped under the list (a reload) takes its rows with it at once; the list then
    // reads whatever model the device has by the next turn.
    QPointer<PluginControlsView> guard(this);
    // Drops the watch from an earlier run first; otherwise rebuilding twice on the same model
    // would leave two handlers on its destruction.
    disconnect(modelWatch_);
    modelWatch_ = connect(model, &QObject::destroyed, this, [this, guard] {
        // Clearing the list first means a query typed before the queued rebuild finds no
        // parameters, instead of making rows from pointers into the destroyed model.
        visible_.clear();
        if (body_ != nullptr) body_->hide();
        if (rowsColumn_ != nullptr)
            while (QLayoutItem* item = rowsColumn_->takeAt(0)) {
                delete item->widget();
                delete item;
            }
        // The rebuild waits for the event loop because the session is still in the middle of
        // dropping the model; the guard turns it into nothing if the view has gone by then.
        QMetaObject::invokeMethod(
            this,
            [guard] {
                if (guard) guard->rebuild();
            },
            Qt::QueuedConnection);
    });
    const auto& palette = ThemeStore::shared().palette();

    if (!controlsOnly) {
        header_ = new QWidget(this);
        auto* row = new QHBoxLayout(header_);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(8);
        presets_ = new PresetBrowser(session_, processor.id, false, header_);
        row->addWidget(presets_, 0);
        row->addStretch(1);
        if (!visible_.empty()) {
            toggle_ = new QPushButton(header_);
            toggle_->setFlat(true);
            toggle_->setFont(controlFont(10.5));
            toggle_->setLayoutDirection(Qt::RightToLeft); // the chevron after the text
            toggle_->setText(plugin_controls_detail::text("%1 controls").arg(static_cast<long long>(visible_.size())));
            QPalette colours = toggle_->palette();
            colours.setColor(QPalette::ButtonText, paletteColor(palette.muted));
            toggle_->setPalette(colours);
            toggleExplanation_ = Explained::attach(toggle_, explained(QString()));
            connect(toggle_, &QPushButton::clicked, this, [this] { setExpanded(!expanded_); });
            row->addWidget(toggle_, 0);
        }
        column_->addWidget(header_);
    }

    body_ = new QWidget(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(8);
    if (visible_.size() >= filterFrom) {
        filter_ = new QLineEdit(body_);
        filter_->setPlaceholderText(plugin_controls_detail::text("Filter controls"));
        filter_->setAccessibleName(plugin_controls_detail::text("Filter controls"));
        filter_->setAttribute(Qt::WA_MacSmallSize);
        // The kept query is put in before the signal is connected, so restoring it does not call
        // setQuery; fillRows applies it at the end of the rebuild.
        filter_->setText(query_);
        connect(filter_, &QLineEdit::textChanged, this, &PluginControlsView::setQuery);
        body->addWidget(filter_);
    }
    auto* rowsHolder = new QWidget(body_);
    rowsColumn_ = new QVBoxLayout(rowsHolder);
    rowsColumn_->setContentsMargins(0, 0, 0, 0);
    rowsColumn_->setSpacing(8);
    body->addWidget(rowsHolder);
    more_ = plugin_controls_detail::plainLabel(QString(), 10.5, palette.dim, body_);
    body->addWidget(more_);
    column_->addWidget(body_);
    // Runs once body_ and toggle_ exist, to give them their visibility, icon and explanation. The
    // rows are filled even when the body is folded, so opening it later only shows what is there.
    setExpanded(expanded_);
    fillRows();
}

void PluginControlsView::setExpanded(bool expanded) {
    expanded_ = expanded;
    if (body_ != nullptr) body_->setVisible(expanded_ || controlsOnly);
    // The button and its explanation are made together, so this one null check covers
    // toggleExplanation_ too. There is no button without a header or when no parameter is visible.
    if (toggle_ != nullptr) {
        const auto& palette = ThemeStore::shared().palette();
        toggle_->setIcon(QIcon(SymbolImages::image(expanded_ ? QStringLiteral("chevron.up") : QStringLiteral("chevron.down"),
                                                   8, paletteColor(palette.muted), devicePixelRatioF())));
        toggleExplanation_->setEntry(explained(plugin_controls_detail::text(
            expanded_ ? "Hide the plug-in's controls" : "Show every control the plug-in has")));
    }
}

void PluginControlsView::setQuery(const QString& query) {
    if (query == query_) return;
    // Stored before the field is updated: setText emits textChanged, which calls back into this
    // method, and the equal query then returns at once instead of filling the rows twice.
    query_ = query;
    if (filter_ != nullptr && filter_->text() != query) filter_->setText(query);
    fillRows();
}

std::vector<ParameterRow*> PluginControlsView::rows() const {
    std::vector<ParameterRow*> found;
    if (rowsColumn_ == nullptr) return found;
    for (int i = 0; i < rowsColumn_->count(); ++i)
        if (auto* row = qobject_cast<ParameterRow*>(rowsColumn_->itemAt(i)->widget())) found.push_back(row);
    return found;
}

// Replaces all rows with those for the current query, from visible_ alone, without asking the
// session for the model again.
void PluginControlsView::fillRows() {
    if (rowsColumn_ == nullptr) return;
    while (QLayoutItem* item = rowsColumn_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    std::vector<const LiveParameter*> filtered;
    // The query may occur anywhere in the name or the group, in either case, so typing a group's
    // name keeps every parameter in it. An empty query keeps them all.
    for (const LiveParameter* parameter : visible_)
        if (query_.isEmpty() || QString::fromStdString(parameter->name).contains(query_, Qt::CaseInsensitive) ||
            QString::fromStdString(parameter->group).contains(query_, Qt::CaseInsensitive))
            filtered.push_back(parameter);
    // The callback holds the session, the device's id and the address by themselves, so a row can
    // send its value without going through the view. The address travels as a decimal string key.
    Session* session = &session_;
    const std::string id = processor.id;
    for (std::size_t i = 0; i < filtered.size() && i < maximumRows; ++i) {
        const std::string key = plugin_controls_detail::decimal(filtered[i]->address);
        rowsColumn_->addWidget(new ParameterRow(*filtered[i], [session, id, key](double value) {
            (void)session->plugins().setParameters(id, {{key, value}}, false);
        }));
    }
    // The limit applies after filtering: 150 matches give 120 rows and a note of 30 more, while
    // exactly 120 give no note. The test also keeps the unsigned subtraction below from wrapping.
    const bool over = filtered.size() > maximumRows;
    more_->setVisible(over);
    if (over)
        more_->setText(plugin_controls_detail::text("%1 more; filter to find them")
                           .arg(static_cast<long long>(filtered.size() - maximumRows)));
}

} // namespace quorl::studio
