#pragma once

#include <QWidget>

namespace quorl::studio {

class EditorViews;

// The option bar of the harmony view in the editor panel's toolbar, bound to the editors' view
// options. It holds no controls yet.
class HarmonyControls final : public QWidget {
public:
    explicit HarmonyControls(EditorViews& settings_, QWidget* parent = nullptr) : QWidget(parent), settings(settings_) {
        setObjectName(QStringLiteral("harmonyControls"));
    }

    EditorViews& settings;
};

} // namespace quorl::studio
