#pragma once

#include <Qt>

#include <functional>
#include <optional>
#include <vector>

#include "studio/model/placement/DeviceDragText.h"

class QDrag;
class QMimeData;
class QObject;

namespace quorl::studio {

// The device and built-in instrument drags between the studio's views. They carry one line
// of plain text; while one that started here goes on, its payload is also kept in `current`,
// so targets can choose their feedback before the drop. The text, its prefixes and `parse`
// come from `DeviceDragText`. Main thread only.
struct DeviceDrag : DeviceDragText {
    // The payload of the drag under way that started in the studio, or none.
    static std::optional<Payload>& current();

    // Reads the first dropped item that holds text and returns true at once; later, on the
    // main thread and only while `context` (else the application) lives, clears `current`, parses the text and calls
    // `handler` when it names a payload. False when no item holds text.
    static bool load(const std::vector<const QMimeData*>& items, QObject* context,
                     std::function<void(const Payload&)> handler);

    // The platform's drag loop, replaceable where no pointer can end a drag.
    using Exec = std::function<Qt::DropAction(QDrag&, Qt::DropActions)>;
    // The one way these drags run: `current` is set to the payload before the loop and cleared
    // when it returns, whatever the outcome (a drop was read during the loop), so a cancelled
    // or refused drag leaves nothing behind for later drops to mistake.
    static Qt::DropAction run(QDrag& drag, const Payload& payload, Qt::DropActions actions = Qt::CopyAction,
                              const Exec& exec = {});
};

// The drag data of a built-in instrument; sets DeviceDrag::current to it. The caller owns the
// data (QDrag::setMimeData takes it over).
QMimeData* quorlInstrument(BuiltInInstrument instrument);

} // namespace quorl::studio
