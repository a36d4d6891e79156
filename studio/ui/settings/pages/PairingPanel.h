#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>
#include <string>

class QLabel;

namespace quorl::studio {

// The open pairing window in the remote settings: the QR code of the pairing link (the stronger
// of the two secrets, so it stands first), the six-digit code in two groups of three, and a
// countdown redrawn once a second until the window closes, with "Cancel". Main thread only.
class PairingPanel final : public QWidget {
    Q_OBJECT
public:
    using Time = std::chrono::system_clock::time_point;
    using Clock = std::function<Time()>;

    PairingPanel(const std::string& code, std::optional<std::string> url, Time expires, std::function<void()> cancel,
                 Clock clock, QWidget* parent = nullptr);

    // The QR code of `text` (its UTF-8 bytes, level M) with every module 8 by 8 pixels, black on
    // white, without a margin; none when no code can be made.
    static std::optional<QImage> qrImage(const std::string& text);
    // "004217" → "004 217".
    static QString grouped(const std::string& code);
    // "004217" → "Pairing code 0 0 4 2 1 7", so that it is read digit by digit.
    static QString spoken(const std::string& code);
    // The countdown line; the seconds are cut toward zero and never below 0.
    static QString countdown(Time expires, Time now);

    // Redraws the countdown from the clock; the panel's timer calls it every second.
    void tick();

    QWidget* qrCode() const { return qr_; } // none when the link gave no image
    QLabel* codeLabel() const { return code_; }
    QLabel* countdownLabel() const { return countdown_; }
    QTimer& timer() { return timer_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Time expires_;
    Clock clock_;
    QWidget* qr_ = nullptr;
    QLabel* code_ = nullptr;
    QLabel* countdown_ = nullptr;
    QTimer timer_;
};

} // namespace quorl::studio
