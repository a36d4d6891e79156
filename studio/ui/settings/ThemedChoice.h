#pragma once

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "studio/ui/theme/ThemeStore.h"
#include "studio/ui/settings/BoundPreference.h"

#include <QMenu>

namespace quorl::studio {

// The themed pop-up chooser of the settings pages: the current option's title (an em dash when
// no option matches) and an up-down chevron on a rounded well; a click opens a menu of the
// options with a check on the current one. Assistive technology sees a menu named `name` whose
// value is the current title (empty when none matches) and one action per option. The button
// knows options only by index; `ThemedChoice<T>` gives it a value type. Main thread only.
class ThemedChoiceButton final : public QAbstractButton {
    Q_OBJECT
public:
    // `current` answers the index of the option the selection equals; `pick` chooses one.
    ThemedChoiceButton(QString name, QStringList titles, std::function<std::optional<std::size_t>()> current,
                       std::function<void(std::size_t)> pick, QWidget* parent = nullptr);

    const QString name;
    const QStringList titles;

    std::optional<std::size_t> currentIndex() const { return current_; }
    // The shown title: the current option's, else "—".
    QString currentTitle() const;
    // Reads the selection again; for a value changed elsewhere.
    void refresh();
    // Chooses an option as its menu item would, then reads the selection again.
    void choose(std::size_t index);
    // The menu a click opens, shown below the chooser; it deletes itself when it closes.
    QMenu* openMenu();
    QMenu* menu() const { return menu_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void describe();

    std::function<std::optional<std::size_t>()> read_;
    std::function<void(std::size_t)> pick_;
    std::optional<std::size_t> current_;
    QPointer<QMenu> menu_;
};

// A typed chooser over a binding or a bound preference, made as one `ThemedChoiceButton`.
template <class T> struct ThemedChoice {
    struct Option {
        T value;
        QString title;
    };
    struct Binding {
        std::function<T()> get;
        std::function<void(const T&)> set;
    };

    static ThemedChoiceButton* make(QString name, Binding selection, std::vector<Option> options,
                                    QWidget* parent = nullptr) {
        QStringList titles;
        std::vector<T> values;
        for (const Option& option : options) {
            titles.push_back(option.title);
            values.push_back(option.value);
        }
        auto current = [get = selection.get, values]() -> std::optional<std::size_t> {
            const T value = get();
            for (std::size_t i = 0; i < values.size(); ++i)
                if (values[i] == value) return i;
            return std::nullopt;
        };
        auto pick = [set = selection.set, values](std::size_t index) {
            if (index < values.size()) set(values[index]);
        };
        return new ThemedChoiceButton(std::move(name), std::move(titles), std::move(current), std::move(pick), parent);
    }

    // Stores each pick in the preference and follows changes of its key made anywhere.
    static ThemedChoiceButton* bound(QString name, const BoundPreference<T>& preference, std::vector<Option> options,
                                     QWidget* parent = nullptr) {
        auto* button = make(std::move(name), {[preference] { return preference.get(); },
                                              [preference](const T& value) { preference.set(value); }},
                            std::move(options), parent);
        preference.observe(button, [button] { button->refresh(); });
        return button;
    }
};

} // namespace quorl::studio
