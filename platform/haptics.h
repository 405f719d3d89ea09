#pragma once

// Touch feedback: one short pulse when an on-screen key is pressed. Devices
// with a vibration motor register an implementation; everywhere else the
// request does nothing.

#include <QString>

namespace melorun {

class Haptics {
public:
    static inline const QString kind = QStringLiteral("haptics");

    virtual ~Haptics() = default;
    // One short selection click. Must return at once; failures are ignored.
    virtual void selectionClick() = 0;
};

// Asks the registered Haptics for one selection click; without one, nothing.
void requestHapticFeedback();

} // namespace melorun
