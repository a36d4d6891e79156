#pragma once

#include "studio/model/devices/sampler/SamplerPatch.h"
#include "studio/ui/sampler/modules/ModAmountBar.h"

#include <QColor>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QToolButton;

namespace quorl::studio {

class PointerLock;
class SamplerModule;

// The sampler's modulation rows: each routes a source to a target by an amount. Edits leave
// through the host's callbacks only: `preview` while the amount is dragged, `commit` when the
// drag ends, `apply` for a discrete edit.
class ModMatrix final : public QWidget {
public:
    using Edit = std::function<void(SamplerPatch&)>;
    using Preview = std::function<void(const Edit&)>;
    using Commit = std::function<void(const QString&)>;
    using Apply = std::function<void(const QString&, const Edit&)>;

    explicit ModMatrix(QWidget* parent = nullptr);
    ~ModMatrix() override;
    void configure(const SamplerPatch& patch, QColor accent, Preview preview, Commit commit, Apply apply);
    void setPointerLock(std::shared_ptr<PointerLock> lock);

    static QString sourceTitle(SamplerPatch::ModSource source);
    static QString targetTitle(SamplerPatch::ModTarget target);
    // "+12.0 st" for pitch, "-4.0 oct" for cutoff, "+33%" for the others.
    static QString amountLabel(const SamplerPatch::Modulation& row);

    // The parts a test or an assistive tool reaches.
    QToolButton* addButton() const { return add_; }
    int rowCount() const { return int(rows_.size()); }
    QToolButton* sourceChip(int row) const;
    QToolButton* targetChip(int row) const;
    ModAmountBar* amountBar(int row) const;
    QToolButton* removeButton(int row) const;
    bool showsHint() const;

private:
    struct Row;
    void fitRows(std::size_t count);
    void fillRow(std::size_t index, const SamplerPatch::Modulation& row);

    SamplerModule* card_ = nullptr;
    QToolButton* add_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* content_ = nullptr;
    std::vector<std::unique_ptr<Row>> rows_;
    QColor accent_;
    Preview preview_;
    Commit commit_;
    Apply apply_;
    std::shared_ptr<PointerLock> lock_;
};

} // namespace quorl::studio
