/*
 * Builds the row of shape options and keeps it in step with the shared settings object. A user's
 * choice or click only changes the settings; their change signals then lead to follow, which
 * redraws all three controls from the stored values. The widgets thus hold no state of their own,
 * and a change made elsewhere shows here in the same way.
 */
#include "studio/ui/pianoroll/ShapeControls.h"

#include "studio/ui/support/EditorViews.h"
#include "studio/ui/controls/buttons/ChipButtonStyle.h"
#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/controls/support/InfoStrip.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QPushButton>

namespace quorl::studio {

ShapeControls::ShapeControls(EditorViews& settings_, QWidget* parent)
    : QWidget(parent), settings(settings_), scale_(new QComboBox(this)), hold_(new QPushButton(QStringLiteral("Hold"), this)),
      replace_(new QPushButton(QStringLiteral("Replace"), this)) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    scale_->setAccessibleName(QStringLiteral("Scale"));
    scale_->setFont(controlFont(11));
    scale_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    scale_->setAttribute(Qt::WA_MacSmallSize);
    scale_->addItem(QStringLiteral("Song's Key"), static_cast<int>(EditorViews::ShapeScale::key));
    scale_->addItem(QStringLiteral("Pentatonic"), static_cast<int>(EditorViews::ShapeScale::pentatonic));
    scale_->addItem(QStringLiteral("Chromatic"), static_cast<int>(EditorViews::ShapeScale::chromatic));
    Explained::attach(scale_, explained(QStringLiteral("The notes a drawn line lands on: the song's key (found from its "
                                                       "notes), its five-note scale, or every semitone")));
    Explained::attach(hold_, explained(QStringLiteral("A note the same as the one before lengthens it, instead of "
                                                      "striking again")));
    Explained::attach(replace_, explained(QStringLiteral("Notes that start under the drawn line are replaced by it")));
    layout->addWidget(scale_);
    layout->addWidget(hold_);
    layout->addWidget(replace_);
    EditorViews* s = &settings;
    // The activated signal comes only from a user's choice, so the setCurrentIndex call in follow
    // does not write back to the settings.
    connect(scale_, &QComboBox::activated, this, [this, s](int index) {
        s->setShapeScale(static_cast<EditorViews::ShapeScale>(scale_->itemData(index).toInt()));
    });
    // Toggles the stored value, not a state of the button, which is not checkable.
    connect(hold_, &QPushButton::clicked, this, [s] { s->setShapeHold(!s->shapeHold()); });
    connect(replace_, &QPushButton::clicked, this, [s] { s->setShapeReplace(!s->shapeReplace()); });
    connect(&settings, &EditorViews::shapeScaleChanged, this, &ShapeControls::follow);
    connect(&settings, &EditorViews::shapeHoldChanged, this, &ShapeControls::follow);
    connect(&settings, &EditorViews::shapeReplaceChanged, this, &ShapeControls::follow);
    // Shows the current settings at once, since the signals report only later changes.
    follow();
}

void ShapeControls::follow() {
    // The entry is found by its stored enum value, so the order of the items can change freely. A
    // scale without an item would give -1 and leave the box with no selection.
    scale_->setCurrentIndex(scale_->findData(static_cast<int>(settings.shapeScale())));
    ChipButtonStyle::apply(hold_, settings.shapeHold());
    ChipButtonStyle::apply(replace_, settings.shapeReplace());
    hold_->update();
    replace_->update();
}

} // namespace quorl::studio
