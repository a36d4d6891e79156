/*
 * Shows a pairing code as a QR image, as text and with a countdown. qrImage turns the link into a
 * bitmap with libqrencode, and the view samples that bitmap once per module and paints its own
 * squares. The constructor puts the parts together and starts the timer, whose tick rewrites the
 * countdown from the clock and the fixed expiry time. Reaching zero changes just the text: tick
 * neither stops the timer nor closes the panel.
 */
#include "studio/ui/settings/pages/PairingPanel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "studio/ui/controls/support/Fonts.h"
#include "studio/ui/settings/SettingsText.h"
#include "studio/ui/theme/PaneStyling.h"
#include "studio/ui/theme/ThemeColors.h"

namespace quorl::studio {
namespace pairingpanel {

// The side of one module in the bitmap. qrImage writes with it and the view reads with it, so both
// must use this one constant.
constexpr int modulePixels = 8;
constexpr int qrPoints = 112;
// The white border on each side of the code; the view is 112 + 2 * 6 = 124 wide and high.
constexpr int qrPad = 6;

// The QR code painted square by square on device pixels: each module edge falls on a whole
// device pixel, so a camera sees hard edges at any scale.
class QrView final : public QWidget {
public:
    explicit QrView(QImage image) : image_(std::move(image)) {
        setFixedSize(qrPoints + 2 * qrPad, qrPoints + 2 * qrPad);
        setAccessibleName(settingsText("Pairing code to scan"));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath pad;
        pad.addRoundedRect(QRectF(rect()), 4, 4);
        // White whatever the theme: the bitmap has no margin of its own, and a scanner needs a
        // light border around the dark modules.
        painter.fillPath(pad, Qt::white);

        // Turns the bitmap's width back into modules: 232 pixels are 29 modules. A null image has
        // width 0 and stops at the pad, before edge could divide by zero.
        const int modules = image_.width() / modulePixels;
        if (modules <= 0) return;
        const qreal ratio = painter.device()->devicePixelRatioF();
        painter.resetTransform();
        painter.setRenderHint(QPainter::Antialiasing, false);
        const int origin = static_cast<int>(std::lround(qrPad * ratio));
        const int span = static_cast<int>(std::lround(qrPoints * ratio));
        // Neighbours share a rounded edge, so they meet without gap or overlap though their widths
        // differ. With ratio 1 and 29 modules the edges start 6, 10, 14, 18, 21: three modules of
        // 4 pixels, then one of 3.
        const auto edge = [&](int i) { return origin + static_cast<int>(std::lround(double(i) * span / modules)); };
        for (int y = 0; y < modules; ++y)
            for (int x = 0; x < modules; ++x) {
                // Samples the middle of the module: module 2 is read at pixel 20.
                const int px = x * modulePixels + modulePixels / 2;
                const int py = y * modulePixels + modulePixels / 2;
                if (qGray(image_.pixel(px, py)) >= 128) continue;
                // This QRect constructor includes its bottom right corner, hence the - 1.
                painter.fillRect(QRect(QPoint(edge(x), edge(y)), QPoint(edge(x + 1) - 1, edge(y + 1) - 1)), Qt::black);
            }
    }

private:
    QImage image_;
};

} // namespace pairingpanel

std::optional<QImage> PairingPanel::qrImage(const std::string& text) {
    using namespace pairingpanel;
    // The deleter frees the code on each way out. Version 0 lets the library pick the smallest
    // symbol that fits; it returns null when it can't encode the text, such as one that is too
    // long.
    std::unique_ptr<QRcode, void (*)(QRcode*)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()), 0,
                          QR_ECLEVEL_M),
        QRcode_free);
    if (!code || code->width <= 0) return std::nullopt;
    const int width = code->width;
    QImage image(width * modulePixels, width * modulePixels, QImage::Format_Grayscale8);
    image.fill(Qt::white);
    QPainter painter(&image);
    // The data holds one byte per module, row by row. Its lowest bit is the colour, 1 for black;
    // the other bits describe the module's role and are masked off.
    for (int y = 0; y < width; ++y)
        for (int x = 0; x < width; ++x)
            if (code->data[y * width + x] & 1)
                painter.fillRect(x * modulePixels, y * modulePixels, modulePixels, modulePixels, Qt::black);
    return image;
}

QString PairingPanel::grouped(const std::string& code) {
    const QString text = QString::fromStdString(code);
    // A shorter code would repeat characters in the two halves, so it is returned ungrouped.
    if (text.size() < 6) return text;
    return text.left(3) + QLatin1Char(' ') + text.right(3);
}

QString PairingPanel::spoken(const std::string& code) {
    QStringList characters;
    for (const QChar c : QString::fromStdString(code)) characters.push_back(QString(c));
    return settingsText("Pairing code ") + characters.join(QLatin1Char(' '));
}

QString PairingPanel::countdown(Time expires, Time now) {
    const auto left = std::max<long long>(0, std::chrono::duration_cast<std::chrono::seconds>(expires - now).count());
    return settingsText("Scan it with the Camera or Quorl Remote, or type the code. Closes in ") +
           QString::number(left) + settingsText(" s.");
}

PairingPanel::PairingPanel(const std::string& code, std::optional<std::string> url, Time expires,
                           std::function<void()> cancel, Clock clock, QWidget* parent)
    : QWidget(parent), expires_(expires), clock_(clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); })) {
    setObjectName(QStringLiteral("pairingPanel"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setSpacing(16);
    // Without a link or an image qr_ stays null and the text column has the row to itself.
    if (url)
        if (auto image = qrImage(*url)) {
            qr_ = new pairingpanel::QrView(std::move(*image));
            row->addWidget(qr_, 0, Qt::AlignTop);
        }

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    auto* eyebrow = new QLabel(settingsText("Pairing code").toUpper());
    eyebrow->setTextFormat(Qt::PlainText);
    eyebrow->setFont(Eyebrow::font());
    tintSettingsText(*eyebrow, &ThemeColors::muted);
    column->addWidget(eyebrow);

    code_ = new QLabel;
    code_->setTextFormat(Qt::PlainText);
    code_->setText(grouped(code));
    QFont mono(QStringLiteral("DejaVu Sans Mono"));
    // Asks for another monospaced font where the named one isn't installed.
    mono.setStyleHint(QFont::Monospace);
    mono.setPixelSize(30);
    mono.setWeight(QFont::DemiBold);
    code_->setFont(mono);
    code_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    code_->setAccessibleName(spoken(code));
    tintSettingsText(*code_, &ThemeColors::silver);
    column->addWidget(code_);

    countdown_ = settingsLabel(countdown(expires_, clock_()), 11, QFont::Normal, &ThemeColors::dim, true);
    countdown_->setObjectName(QStringLiteral("pairingCountdown"));
    column->addWidget(countdown_);

    auto* cancelButton = new QPushButton(settingsText("Cancel"));
    // The callback may be empty, and calling an empty std::function throws, so it is tested first.
    connect(cancelButton, &QPushButton::clicked, this, [cancel = std::move(cancel)] {
        if (cancel) cancel();
    });
    column->addWidget(cancelButton, 0, Qt::AlignLeft);
    row->addLayout(column, 1);

    timer_.setInterval(1000);
    connect(&timer_, &QTimer::timeout, this, &PairingPanel::tick);
    timer_.start();
}

void PairingPanel::tick() {
    const QString text = countdown(expires_, clock_());
    // An unchanged text is left alone, so after the countdown reaches 0 the label is no longer
    // touched.
    if (text != countdown_->text()) countdown_->setText(text);
}

void PairingPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 5, 5);
    painter.fillPath(path, ThemeColors::current().well);
}

} // namespace quorl::studio
