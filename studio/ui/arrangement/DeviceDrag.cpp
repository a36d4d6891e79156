/*
 * Carries a device or instrument drag as plain text and keeps its payload in one static value
 * reached through current. Starting a drag fills that value, and the end of the drag loop or the
 * queued half of a drop empties it.
 */
#include "studio/ui/arrangement/DeviceDrag.h"

#include <QCoreApplication>
#include <QDrag>
#include <QMetaObject>
#include <QMimeData>
#include <QPointer>
#include <QString>

#include <string>

namespace quorl::studio {

std::optional<DeviceDrag::Payload>& DeviceDrag::current() {
    static std::optional<Payload> payload;
    return payload;
}

bool DeviceDrag::load(const std::vector<const QMimeData*>& items, QObject* context,
                      std::function<void(const Payload&)> handler) {
    for (const QMimeData* item : items) {
        if (item == nullptr || !item->hasText()) continue;
        // Qt hands the text over at once; the rest runs later, as it would once the text arrived.
        const QByteArray text = item->text().toUtf8();
        QObject* owner = context != nullptr ? context : QCoreApplication::instance();
        QPointer<QObject> guard(owner);
        // Only the first item with text is used; the function returns right after this call, so
        // the handler can be moved inside the loop.
        QMetaObject::invokeMethod(
            owner,
            [guard, text, handler = std::move(handler)] {
                if (!guard) return;
                // Cleared before the handler runs and even when the text does not parse.
                current().reset();
                const auto payload = parse(std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
                if (payload && handler) handler(*payload);
            },
            Qt::QueuedConnection);
        return true;
    }
    return false;
}

Qt::DropAction DeviceDrag::run(QDrag& drag, const Payload& payload, Qt::DropActions actions, const Exec& exec) {
    current() = payload;
    const Qt::DropAction result = exec ? exec(drag, actions) : drag.exec(actions);
    current().reset();
    return result;
}

QMimeData* quorlInstrument(BuiltInInstrument instrument) {
    const DeviceDrag::Payload payload{instrument};
    // Nothing here clears this again; that falls to run or to the queued step of load.
    DeviceDrag::current() = payload;
    auto* data = new QMimeData;
    data->setText(QString::fromStdString(DeviceDrag::text(payload)));
    return data;
}

} // namespace quorl::studio
