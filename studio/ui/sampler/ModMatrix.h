#pragma once

#include "studio/model/sampler/SamplerPatch.h"
#include "studio/ui/controls/drag/DragSurface.h"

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

// A bipolar amount from -1 to 1 set by a relative drag: the full width sweeps the range of 2,
// Shift scales the travel by 0.2, the pointer is held while dragging and a double-click resets
// to 0. It shows what it is given and keeps only the amount at the start of a drag.
class ModAmountBar final : public QWidget {
public:
    explicit ModAmountBar(QWidget* parent = nullptr);
    void configure(double amount, QColor accent, const QString& label, std::function<void(double)> change,
                   std::function<void()> commit);
    void setPointerLock(std::shared_ptr<PointerLock> lock);
    double amount() const { return amount_; }
    QString label() const { return label_; }
    DragSurface::SurfaceView* surface() const { return surface_; }

    // The amount after a horizontal travel of `dx` points on a bar `width` wide: -1 at or below
    // -1, else at most 1, to the nearest thousandth.
    static double dragged(std::optional<double> start, double dx, double width, bool shift);

protected:
    void paintEvent(QPaintEvent*) override;
    void resizeEvent(QResizeEvent*) override;

private:
    void surfaceChanged();

    DragSurface::SurfaceView* surface_ = nullptr;
    double amount_ = 0;
    QColor accent_;
    QString label_;
    std::function<void(double)> change_;
    std::function<void()> commit_;
    std::optional<double> start_;
};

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
