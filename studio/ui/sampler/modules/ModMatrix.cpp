/*
 * Shows a patch's modulation routes as rows of widgets and turns clicks and drags into functions
 * that edit a SamplerPatch, which the host runs. `configure` is the way in: it stores the
 * callbacks, matches the number of rows to the patch through `fitRows`, then writes the values
 * through `fillRow`. Choosing from a chip's menu or pressing a button leaves the rows as they are;
 * they change when the host calls `configure` with the edited patch. A row is known by its
 * position alone, so each edit of a row checks its index against the patch it is handed.
 */
#include "studio/ui/sampler/modules/ModMatrix.h"

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/controls/menus/ActionMenuItem.h"
#include "studio/ui/controls/menus/MenuAccessibility.h"
#include "studio/ui/controls/support/Colors.h"
#include "studio/ui/sampler/modules/SamplerModule.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <cmath>

namespace quorl::studio {

namespace modmatrix {
using Source = SamplerPatch::ModSource;
using Target = SamplerPatch::ModTarget;
// The order here is the order of the menu entries. A source missing from this list could still
// appear as a chip's text but could not be chosen.
constexpr std::array<Source, 8> sources{Source::lfo1, Source::lfo2, Source::env,   Source::vel,
                                        Source::key,  Source::rand, Source::wheel, Source::press};
constexpr std::array<Target, 6> targets{Target::pitch, Target::cutoff, Target::res,
                                        Target::amp,   Target::pan,    Target::start};
} // namespace modmatrix

// ---------------------------------------------------------------------------------------------
// ModMatrix

struct ModMatrix::Row {
    // Parent of the row's other widgets, so deleting the frame deletes them too. Dropping a Row
    // frees no widget by itself.
    QWidget* frame = nullptr;
    QToolButton* source = nullptr;
    QToolButton* target = nullptr;
    ModAmountBar* bar = nullptr;
    QToolButton* remove = nullptr;
};

QString ModMatrix::sourceTitle(SamplerPatch::ModSource source) {
    using S = SamplerPatch::ModSource;
    switch (source) {
    case S::lfo1: return "LFO 1";
    case S::lfo2: return "LFO 2";
    case S::env: return "Env";
    case S::vel: return "Vel";
    case S::key: return "Key";
    case S::rand: return "Rand";
    case S::wheel: return "Wheel";
    case S::press: return "Press";
    }
    // Reached by a value that matches no case; the title is then empty.
    return {};
}

QString ModMatrix::targetTitle(SamplerPatch::ModTarget target) {
    using T = SamplerPatch::ModTarget;
    switch (target) {
    case T::pitch: return "Pitch";
    case T::cutoff: return "Cutoff";
    case T::res: return "Reso";
    case T::amp: return "Level";
    case T::pan: return "Pan";
    case T::start: return "Start";
    }
    return {};
}

QString ModMatrix::amountLabel(const SamplerPatch::Modulation& row) {
    switch (row.target) {
    // An amount of 0.25 gives 0.25 * 48 = 12, shown as "+12.0 st". The scales are for display
    // only; the patch keeps the amount itself.
    case SamplerPatch::ModTarget::pitch: return QString::asprintf("%+.1f st", row.amount * 48);
    case SamplerPatch::ModTarget::cutoff: return QString::asprintf("%+.1f oct", row.amount * 8);
    default: return QString::asprintf("%+.0f%%", row.amount * 100);
    }
}

// The button and the content start without a parent and get one when the card lays them out, so
// both must exist before the card is made.
ModMatrix::ModMatrix(QWidget* parent) : QWidget(parent) {
    add_ = new QToolButton;
    add_->setText("+");
    add_->setAutoRaise(true);
    add_->setToolTip("Add a route");
    add_->setAccessibleName("Add a route");
    QObject::connect(add_, &QToolButton::clicked, this, [this] {
        // `apply_` is empty until the first `configure`, and calling an empty std::function
        // throws.
        if (!apply_) return;
        apply_("Add Modulation", [](SamplerPatch& patch) {
            // The limit is tested again inside the edit: the button's enabled state reflects the
            // patch last configured, while this runs on the patch the host passes.
            if (patch.modulations.size() < SamplerPatch::maxModulations)
                patch.modulations.push_back({SamplerPatch::ModSource::env, SamplerPatch::ModTarget::pitch, 0.0});
        });
    });
    content_ = new QWidget;
    auto* stack = new QVBoxLayout(content_);
    stack->setContentsMargins(0, 0, 0, 0);
    stack->setSpacing(4);
    hint_ = new QLabel("Route LFOs, envelopes, velocity, key or random to pitch, cutoff, resonance, level, pan or start.");
    hint_->setWordWrap(true);
    hint_->setMinimumHeight(60);
    hint_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    stack->addWidget(hint_);
    // `fitRows` relies on this layout: the hint is item 0 and the stretch stays last, with the
    // rows between them.
    stack->addStretch(1);
    // `accent_` is still an invalid default colour here; `configure` gives the card its real tint.
    card_ = new SamplerModule("Mod Matrix", accent_, add_, content_, this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card_);
}

// Defined here because Row is complete only in this file, and destroying `rows_` needs the
// complete type.
ModMatrix::~ModMatrix() = default;

void ModMatrix::setPointerLock(std::shared_ptr<PointerLock> lock) {
    lock_ = std::move(lock);
    // Rows that exist take the lock now, and later ones get it from `lock_` in `fitRows`, so this
    // may be called before or after `configure`.
    for (auto& row : rows_) row->bar->setPointerLock(lock_);
}

// The index is tested while still signed, since a negative one cast to std::size_t would become
// huge. Outside the rows the result is null, as in the three accessors below.
QToolButton* ModMatrix::sourceChip(int row) const { return row >= 0 && row < rowCount() ? rows_[std::size_t(row)]->source : nullptr; }
QToolButton* ModMatrix::targetChip(int row) const { return row >= 0 && row < rowCount() ? rows_[std::size_t(row)]->target : nullptr; }
ModAmountBar* ModMatrix::amountBar(int row) const { return row >= 0 && row < rowCount() ? rows_[std::size_t(row)]->bar : nullptr; }
QToolButton* ModMatrix::removeButton(int row) const { return row >= 0 && row < rowCount() ? rows_[std::size_t(row)]->remove : nullptr; }
// Reads the flag set by `configure`, so the answer is right even while the matrix itself is not on
// screen, where `isVisible` would be false.
bool ModMatrix::showsHint() const { return !hint_->isHidden(); }

// Order matters: `accent_` is set before `fillRow` hands it to the bars, and `fitRows` runs first
// because `fillRow` indexes `rows_` without a check.
void ModMatrix::configure(const SamplerPatch& patch, QColor accent, Preview preview, Commit commit, Apply apply) {
    accent_ = accent;
    card_->setTint(accent);
    preview_ = std::move(preview);
    commit_ = std::move(commit);
    apply_ = std::move(apply);
    add_->setEnabled(patch.modulations.size() < SamplerPatch::maxModulations);
    add_->setStyleSheet(QString("color: %1; font-weight: bold").arg(accent.name()));
    fitRows(patch.modulations.size());
    for (std::size_t i = 0; i < patch.modulations.size(); ++i) fillRow(i, patch.modulations[i]);
    hint_->setHidden(!patch.modulations.empty());
}

// Rows are added and dropped only at the end. When the second of three routes is removed, the
// third row's widgets go and `fillRow` writes the remaining route into the second row.
void ModMatrix::fitRows(std::size_t count) {
    auto* stack = static_cast<QVBoxLayout*>(content_->layout());
    // Rows are kept by index and only their values change, so a control under the pointer stays.
    while (rows_.size() > count) {
        // Deferred deletion waits for the event loop, so the frame is hidden at once to keep it
        // from showing until then.
        rows_.back()->frame->hide();
        rows_.back()->frame->deleteLater(); // its button may be the one being clicked
        rows_.pop_back();
    }
    const auto& p = ThemeStore::shared().palette();
    const QString chipStyle = QString("QToolButton { color: %1; background: %2; border-radius: 3px; padding: 0 5px;"
                                      " font-size: 9.5pt; font-weight: 600; min-height: 17px; max-height: 17px; }"
                                      " QToolButton::menu-indicator { image: none; width: 0; }")
                                  .arg(paletteColor(p.silver).name(), paletteColor(p.well).name());
    while (rows_.size() < count) {
        auto row = std::make_unique<Row>();
        row->frame = new QWidget(content_);
        row->frame->setFixedHeight(20);
        auto* line = new QHBoxLayout(row->frame);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        const auto chip = [&] {
            auto* b = new QToolButton(row->frame);
            // A press opens the menu directly; the chip has no click action of its own.
            b->setPopupMode(QToolButton::InstantPopup);
            b->setMenu(new QMenu(b));
            b->setStyleSheet(chipStyle);
            return b;
        };
        row->source = chip();
        auto* arrow = new QLabel("\u2192", row->frame);
        arrow->setStyleSheet(QString("color: %1; font-size: 7.5pt; font-weight: bold").arg(paletteColor(p.dim).name()));
        row->target = chip();
        row->bar = new ModAmountBar(row->frame);
        if (lock_) row->bar->setPointerLock(lock_);
        row->remove = new QToolButton(row->frame);
        row->remove->setText("\u00D7");
        row->remove->setAutoRaise(true);
        row->remove->setToolTip("Remove this modulation");
        row->remove->setAccessibleName("Remove this modulation");
        // The size before the push is the new row's position. It holds for the row's whole life
        // because rows never move within the vector.
        const std::size_t index = rows_.size();
        QObject::connect(row->remove, &QToolButton::clicked, this, [this, index] {
            if (!apply_) return;
            apply_("Remove Modulation", [index](SamplerPatch& patch) {
                // The patch may have fewer routes by the time the edit runs; erasing past the end
                // would be undefined.
                if (index < patch.modulations.size()) patch.modulations.erase(patch.modulations.begin() + long(index));
            });
        });
        line->addWidget(row->source);
        line->addWidget(arrow);
        line->addWidget(row->target);
        line->addWidget(row->bar, 1);
        line->addWidget(row->remove);
        // With two rows present the new frame goes in at 3: hint 0, rows 1 and 2.
        stack->insertWidget(int(rows_.size()) + 1, row->frame); // after the hint, before the stretch
        rows_.push_back(std::move(row));
    }
}

// Writes one route into an existing row. Run again at each `configure`, it replaces the row's
// texts, menus and callbacks but keeps its widgets.
void ModMatrix::fillRow(std::size_t index, const SamplerPatch::Modulation& modulation) {
    Row& row = *rows_[index];
    const auto chooser = [this, index](QToolButton* chip, const QString& title, const QString& label,
                                       const QString& hint, const auto& choices, const auto& titleOf, auto assign,
                                       const QString& history) {
        chip->setText(plainMenuText(title));
        QMenu* menu = chip->menu();
        // Without this, each `configure` would append the choices to the menu again.
        menu->clear();
        std::vector<MenuAccessibilityItem> items;
        for (const auto choice : choices) {
            // Everything is captured by value because the action runs long after this loop and
            // `fillRow` have ended. The same action serves the menu entry and the accessibility
            // item, so both make the same edit.
            const auto action = [this, index, choice, assign, history] {
                if (!apply_) return;
                apply_(history, [index, choice, assign](SamplerPatch& patch) {
                    if (index < patch.modulations.size()) assign(patch.modulations[index], choice);
                });
            };
            ActionMenuItem(*menu, titleOf(choice), {}, {}, action);
            items.push_back({titleOf(choice), action});
        }
        menuAccessibility(*chip, label, title, hint, std::move(items));
    };
    chooser(row.source, sourceTitle(modulation.source), "Modulation Source", "Choose what modulates",
            modmatrix::sources, &ModMatrix::sourceTitle,
            [](SamplerPatch::Modulation& m, SamplerPatch::ModSource s) { m.source = s; }, "Modulation Source");
    chooser(row.target, targetTitle(modulation.target), "Modulation Target", "Choose what is modulated",
            modmatrix::targets, &ModMatrix::targetTitle,
            [](SamplerPatch::Modulation& m, SamplerPatch::ModTarget t) { m.target = t; }, "Modulation Target");
    // The preview edit sets the amount itself, not a difference, so running several in a row
    // leaves the last one. The commit passes only a name, the value having gone out through the
    // previews.
    row.bar->configure(
        modulation.amount, accent_, amountLabel(modulation),
        [this, index](double amount) {
            if (preview_)
                preview_([index, amount](SamplerPatch& patch) {
                    if (index < patch.modulations.size()) patch.modulations[index].amount = amount;
                });
        },
        [this] {
            if (commit_) commit_("Modulation Amount");
        });
}

} // namespace quorl::studio
