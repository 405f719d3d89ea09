/*
 * Shows the library folders as a card with one row per folder and a button to remove each. load()
 * fetches the list, remove() sends a removal and takes the new list from its answer, and both end
 * in redraw(), which throws the old card away and builds another from m_folders and m_busy. The
 * widget stays hidden while m_folders has no value. Answers that arrive after the surrounding
 * section has been left are not drawn.
 */
#include "admin/sections/library_folders_card.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_section_page.h"
#include "admin/admin_shell.h"
#include "admin/admin_theme.h"
#include "admin/sections/songs_widgets.h"
#include "base/detached.h"
#include "home/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QToolButton>
#include <QVBoxLayout>

namespace melorun {

namespace {
constexpr char16_t kFolderIcon = 0xe2c7;
constexpr char16_t kCloseIcon = 0xe5cd;
// Icon colours for a folder that is missing and for one that exists.
const QColor kRed{0xFFDC2626u};
const QColor kBlue{0xFF2563EBu};
} // namespace

LibraryFoldersCard::LibraryFoldersCard(AdminClient& client, std::function<QCoro::Task<void>()> onChanged,
                                       QWidget* parent)
    : QWidget(parent), m_client(client), m_onChanged(std::move(onChanged))
{
    setObjectName(QStringLiteral("libraryFolders"));
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    hide(); // takes no space until the list is known
}

// The nearest section among the ancestors decides. A card placed outside any AdminSectionScreen
// counts as not shown, so load() would never display its answer there.
bool LibraryFoldersCard::stillShown() const
{
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* section = qobject_cast<AdminSectionScreen*>(w))
            return section->isShownSection();
    return false;
}

QCoro::Task<void> LibraryFoldersCard::load()
{
    QPointer<LibraryFoldersCard> self(this);
    // A CommandError answers nothing; any other failure leaves the card hidden too.
    std::optional<QList<QVariantMap>> answer = co_await m_client.getLibraryFolders();
    // Without an answer the list already held is kept and nothing is redrawn.
    if (!self || !self->stillShown() || !answer)
        co_return;
    m_folders = std::move(answer);
    redraw();
}

// The path is taken by value, as the button that supplied it is replaced by the redraw during the
// call.
QCoro::Task<void> LibraryFoldersCard::remove(QString path)
{
    QPointer<LibraryFoldersCard> self(this);
    // Redrawing with the flag set rebuilds the rows with disabled buttons, so a second removal
    // cannot be started from them during the wait.
    m_busy = true;
    redraw();
    std::exception_ptr failure;
    try {
        QList<QVariantMap> answer = co_await m_client.removeLibraryFolder(path);
        if (self && self->stillShown()) {
            // The answer to the removal is the new folder list, so no second request is needed.
            m_folders = std::move(answer);
            redraw();
        }
        // Runs even if the section has been left, as long as the card exists: the library has
        // changed either way.
        if (self && self->m_onChanged) {
            // The local copy keeps the callable and its captures alive until the task ends, even
            // if the card and its m_onChanged are destroyed meanwhile.
            auto changed = self->m_onChanged;
            co_await changed();
        }
    } catch (...) {
        // Also catches a failure of the callback, which is then reported like a failed removal
        // although the folder list has been updated.
        failure = std::current_exception();
    }
    if (!self || !self->stillShown())
        co_return;
    if (failure)
        showAdminMessage(self, failureText(failure));
    // Reached after success and failure alike; the redraw enables the buttons again.
    m_busy = false;
    redraw();
}

// Builds the card anew on each call, so pointers to its rows or buttons must not be kept.
void LibraryFoldersCard::redraw()
{
    if (m_card) {
        m_layout->removeWidget(m_card);
        m_card->hide();
        // Deferred, because remove() can get here from the clicked signal of a button inside this
        // card.
        m_card->deleteLater();
        m_card = nullptr;
    }
    // No value means the list is not known. A known but empty list still shows the card, with its
    // heading and note but no rows.
    if (!m_folders) {
        hide();
        return;
    }
    auto* card = new AdminCard(nullptr, 20, this);
    card->contentLayout()->setSpacing(6);
    card->contentLayout()->addWidget(
        adminLabel(QStringLiteral("Library folders"), uiFont(16, QFont::Bold), adminColors::text, card));
    auto* note = adminLabel(QStringLiteral("Songs are played from these folders and their subfolders. Nothing is copied. "
                                      "Use Add From Local to add a folder."),
                       uiFont(12), adminColors::textMuted, card);
    note->setWordWrap(true);
    card->contentLayout()->addWidget(note);
    QPointer<LibraryFoldersCard> self(this);
    for (const QVariantMap& folder : *m_folders) {
        const QVariant pathValue = folder.value(QStringLiteral("path"));
        const QString path = pathValue.toString();
        const QVariant existsValue = folder.value(QStringLiteral("exists"));
        // Only a real boolean true counts. A missing key or the text "true" marks the folder as
        // not found.
        const bool exists = existsValue.typeId() == QMetaType::Bool && existsValue.toBool();
        auto* row = new QWidget(card);
        row->setObjectName(QStringLiteral("folderRow"));
        auto* h = new QHBoxLayout(row);
        h->setContentsMargins(0, 4, 0, 4);
        h->setSpacing(12);
        h->addWidget(new IconGlyph(kFolderIcon, exists ? kBlue : kRed, !exists, row));
        auto* texts = new QVBoxLayout;
        texts->setSpacing(1);
        auto* title = new ElidedPathLabel(path, uiFont(14, QFont::DemiBold), adminColors::text, row);
        title->setObjectName(QStringLiteral("folderPath"));
        texts->addWidget(title);
        // A folder that is not found shows the hint about the drive in place of its song count.
        texts->addWidget(adminLabel(exists ? QStringLiteral("%1 song(s)").arg(countOf(folder, "count"))
                                      : QStringLiteral("Not found (drive disconnected?)"),
                               uiFont(12), adminColors::textMuted, row));
        h->addLayout(texts, 1);
        auto* removeButton =
            iconButton(kCloseIcon, adminColors::textMuted, QStringLiteral("Remove from the library (files stay)"), row);
        removeButton->setEnabled(!m_busy);
        connect(removeButton, &QToolButton::clicked, this, [self, path] {
            // The busy flag is checked again at the click, in addition to the disabled state the
            // button got when it was built.
            if (self && !self->m_busy)
                detached(self->remove(path), QStringLiteral("removeLibraryFolder"));
        });
        h->addWidget(removeButton);
        card->contentLayout()->addWidget(row);
    }
    m_card = card;
    m_layout->addWidget(card);
    // Shown explicitly, since a child added to a parent that is already visible stays hidden until
    // told otherwise; the call after it ends the hiding done in the constructor.
    card->show();
    show();
}

} // namespace melorun
