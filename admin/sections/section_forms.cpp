/*
 * Filters typed digits, reads numbers, sends settings and swaps stat tiles for the form sections.
 * A save runs as a coroutine that holds its section through a guarded pointer, so the answer may
 * arrive after the section is gone. Success and failure both end as one message in that section's
 * message bar.
 */
#include "admin/sections/section_forms.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_section_page.h"
#include "admin/admin_theme.h"
#include "base/errors.h"
#include "home/app_fonts.h"

#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace melorun {

// Compares with ASCII 0 to 9, since QChar::isDigit also accepts digits of other scripts: "a1-2"
// gives "12".
QString digitsOnly(const QString& text)
{
    QString out;
    for (QChar c : text)
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            out.append(c);
    return out;
}

// Empty, fractional and overflowing text give nothing, while " -5 " gives -5, so range checks are
// left to the caller.
std::optional<qint64> wholeNumber(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

void keepDigitsOnly(AdminTextField* field, std::function<void(const QString&)> onText)
{
    field->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    QObject::connect(field, &AdminTextField::edited, field, [field, onText](const QString& text) {
        const QString digits = digitsOnly(text);
        if (digits != text) {
            QLineEdit* edit = field->lineEdit();
            // setText moves the cursor to the end, so its place is first counted in kept digits:
            // "12a3" with the cursor after the a becomes "123" with the cursor at 2.
            const int cursor = digitsOnly(text.left(edit->cursorPosition())).size();
            edit->setText(digits);
            edit->setCursorPosition(cursor);
        }
        onText(digits);
    });
}

QCoro::Task<void> saveSection(QPointer<AdminSectionScreen> section, QVariantMap settings, QString done)
{
    if (!section)
        co_return;
    QString message = done;
    try {
        co_await section->client().saveSettings(settings);
    } catch (const CommandError& e) {
        // The controller stores all of a save or none of it: say so, lest the
        // operator take the other values for saved, unless its message
        // already says so.
        if (e.message.contains(QLatin1String("could not be saved"), Qt::CaseInsensitive))
            message = e.message;
        else
            message = QStringLiteral("Nothing was saved: ") +
                      (e.message.isEmpty() ? QStringLiteral("Something went wrong.") : e.message);
    } catch (...) {
        message = QStringLiteral("Something went wrong.");
    }
    if (section)
        section->showSectionMessage(message);
}

void TileSlot::set(AdminStatTile* tile)
{
    if (m_tile) {
        // Deletion waits for the event loop, so the old tile is hidden and unparented first to
        // leave the page at once.
        m_layout->removeWidget(m_tile);
        m_tile->hide();
        m_tile->setParent(nullptr);
        m_tile->deleteLater();
    }
    m_tile = tile;
    m_layout->insertWidget(m_index, tile);
    tile->show();
}

QLabel* sectionLabel(const QString& text, int size, bool bold, QWidget* parent)
{
    return adminLabel(text, uiFont(size, bold ? QFont::Bold : QFont::Normal),
                      bold ? adminColors::text : adminColors::textMuted, parent, true);
}

} // namespace melorun
