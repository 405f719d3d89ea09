#pragma once

// Small pieces the form sections share: digit-only text, whole-number reading,
// a save that reports in the message bar, and a stat tile that can be redrawn.

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QString>
#include <QVariantMap>
#include <functional>
#include <optional>

class QLabel;
class QVBoxLayout;
class QWidget;

namespace melorun {

class AdminSectionScreen;
class AdminStatTile;
class AdminTextField;

// The text with every character that is not a digit 0-9 removed.
QString digitsOnly(const QString& text);
// The text read as a whole number; nothing when it is not one.
std::optional<qint64> wholeNumber(const QString& text);

// Keeps the field's text to digits: every edit is filtered, shown back in the
// field and handed to onText.
void keepDigitsOnly(AdminTextField* field, std::function<void(const QString&)> onText);

// Sends "saveSettings" with the map; shows `done` once it answered, or
// "Nothing was saved: " and the refusal's message (the fallback "Something
// went wrong."; a message that says itself that something could not be
// saved is shown alone), while the section is still shown.
QCoro::Task<void> saveSection(QPointer<AdminSectionScreen> section, QVariantMap settings, QString done);

// A stat tile made anew at the same place whenever its look changes.
class TileSlot {
public:
    TileSlot() = default;
    TileSlot(QVBoxLayout* layout, int index) : m_layout(layout), m_index(index) {}
    void set(AdminStatTile* tile);
    AdminStatTile* tile() const { return m_tile; }

private:
    QVBoxLayout* m_layout = nullptr;
    int m_index = 0;
    AdminStatTile* m_tile = nullptr;
};

QLabel* sectionLabel(const QString& text, int size, bool bold, QWidget* parent);

} // namespace melorun
