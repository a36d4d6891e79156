#include "studio/ui/settings/SettingRow.h"

#include <QHBoxLayout>
#include <QLabel>

#include "studio/ui/settings/SettingsText.h"

namespace quorl::studio {

SettingRow::SettingRow(const QString& text, QWidget* control, QWidget* parent)
    : QWidget(parent), label_(settingsLabel(text, 12.5, QFont::Normal, &ThemeColors::silver, true, this)),
      control_(control) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // The label takes the room the control leaves, which is the flexible space between them.
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label_, 1, Qt::AlignVCenter);
    row->addSpacing(8);
    if (control_ != nullptr) row->addWidget(control_, 0, Qt::AlignVCenter);
}

} // namespace quorl::studio
