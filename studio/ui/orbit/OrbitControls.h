#pragma once

#include <QWidget>

namespace quorl::studio {

class EditorViews;

// The option bar of the orbit view in the editor panel's toolbar, bound to the editors' view
// options. It holds no controls yet.
class OrbitControls final : public QWidget {
public:
    explicit OrbitControls(EditorViews& settings_, QWidget* parent = nullptr) : QWidget(parent), settings(settings_) {
        setObjectName(QStringLiteral("orbitControls"));
    }

    EditorViews& settings;
};

} // namespace quorl::studio
