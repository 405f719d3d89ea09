/*
 * Lets the user choose the sound font for songs, and import, download or remove fonts. The
 * section's members hold the state and redraw() rebuilds the tile and the rows from them, so a
 * change to a member shows only after redraw() runs. A click on a row starts select() or remove()
 * as a detached coroutine that calls the client. Importing and downloading go through the base
 * class, which gets its data from the fetch overrides here. The section can be destroyed while a
 * coroutine waits, so a QPointer is tested before members are used again.
 */
#include "admin/sections/sound_font_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/asset_rows.h"
#include "base/detached.h"
#include "home/app_fonts.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

namespace melorun {

namespace {

const QColor kMarked{0xFF2563EBu};
const QColor kUnmarked{0xFF94A3B8u};
constexpr int kRadioSize = 24;

// A row's text: shown as written, and taps go through to the row beneath.
QLabel* label(const QString& text, const QFont& font, const QColor& color, QWidget* parent)
{
    auto* l = adminLabel(text, font, color, parent);
    l->setAttribute(Qt::WA_TransparentForMouseEvents);
    return l;
}

} // namespace

// ---- choice row ----

SoundFontChoiceRow::SoundFontChoiceRow(const QString& title, const QString& description, bool marked,
                                       std::function<void()> onRemove, QWidget* parent)
    : QAbstractButton(parent), m_title(title), m_marked(marked)
{
    setObjectName(QStringLiteral("soundFontChoice"));
    setText(title);
    setCursor(Qt::PointingHandCursor);
    setMinimumHeight(72);
    auto* row = new QHBoxLayout(this);
    // The left margin is 18 + 24 + 16 = 58 pixels. It keeps the texts clear of the radio mark,
    // which is no widget but is painted at x = 18 in paintEvent(); the two places must change
    // together.
    row->setContentsMargins(18 + kRadioSize + 16, 10, 12, 10);
    row->setSpacing(12);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    m_titleLabel = label(title, uiFont(16, QFont::Bold), adminColors::text, this);
    m_titleLabel->setObjectName(QStringLiteral("rowTitle"));
    // Ignored keeps a long title from forcing the row wider. The label takes the width it is given
    // and resizeEvent() shortens the text to fit.
    m_titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    texts->addWidget(m_titleLabel);
    auto* desc = label(description, uiFont(12), adminColors::textMuted, this);
    desc->setObjectName(QStringLiteral("rowDetail"));
    desc->setWordWrap(true);
    texts->addWidget(desc);
    row->addLayout(texts, 1);
    if (onRemove)
        row->addWidget(makeRemoveButton(std::move(onRemove), this), 0, Qt::AlignVCenter);
}

QSize SoundFontChoiceRow::sizeHint() const { return QSize(320, 72); }

void SoundFontChoiceRow::resizeEvent(QResizeEvent* event)
{
    QAbstractButton::resizeEvent(event);
    // The text is shortened from m_title and not from what the label shows now, so a row that
    // grows wider gets its full title back.
    m_titleLabel->setText(
        QFontMetrics(m_titleLabel->font()).elidedText(m_title, Qt::ElideRight, std::max(0, m_titleLabel->width())));
}

void SoundFontChoiceRow::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(m_marked ? kMarked : adminColors::cardBorder, m_marked ? 2 : 1));
    p.setBrush(m_marked ? adminColors::brandPale : adminColors::card);
    p.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 14, 14);
    // The mark is centred vertically whatever the height: a row 72 high puts it at y = (72 - 24) /
    // 2 = 24.
    const QRectF radio(18, (height() - kRadioSize) / 2.0, kRadioSize, kRadioSize);
    const QColor c = m_marked ? kMarked : kUnmarked;
    p.setPen(QPen(c, 2));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(radio.adjusted(1, 1, -1, -1));
    if (m_marked) {
        p.setPen(Qt::NoPen);
        p.setBrush(c);
        // An inset of 6 on each side of the 24 pixel square leaves a dot 12 pixels across inside
        // the ring.
        p.drawEllipse(radio.adjusted(6, 6, -6, -6));
    }
}

// ---- section ----

SoundFontSection::SoundFontSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : ServerAssetSection(AdminSection::soundFont, client, parent), m_selected(state.soundFont),
      m_builtInName(state.builtInSoundFont)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    m_tile = new AdminStatTile(QStringLiteral("Sound Font"), QString(), QStringLiteral(" "), adminIcons::equalizer,
                               adminColors::brand, this);
    m_tile->setObjectName(QStringLiteral("soundFontTile"));
    col->addWidget(m_tile);
    // The subtitle can show the name of a font file. Plain text stops QLabel from reading a name
    // that looks like markup as rich text.
    if (m_tile->subtitleLabel())
        m_tile->subtitleLabel()->setTextFormat(Qt::PlainText);

    m_import = makeImportButton(QStringLiteral("Import Sound Font (.sf2)"), QStringLiteral("importFonts"),
                                QStringLiteral("importSoundFonts"));
    col->addWidget(m_import);

    m_server = makeServerButton(QStringLiteral("listServerSoundFonts"));
    col->addWidget(m_server);

    m_serverRows = new QVBoxLayout;
    m_serverRows->setSpacing(10);
    col->addLayout(m_serverRows);
    m_choices = new QVBoxLayout;
    m_choices->setSpacing(10);
    col->addLayout(m_choices);

    auto* hint = label(QStringLiteral("The selected font is used from the next song. Keep files under about 100 MB: "
                                      "the whole font is loaded into memory when the first song plays, and takes "
                                      "about twice its file size. If a font cannot be loaded, songs play with the "
                                      "built-in sound instead."),
                       uiFont(12), adminColors::textMuted, this);
    hint->setObjectName(QStringLiteral("fontHint"));
    hint->setWordWrap(true);
    col->addWidget(hint);
    col->addStretch(1);

    // m_loading is still true here, so this first drawing shows the spinner in place of the
    // choices until load() has its answer.
    redraw();
    // The first listing starts once the console shows this screen, so its answer finds it shown.
    QMetaObject::invokeMethod(
        this,
        [this] { detached(load(), QStringLiteral("listSoundFonts")); },
        Qt::QueuedConnection);
}

// Builds one sentence from the two counts. For 2 added and 3 rejected with the reasons "a", "a"
// and an empty one, the result is "2 sound font(s) added, 3 skipped (a)."
QString SoundFontSection::importMessage(qint64 added, qint64 rejected, const QStringList& reasons)
{
    if (added <= 0 && rejected <= 0)
        return QString();
    QString text = added < 1 ? QStringLiteral("Nothing added") : QString::number(added) + QStringLiteral(" sound font(s) added");
    if (rejected >= 1) {
        QStringList why;
        // Equal reasons are given once, in the order of their first appearance, so many files
        // refused for the same cause do not lengthen the message.
        for (const QString& reason : reasons)
            if (!reason.isEmpty() && !why.contains(reason))
                why << reason;
        // Rejected files without a usable reason still get an explanation, so the brackets are not
        // left empty.
        if (why.isEmpty())
            why << QStringLiteral("not a valid .sf2 file");
        text += QStringLiteral(", ") + QString::number(rejected) + QStringLiteral(" skipped (") +
                why.join(QStringLiteral("; ")) + QStringLiteral(")");
    }
    return text + QStringLiteral(".");
}

QString SoundFontSection::builtInTitle() const
{
    return QStringLiteral("Built-in (") + (m_builtInName.isEmpty() ? QStringLiteral("not installed") : m_builtInName) +
           QStringLiteral(")");
}

// Safe to call repeatedly, since it sets the tile and button states anew and clears the choices
// before filling them. An empty m_selected stands for the built-in sound throughout.
void SoundFontSection::redraw()
{
    m_tile->setValue(m_selected.isEmpty() ? QStringLiteral("Built-in") : QStringLiteral("Custom"));
    if (m_tile->subtitleLabel())
        m_tile->subtitleLabel()->setText(!m_selected.isEmpty() ? m_selected
                                         : m_builtInName.isEmpty()
                                             ? QStringLiteral("The kiosk's own sound is not installed.")
                                             : m_builtInName + QStringLiteral(", the General MIDI sound the kiosk comes with."));
    m_import->setBusy(m_importing);
    m_server->setBusy(m_serverLoading);

    // The callbacks made below keep this guarded pointer, which turns null if the section is
    // destroyed, so a late call does nothing.
    QPointer<SoundFontSection> self(this);
    QSet<QString> installed;
    // The names of the local fonts go along with the server's offer, so that it can be compared
    // with what is already here.
    for (const QVariantMap& f : m_fonts)
        installed.insert(assetText::entryName(f));
    fillServerOffer(m_serverRows, installed, QStringLiteral("The server has no SoundFonts yet."),
                    assetText::formatFontSize, QStringLiteral("downloadSoundFont"));

    clearLayout(m_choices);
    // While the local list is loading, the choices hold only the spinner. The tile, the buttons
    // and the server's rows above are already up to date at this point.
    if (m_loading) {
        m_choices->addWidget(new AdminSpinner(36, this), 0, Qt::AlignHCenter);
        return;
    }
    // select() reaches redraw() before its first co_await, so the rows are replaced while the
    // click that started it is still being delivered.
    auto choose = [self](const QString& name) {
        if (self)
            detached(self->select(name), QStringLiteral("saveSettings"));
    };
    auto* builtIn = new SoundFontChoiceRow(builtInTitle(),
                                           QStringLiteral("The sound the kiosk comes with. Songs also play with it "
                                                          "when a chosen font cannot be loaded."),
                                           m_selected.isEmpty(), {}, this);
    builtIn->setObjectName(QStringLiteral("builtInChoice"));
    connect(builtIn, &QAbstractButton::clicked, this, [choose] { choose(QString()); });
    m_choices->addWidget(builtIn);
    for (const QVariantMap& f : m_fonts) {
        const QString name = assetText::entryName(f);
        // A link is never deleted from here, so it gets no bin.
        std::function<void()> onRemove;
        if (!assetText::isLink(f)) {
            onRemove = [self, name] {
                if (self)
                    detached(self->remove(name), QStringLiteral("deleteSoundFont"));
            };
        }
        // The test for an empty selection keeps an entry without a name from being marked together
        // with the built-in row.
        auto* row = new SoundFontChoiceRow(name, assetText::formatFontSize(assetText::entrySize(f)),
                                           !m_selected.isEmpty() && m_selected == name, std::move(onRemove), this);
        connect(row, &QAbstractButton::clicked, this, [choose, name] { choose(name); });
        m_choices->addWidget(row);
    }
    if (m_fonts.isEmpty())
        m_choices->addWidget(new AdminInfoNote(QStringLiteral("No sound fonts yet. Import a General MIDI .sf2 file to "
                                                              "improve the sound of KAR/MIDI songs."),
                                               adminIcons::info, false, this));
}

// Fetches the local fonts and redraws. It runs at the start, after a removal and whenever the base
// class calls reloadLocal(). An answer that arrives when the section is gone or no longer shown is
// dropped without touching its members.
QCoro::Task<void> SoundFontSection::load()
{
    QPointer<SoundFontSection> self(this);
    // The exception is kept for later, so that one check after the try block covers both success
    // and failure before anything is shown.
    std::exception_ptr failure;
    try {
        QList<QVariantMap> fonts = co_await client().listSoundFonts();
        if (self && self->shown()) {
            self->m_fonts = fonts;
            // Looks for the chosen font in the new list. If the list has "a.sf2" and "b.sf2" but
            // "c.sf2" is selected, listed stays false and the selection is cleared.
            bool listed = false;
            for (const QVariantMap& f : fonts)
                listed = listed || assetText::entryName(f) == self->m_selected;
            // The chosen file is gone: show the built-in sound, which is what plays; nothing is saved.
            if (!self->m_selected.isEmpty() && !listed)
                self->m_selected.clear();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self || !self->shown())
        co_return;
    if (failure)
        self->showSectionMessage(assetText::failureText(failure));
    // Cleared after a failure as well, so the spinner gives way to the choices. In that case
    // m_fonts still holds the list from before.
    self->m_loading = false;
    self->redraw();
}

// The name is taken by value because the coroutine still needs it after suspending, when a string
// of the caller may be gone.
QCoro::Task<void> SoundFontSection::select(QString name)
{
    QPointer<SoundFontSection> self(this);
    m_selected = name;
    // The mark moves to the new row at once, without waiting for the settings to be saved.
    redraw();
    try {
        // The map carries just this one key. An empty name is sent as it is and selects the
        // built-in sound.
        QVariantMap settings{{QStringLiteral("soundFont"), name}};
        co_await client().saveSettings(settings);
        if (self)
            self->showSectionMessage(name.isEmpty() ? QStringLiteral("Using the built-in sound.")
                                                    : QStringLiteral("Sound font selected. It plays from the next song."));
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
}

QCoro::Task<void> SoundFontSection::importFonts() { return importFiles(); }

QCoro::Task<QString> SoundFontSection::fetchImport()
{
    const QVariantMap answer = co_await client().importSoundFonts();
    QStringList reasons;
    // An answer without this list gives no reasons. An item without a reason adds an empty string,
    // which importMessage() leaves out.
    for (const QVariant& skipped : answer.value(QStringLiteral("skipped")).toList())
        reasons << skipped.toMap().value(QStringLiteral("reason")).toString();
    // entrySize() reads a number from the "size" key of an entry, so each count is wrapped in a
    // small map under that key to be read by the same function.
    co_return importMessage(assetText::entrySize({{QStringLiteral("size"), answer.value(QStringLiteral("added"))}}),
                            assetText::entrySize({{QStringLiteral("size"), answer.value(QStringLiteral("rejected"))}}),
                            reasons);
}

// This and the next override hand on the client's task directly; they have nothing to do after the
// answer and need no co_await of their own.
QCoro::Task<QList<QVariantMap>> SoundFontSection::fetchServerList() { return client().listServerSoundFonts(); }

QCoro::Task<QString> SoundFontSection::fetchDownload(QVariantMap entry) { return client().downloadSoundFont(entry); }

QCoro::Task<void> SoundFontSection::reloadLocal() { return load(); }

QString SoundFontSection::downloadedText(const QString& name) const
{
    // The choice list is below the server's list.
    return name + QStringLiteral(" downloaded. Select it in the list below to use it.");
}

// Asks first, then deletes the file and lists the fonts again. The name is a copy, as it must
// outlast the dialog and the deletion.
QCoro::Task<void> SoundFontSection::remove(QString name)
{
    QPointer<SoundFontSection> self(this);
    const bool go = co_await confirmed(this, QStringLiteral("Remove sound font?"), name, QStringLiteral("Remove"));
    // The dialog can stay open for long, so the section may be gone or hidden by the time it is
    // answered. Nothing is deleted then, even after a yes.
    if (!go || !self || !self->shown())
        co_return;
    try {
        co_await self->client().deleteSoundFont(name);
        if (self && self->shown()) {
            // Removing the chosen font falls back to the built-in sound. load() would also clear
            // the selection, but only after its listing arrives; doing it here updates the tile
            // and the marks right away.
            if (self->m_selected == name) {
                self->m_selected.clear();
                self->redraw();
            }
            // load() catches and reports a failed listing itself, so the handler below is left
            // with the failure of the deletion.
            co_await self->load();
        }
    } catch (...) {
        if (self)
            self->showSectionMessage(assetText::failureText(std::current_exception()));
    }
}

} // namespace melorun
