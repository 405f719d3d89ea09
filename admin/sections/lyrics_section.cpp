/*
 * Builds a form that edits one KarStyle held in m_style and stores it on request. The first show
 * event starts load(), which awaits the controller's style and then replaces the spinner by the
 * form. From then on a control's edit goes through change(), which swaps m_style for an altered
 * copy, and refresh() writes that style back into the preview and the controls. Because data flows
 * both ways, refresh() must set controls without setting off their edit handlers. Edits stay in
 * memory until save() sends the style as one settings map.
 */
#include "admin/sections/lyrics_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/admin_theme.h"
#include "base/detached.h"
#include "base/errors.h"
#include "home/app_fonts.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace melorun {

namespace {

constexpr char16_t kRestartIcon = 0xe042; // replay

QLabel* heading(const QString& text, QWidget* parent)
{
    return adminLabel(text, uiFont(16, QFont::Bold), adminColors::text, parent);
}
QLabel* hint(const QString& text, QWidget* parent)
{
    return adminLabel(text, uiFont(13), adminColors::textMuted, parent, true);
}

// Only exactly 1 takes the singular: 1 gives "1 second", 0 and 5 give "0 seconds" and "5 seconds".
QString secondsText(qint64 n) { return QString::number(n) + (n == 1 ? QStringLiteral(" second") : QStringLiteral(" seconds")); }

// Sets no font, so the QFont given to each chip stays visible and the chip previews its own
// typeface.
const QString kChipStyle = QStringLiteral(
    "QPushButton { background: white; color: #0F172A; border: 1px solid #CBD5E1; border-radius: 10px;"
    " padding: 8px 16px; }"
    "QPushButton:checked { background: #E8EFFE; color: #1D4ED8; border: 2px solid #2563EB; }");

} // namespace

// Returns a reference to one shared array, built on the first call. The entries are ARGB with full
// alpha, the same form parseHexColor() produces, so a typed colour can match a swatch.
const std::array<quint32, 12>& lyricPalette()
{
    static const std::array<quint32, 12> palette{0xFFFFFFFF, 0xFFFFD54F, 0xFFFF7A1A, 0xFFFF3B30,
                                                 0xFFFF4FA3, 0xFFC13BFF, 0xFF3B82F6, 0xFF22D3EE,
                                                 0xFF34D399, 0xFFA3E635, 0xFF9CA3AF, 0xFF000000};
    return palette;
}

// Masks off the alpha byte and pads to six digits: 0xFFFFD54F becomes "#FFD54F" and 0xFF000000
// becomes "#000000". Colours that differ only in alpha give the same text.
QString hexColorText(quint32 argb)
{
    return QStringLiteral("#") + QStringLiteral("%1").arg(argb & 0xFFFFFFu, 6, 16, QLatin1Char('0')).toUpper();
}

// " #3b82f6 " is trimmed and stripped to "3b82f6", then returned as 0xFF3B82F6. Anything that is
// not exactly six hex digits, such as "#fff" or a half-typed value, gives nullopt, which callers
// treat as no change.
std::optional<quint32> parseHexColor(const QString& text)
{
    QString digits = text.trimmed();
    digits.remove(QLatin1Char('#'));
    static const QRegularExpression six(QStringLiteral("^[0-9a-fA-F]{6}$"));
    if (!six.match(digits).hasMatch())
        return std::nullopt;
    // The pattern has already guaranteed six hex digits, so the conversion cannot fail or overflow
    // and needs no ok flag. The OR makes the colour opaque.
    return 0xFF000000u | digits.toUInt(nullptr, 16);
}

QString titleTimeHeading(qint64 seconds)
{
    return seconds == 0 ? QStringLiteral("Title time: off") : QStringLiteral("Title time: ") + secondsText(seconds);
}

// Zero is a mode of its own rather than a duration: 0 gives "always visible", while 3 gives "Show
// lyrics 3 seconds before they are sung".
QString leadInHeading(qint64 seconds)
{
    return seconds == 0 ? QStringLiteral("Show lyrics: always visible")
                        : QStringLiteral("Show lyrics ") + secondsText(seconds) + QStringLiteral(" before they are sung");
}

QString holdTimeHeading(qint64 holdMs)
{
    return QStringLiteral("Hold time ") + QString::number(double(holdMs) / 1000.0, 'f', 1) + QStringLiteral(" s");
}

// Rounds to whole tenths before scaling, so floating-point error in the argument cannot leak into
// the stored value: 2.3 gives 23 and then 2300, and 1.26 gives 12.6, rounded to 13, then 1300.
qint64 holdMsForSeconds(double seconds) { return qint64(std::llround(seconds * 10.0)) * 100; }

// ---- preview ----

namespace {
// One text row of the preview: the font's pixel size and the extra space above the row, also in
// pixels.
struct PreviewLine {
    int size;
    int gapBefore;
};
// Title, singer and two lyric rows, in drawing order. Both sizeHint() and paintEvent() read this
// table, so the widget's height follows when a row changes.
constexpr PreviewLine kPreviewLines[] = {{32, 0}, {20, 4}, {26, 22}, {26, 0}};
constexpr int kPreviewPadV = 22;
constexpr int kPreviewPadH = 12;

// Row height is taken from the pixel size rather than from font metrics, so the preview keeps its
// height when another font is chosen.
double lineHeight(int size) { return size * 1.15; }
} // namespace

// The fixed vertical policy holds the widget at the height from sizeHint(), while its width
// follows the column.
LyricsPreview::LyricsPreview(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("lyricsPreview"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void LyricsPreview::setStyle(const KarStyle& style)
{
    m_style = style;
    update();
}

// Adds both paddings, the gaps and the row heights: 44 + 36.8 + 27 + 51.9 + 29.9 = 189.6, rounded
// up to 190 so the last row is not cut.
QSize LyricsPreview::sizeHint() const
{
    double h = 2 * kPreviewPadV;
    for (const PreviewLine& l : kPreviewLines)
        h += l.gapBefore + lineHeight(l.size);
    return QSize(400, int(std::ceil(h)));
}

// Draws the black box and then the rows from top to bottom. Only the font and the title, singer,
// highlight and lyric colours of the style show here; the other settings do not alter the picture.
void LyricsPreview::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::black);
    p.drawRoundedRect(QRectF(rect()), 16, 16);

    const QString family = fontFamilyFor(m_style);
    const auto fontOf = [&family](int size) {
        QFont f(family);
        f.setPixelSize(size);
        return f;
    };
    // Text outlined by four black copies offset diagonally by 2 px.
    const auto outlined = [&p](const QPointF& at, const QString& text, const QColor& color) {
        // The black copies go first so that the coloured text lands on top of them.
        p.setPen(Qt::black);
        for (const QPointF d : {QPointF(-2, -2), QPointF(2, -2), QPointF(-2, 2), QPointF(2, 2)})
            p.drawText(at + d, text);
        p.setPen(color);
        p.drawText(at, text);
    };
    const double inner = width() - 2 * kPreviewPadH;
    double y = kPreviewPadV;
    // Draws one row made of differently coloured parts and moves y below it. Since y carries over
    // between calls, the rows must be drawn once each and in table order.
    const auto line = [&](int index, const QList<std::pair<QString, quint32>>& parts) {
        const PreviewLine& l = kPreviewLines[index];
        y += l.gapBefore;
        const QFont f = fontOf(l.size);
        p.setFont(f);
        const QFontMetricsF fm(f);
        // The parts are measured together so that the row is centred as a whole, not part by part.
        double total = 0;
        for (const auto& part : parts)
            total += fm.horizontalAdvance(part.first);
        // With a width of 400 the inner width is 376, so a row 200 wide starts at 12 + 88 = 100. A
        // row wider than the inner space starts at the left padding instead of at a negative
        // offset.
        double x = kPreviewPadH + std::max(0.0, (inner - total) / 2);
        // Centres the font's own height within the row and then steps down by the ascent, because
        // drawText() places text by its baseline.
        const double baseline = y + (lineHeight(l.size) - fm.height()) / 2 + fm.ascent();
        for (const auto& [text, color] : parts) {
            outlined(QPointF(x, baseline), text, QColor::fromRgba(color));
            x += fm.horizontalAdvance(text);
        }
        y += lineHeight(l.size);
    };
    line(0, {{QStringLiteral("SONG TITLE"), m_style.title}});
    line(1, {{QStringLiteral("Singer: Artist Name"), m_style.singer}});
    // Two parts in one row stand for a line sung halfway: the first in the highlight colour, the
    // rest in the lyric colour.
    line(2, {{QStringLiteral("I LOVE YOU "), m_style.highlight}, {QStringLiteral("GOOD BYE"), m_style.lyric}});
    line(3, {{QStringLiteral("YOU ALWAYS BE MY LOVE"), m_style.lyric}});
}

// ---- colour rows ----

ColorSwatch::ColorSwatch(quint32 argb, QWidget* parent) : QAbstractButton(parent), m_color(argb)
{
    setFixedSize(sizeHint());
    setCursor(Qt::PointingHandCursor);
    setToolTip(hexColorText(argb));
}

void ColorSwatch::setChosen(bool chosen)
{
    m_chosen = chosen;
    update();
}

void ColorSwatch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double ring = m_chosen ? 3.5 : 1.5;
    p.setPen(QPen(m_chosen ? QColor(0xFF2563EBu) : QColor(0xFFCBD5E1u), ring));
    p.setBrush(QColor::fromRgba(m_color));
    // A pen stroke is centred on its outline, so the circle shrinks by half the ring width (1.75
    // for the chosen ring) to keep the stroke inside the widget.
    const double inset = ring / 2;
    p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

// Both ways of picking a colour, a swatch click and a complete hex value in the field, update the
// row first and then report through onChange. The callback is called without a check, so it must
// not be empty.
LyricColorRow::LyricColorRow(const QString& label, const QString& hintText, quint32 color,
                             std::function<void(quint32)> onChange, QWidget* parent)
    : QWidget(parent), m_color(color), m_onChange(std::move(onChange))
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(heading(label, this));
    col->addWidget(hint(hintText, this));
    auto* swatches = new QHBoxLayout;
    swatches->setSpacing(10);
    for (quint32 c : lyricPalette()) {
        auto* s = new ColorSwatch(c, this);
        // The colour is captured by value because the loop variable is gone by the time of the
        // click.
        connect(s, &QAbstractButton::clicked, this, [this, c] {
            setColor(c);
            m_onChange(c);
        });
        swatches->addWidget(s);
        m_swatches << s;
    }
    swatches->addStretch(1);
    col->addSpacing(4);
    col->addLayout(swatches);
    m_field = new AdminTextField(QStringLiteral("Custom color (#RRGGBB)"), hexColorText(color), false, this);
    m_field->setMaximumWidth(320);
    connect(m_field, &AdminTextField::edited, this, [this](const QString& text) {
        // Text that is not yet a full colour is ignored, so the row keeps its last valid colour
        // while the operator types.
        if (const auto c = parseHexColor(text)) {
            setColor(*c);
            m_onChange(*c);
        }
    });
    col->addWidget(m_field);
    // Must come last: setColor() uses both the swatches and the field.
    setColor(color);
}

// Shows a colour without calling m_onChange, which lets the section push its style into the row. A
// swatch is marked only when all four bytes match, so a custom colour leaves every swatch
// unmarked. The text is replaced only when it differs; typing "#ff7a1a" therefore turns into
// "#FF7A1A".
void LyricColorRow::setColor(quint32 color)
{
    m_color = color;
    for (ColorSwatch* s : m_swatches)
        s->setChosen(s->color() == color);
    // The field always shows the current colour.
    if (m_field->text() != hexColorText(color))
        m_field->lineEdit()->setText(hexColorText(color));
}

// ---- choice rows ----

LyricChoiceRow::LyricChoiceRow(const QString& label, const QString& hintText, const QStringList& options,
                               qint64 selected, std::function<void(qint64)> onChange, QWidget* parent)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    col->addWidget(heading(label, this));
    col->addWidget(hint(hintText, this));
    auto* strip = new QHBoxLayout;
    strip->setSpacing(0);
    m_group = new QButtonGroup(this);
    m_group->setExclusive(true);
    for (int i = 0; i < options.size(); ++i) {
        auto* b = new QPushButton(options[i], this);
        b->setCheckable(true);
        b->setCursor(Qt::PointingHandCursor);
        b->setFont(uiFont(12, QFont::DemiBold));
        b->setMinimumHeight(40);
        // Only the outer corners of the strip are rounded, so that the buttons read as one
        // control; those in the middle get no radius.
        const QString radius = i == 0 ? QStringLiteral("border-top-left-radius: 10px; border-bottom-left-radius: 10px;")
                               : i == options.size() - 1
                                   ? QStringLiteral("border-top-right-radius: 10px; border-bottom-right-radius: 10px;")
                                   : QString();
        b->setStyleSheet(QStringLiteral("QPushButton { background: white; color: #0F172A; border: 1px solid #CBD5E1;"
                                        " padding: 6px 14px; %1 }"
                                        "QPushButton:checked { background: #2563EB; color: white; border-color: #2563EB; }")
                             .arg(radius));
        // The button's id is its index, which is also the value reported to onChange and stored in
        // the style. Reordering the options would change what stored values mean.
        m_group->addButton(b, i);
        strip->addWidget(b, 1);
        m_options << b;
    }
    col->addLayout(strip);
    setSelected(selected);
    // idClicked fires for the user's clicks but not for setChecked(), so setSelected() never
    // reports an edit.
    connect(m_group, &QButtonGroup::idClicked, this, [onChange](int id) { onChange(id); });
}

// An index outside the options is ignored and the previous choice stays checked.
void LyricChoiceRow::setSelected(qint64 index)
{
    if (index >= 0 && index < m_options.size())
        m_options[int(index)]->setChecked(true);
}

// Gives -1 while no option is checked, as after construction with an index out of range.
qint64 LyricChoiceRow::selected() const { return m_group->checkedId(); }

// ---- section ----

LyricsSection::LyricsSection(AdminClient& client, QWidget* parent) : AdminSectionScreen(AdminSection::lyrics, client, parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    auto* spinner = new QProgressBar(this);
    spinner->setObjectName(QStringLiteral("loading"));
    // An empty range turns the bar into a moving busy indicator, as the length of the wait is
    // unknown.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(160, 8);
    m_spinner = spinner;
    col->addSpacing(160);
    col->addWidget(spinner, 0, Qt::AlignCenter);
    col->addSpacing(160);
}

// Fetches the style and builds the form from it. If the request fails, the message is shown and
// the form is still built from what m_style already holds, which is a default KarStyle unless it
// was changed before.
QCoro::Task<void> LyricsSection::load()
{
    QPointer<LyricsSection> self(this);
    std::optional<KarStyle> loaded;
    QString failure;
    try {
        loaded = co_await client().getKarStyle();
    } catch (const CommandError& e) {
        failure = e.message.isEmpty() ? QStringLiteral("Something went wrong.") : e.message;
    } catch (...) {
        failure = QStringLiteral("Something went wrong.");
    }
    // The section may have been destroyed while the request was pending, so no member may be
    // touched before this check.
    if (!self)
        co_return;
    m_loading = false;
    if (!isShownSection())
        co_return;
    if (loaded)
        m_style = *loaded;
    else
        showSectionMessage(failure);
    buildForm();
}

// Every control edits through here with a KarStyleChanges that has just its own field set, leaving
// the others as they are. Before the form exists this only updates m_style, and a later successful
// load() overwrites it.
void LyricsSection::change(const KarStyleChanges& changes)
{
    m_style = m_style.copyWith(changes);
    refresh();
}

// Changes only the edited style; the stored settings stay as they are until the operator saves.
void LyricsSection::resetToDefaults()
{
    m_style = KarStyle();
    refresh();
}

// Creates the slider and hands its value label back through valueLabel; the caller places both in
// a layout. The label's fixed width keeps the slider from changing length as the text changes.
QSlider* LyricsSection::slider(int minimum, int maximum, QLabel** valueLabel, QWidget* parent)
{
    auto* s = new AdminSlider(Qt::Horizontal, parent);
    // The range is set before the caller connects valueChanged. For the hold slider this moves the
    // value from 0 to 3, which would otherwise count as an edit.
    s->setRange(minimum, maximum);
    s->setSingleStep(1);
    // Qt's default page step of 10 would jump across the whole 0 to 10 range at once.
    s->setPageStep(1);
    *valueLabel = adminLabel(QString(), uiFont(14, QFont::DemiBold), adminColors::text, parent);
    (*valueLabel)->setFixedWidth(64);
    (*valueLabel)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return s;
}

// Stores the new switch in out and returns the row that holds it. The switch starts off; refresh()
// gives it the real state and blocks its signals while doing so, since onChange is tied to
// toggled.
QWidget* LyricsSection::switchRow(const QString& title, const QString& subtitle, AdminSwitch** out,
                                  std::function<void(bool)> onChange, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 4, 0, 4);
    h->setSpacing(14);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(adminLabel(title, uiFont(15, QFont::DemiBold), adminColors::text, row));
    texts->addWidget(hint(subtitle, row));
    h->addLayout(texts, 1);
    *out = new AdminSwitch(false, row);
    h->addWidget(*out, 0, Qt::AlignVCenter);
    connect(*out, &AdminSwitch::toggled, this, [onChange](bool on) { onChange(on); });
    return row;
}

// Runs once per section: rows and chips are appended to member lists that refresh() matches by
// index with fixed arrays. The closing refresh() fills in the texts and positions left blank here.
void LyricsSection::buildForm()
{
    delete m_spinner;
    m_spinner = nullptr;
    // The constructor installed a QVBoxLayout, which makes this cast valid.
    auto* col = static_cast<QVBoxLayout*>(layout());
    // Deleting the spinner leaves its two spacers in the layout. takeAt() passes ownership to the
    // caller, so each item has to be deleted.
    while (col->count() > 0)
        delete col->takeAt(0);
    col->setSpacing(16);

    m_preview = new LyricsPreview(this);
    col->addWidget(m_preview);

    // Ties a row's texts to two member pointers: one reads the starting colour from KarStyle, the
    // other names the field to set in KarStyleChanges.
    struct ColorField {
        const char* label;
        const char* hint;
        quint32 KarStyle::*field;
        std::optional<quint32> KarStyleChanges::*change;
    };
    // The order must match the colors array in refresh(), which fills the rows by position.
    const ColorField colors[] = {
        {"Lyrics color", "Words that have not been sung yet.", &KarStyle::lyric, &KarStyleChanges::lyric},
        {"Highlight color", "Words as they are sung.", &KarStyle::highlight, &KarStyleChanges::highlight},
        {"Title color", "Song title shown before the lyrics.", &KarStyle::title, &KarStyleChanges::title},
        {"Singer color", "The \"Singer: ...\" line under the title.", &KarStyle::singer, &KarStyleChanges::singer},
        {"Score color", "The score number shown after a song.", &KarStyle::score, &KarStyleChanges::score},
    };
    for (const ColorField& c : colors) {
        auto* card = new AdminCard(nullptr, 20, this);
        // Copied out because the handler outlives the local table that c refers to.
        const auto change = c.change;
        auto* row = new LyricColorRow(
            QString::fromUtf8(c.label), QString::fromUtf8(c.hint), m_style.*(c.field),
            [this, change](quint32 color) {
                KarStyleChanges ch;
                ch.*change = color;
                // The captured member pointer hides the method of the same name, hence the
                // explicit this.
                this->change(ch);
            },
            card);
        card->contentLayout()->addWidget(row);
        col->addWidget(card);
        m_colorRows << row;
    }

    // Title card time.
    {
        auto* card = new AdminCard(nullptr, 20, this);
        auto* c = card->contentLayout();
        m_cardHeading = heading(QString(), card);
        m_cardHeading->setObjectName(QStringLiteral("cardHeading"));
        c->addWidget(m_cardHeading);
        c->addWidget(hint(QStringLiteral("How long the title and singer show before the lyrics. 0 turns it off. It "
                                         "always ends before the first lyric starts."),
                          card));
        auto* row = new QHBoxLayout;
        m_cardSlider = slider(0, 10, &m_cardValue, card);
        row->addWidget(m_cardSlider, 1);
        row->addWidget(m_cardValue);
        c->addLayout(row);
        // valueChanged also fires during a drag, so the heading and the preview follow the handle.
        connect(m_cardSlider, &QSlider::valueChanged, this, [this](int v) { change({.cardSeconds = v}); });
        col->addWidget(card);
    }

    // Lead-in and the switches.
    {
        auto* card = new AdminCard(nullptr, 20, this);
        auto* c = card->contentLayout();
        c->setSpacing(8);
        m_leadHeading = heading(QString(), card);
        m_leadHeading->setObjectName(QStringLiteral("leadHeading"));
        c->addWidget(m_leadHeading);
        c->addWidget(hint(QStringLiteral("Songs with a long music intro keep the screen clear until this many seconds "
                                         "before the first line. 0 shows the lyrics right after the title. If the "
                                         "intro is short, the lyrics simply appear right after the title."),
                          card));
        auto* row = new QHBoxLayout;
        m_leadSlider = slider(0, 10, &m_leadValue, card);
        row->addWidget(m_leadSlider, 1);
        row->addWidget(m_leadValue);
        c->addLayout(row);
        connect(m_leadSlider, &QSlider::valueChanged, this, [this](int v) { change({.leadSeconds = v}); });
        c->addWidget(switchRow(QStringLiteral("Countdown (5-4-3-2-1)"),
                               QStringLiteral("Big numbers in the middle of the screen while waiting for the first line."),
                               &m_countdown, [this](bool on) { change({.countdown = on}); }, card));
        m_countdownPos = new LyricChoiceRow(
            QStringLiteral("Countdown position"),
            QStringLiteral("Center: big numbers in the middle of the screen. Above lyrics: a small number just over "
                           "the first lyric line, so the picture stays clear."),
            {QStringLiteral("Center"), QStringLiteral("Above lyrics")}, m_style.countdownPos,
            [this](qint64 i) { change({.countdownPos = i}); }, card);
        c->addWidget(m_countdownPos);
        c->addWidget(switchRow(QStringLiteral("Tempo and key control"),
                               QStringLiteral("Shows Key - / Key + and Temp - / Temp + buttons in Select Song and on the "
                                              "phone remote, so singers can change the key (-6 to +6) or slow down or "
                                              "speed up a song (70-130%). Off = original key and tempo."),
                               &m_tempo, [this](bool on) { change({.tempoEnabled = on}); }, card));
        c->addWidget(switchRow(QStringLiteral("Songbook results card"),
                               QStringLiteral("Show the list of matching songs on the left while typing a songbook "
                                              "number. Off = only the centered number and the first match."),
                               &m_songbook, [this](bool on) { change({.songbookCard = on}); }, card));
        col->addWidget(card);
    }

    // Lyrics style: font, choices, hold time, read-ahead.
    {
        auto* card = new AdminCard(nullptr, 20, this);
        auto* c = card->contentLayout();
        c->setSpacing(10);
        c->addWidget(adminLabel(QStringLiteral("Lyrics style"), uiFont(18, QFont::Bold), adminColors::text, card));
        c->addWidget(heading(QStringLiteral("Font"), card));
        c->addWidget(hint(QStringLiteral("Font of the lyrics, the title card and the countdown."), card));
        auto* chips = new QHBoxLayout;
        chips->setSpacing(8);
        m_fontGroup = new QButtonGroup(card);
        m_fontGroup->setExclusive(true);
        // Chips are added in karFonts() order; refresh() relies on the same order to find the chip
        // of the current font.
        for (const KarFont& f : karFonts()) {
            auto* chip = new QPushButton(f.name, card);
            chip->setObjectName(QStringLiteral("font_") + f.key);
            chip->setCheckable(true);
            chip->setCursor(Qt::PointingHandCursor);
            QFont font(f.family);
            font.setPixelSize(16);
            chip->setFont(font);
            chip->setStyleSheet(kChipStyle);
            m_fontGroup->addButton(chip);
            chips->addWidget(chip);
            m_fontChips << chip;
            const QString key = f.key;
            connect(chip, &QPushButton::clicked, this, [this, key] { change({.font = key}); });
        }
        chips->addStretch(1);
        c->addLayout(chips);

        struct Choice {
            const char* label;
            const char* hint;
            std::optional<qint64> KarStyleChanges::*change;
        };
        // Entry i belongs with options[i] below and with entry i of the choices array in
        // refresh(). A new choice has to be added at the same position in all three, and the loop
        // bound raised.
        const Choice choices[] = {
            {"Line layout", "Staggered puts the top line on the left and the bottom line on the right.",
             &KarStyleChanges::layout},
            {"Line length", "Auto joins very short lines so they are easier to read. Original keeps the file's own lines.",
             &KarStyleChanges::lineLength},
            {"Text size", "Size of the lyric text.", &KarStyleChanges::textSize},
            {"Outline", "Thicker outline keeps the text readable on bright backgrounds.", &KarStyleChanges::outline},
        };
        const QStringList options[] = {
            {QStringLiteral("Centered"), QStringLiteral("Staggered"), QStringLiteral("Left")},
            {QStringLiteral("Original"), QStringLiteral("Auto"), QStringLiteral("Long")},
            {QStringLiteral("Small"), QStringLiteral("Normal"), QStringLiteral("Large")},
            {QStringLiteral("Thin"), QStringLiteral("Normal"), QStringLiteral("Thick")},
        };
        for (int i = 0; i < 4; ++i) {
            const auto field = choices[i].change;
            // The selection of 0 is a placeholder until refresh() runs at the end of this method.
            auto* row = new LyricChoiceRow(
                QString::fromUtf8(choices[i].label), QString::fromUtf8(choices[i].hint), options[i], 0,
                [this, field](qint64 index) {
                    KarStyleChanges ch;
                    ch.*field = index;
                    change(ch);
                },
                card);
            c->addSpacing(4);
            c->addWidget(row);
            m_choices << row;
        }

        c->addSpacing(4);
        m_holdHeading = heading(QString(), card);
        m_holdHeading->setObjectName(QStringLiteral("holdHeading"));
        c->addWidget(m_holdHeading);
        c->addWidget(hint(QStringLiteral("How long a sung line stays on screen before the next one replaces it."), card));
        auto* row = new QHBoxLayout;
        // Positions 3 to 30 stand for 0.3 to 3.0 seconds. Moving to 7 passes 0.7 to
        // holdMsForSeconds() and stores 700.
        m_holdSlider = slider(3, 30, &m_holdValue, card); // tenths of a second
        row->addWidget(m_holdSlider, 1);
        row->addWidget(m_holdValue);
        c->addLayout(row);
        connect(m_holdSlider, &QSlider::valueChanged, this,
                [this](int tenths) { change({.holdMs = holdMsForSeconds(tenths / 10.0)}); });
        c->addWidget(switchRow(QStringLiteral("Read ahead"),
                               QStringLiteral("Show the next line early enough to read it before it is sung (it can "
                                              "shorten the hold time)."),
                               &m_readAhead, [this](bool on) { change({.readAhead = on}); }, card));
        col->addWidget(card);
    }

    // The button callbacks hold a guarded pointer, so a call that comes after the section is gone
    // does nothing.
    QPointer<LyricsSection> self(this);
    m_save = new AdminActionButton(
        QStringLiteral("Save"),
        [self] {
            if (self && !self->m_saving)
                detached(self->save(), QStringLiteral("saveSettings"));
        },
        adminIcons::save, false, this);
    m_save->setObjectName(QStringLiteral("saveLyrics"));
    col->addWidget(m_save);
    auto* reset = new AdminActionButton(
        QStringLiteral("Reset to defaults"),
        [self] {
            if (self)
                self->resetToDefaults();
        },
        kRestartIcon, true, this);
    reset->setObjectName(QStringLiteral("resetLyrics"));
    col->addWidget(reset);
    // Has to follow the creation of every control, because refresh() checks only m_preview, the
    // first one made, and then uses the rest.
    refresh();
}

// Writes m_style into all parts of the form. It runs after every edit, including one from a
// control it then sets again.
void LyricsSection::refresh()
{
    if (!m_preview)
        return;
    const KarStyle& s = m_style;
    m_preview->setStyle(s);
    const quint32 colors[] = {s.lyric, s.highlight, s.title, s.singer, s.score};
    for (int i = 0; i < m_colorRows.size(); ++i)
        m_colorRows[i]->setColor(colors[i]);

    // Blocking signals keeps setValue() from coming back through change(). It also keeps a stored
    // value outside the slider's range intact: with a hold time of 5000 the handle stops at 30,
    // yet the style and the heading stay at 5.0 s until the slider is moved.
    const auto place = [](QSlider* slider, int value) {
        const QSignalBlocker quiet(slider);
        slider->setValue(value);
    };
    m_cardHeading->setText(titleTimeHeading(s.cardSeconds));
    m_cardValue->setText(s.cardSeconds == 0 ? QStringLiteral("Off") : QStringLiteral("%1s").arg(s.cardSeconds));
    place(m_cardSlider, int(s.cardSeconds));
    m_leadHeading->setText(leadInHeading(s.leadSeconds));
    m_leadValue->setText(s.leadSeconds == 0 ? QStringLiteral("Always") : QStringLiteral("%1s").arg(s.leadSeconds));
    place(m_leadSlider, int(s.leadSeconds));
    m_holdHeading->setText(holdTimeHeading(s.holdMs));
    m_holdValue->setText(QString::number(double(s.holdMs) / 1000.0, 'f', 1) + QStringLiteral(" s"));
    // A stored time between two steps is rounded for the handle only: 1260 gives position 13,
    // while m_style keeps 1260.
    place(m_holdSlider, int(std::lround(double(s.holdMs) / 100.0)));

    const auto set = [](AdminSwitch* sw, bool on) {
        const QSignalBlocker quiet(sw);
        sw->setChecked(on);
    };
    set(m_countdown, s.countdown);
    // Without a lead-in there is nothing to count down: shown, kept, not changeable.
    m_countdown->setEnabled(s.leadSeconds > 0);
    set(m_tempo, s.tempoEnabled);
    set(m_songbook, s.songbookCard);
    set(m_readAhead, s.readAhead);
    m_countdownPos->setSelected(s.countdownPos);
    const qint64 choices[] = {s.layout, s.lineLength, s.textSize, s.outline};
    for (int i = 0; i < m_choices.size(); ++i)
        m_choices[i]->setSelected(choices[i]);
    // An exclusive group ignores unchecking its current chip; checking the matching one releases
    // it. A font key that matches no chip therefore leaves the chips as they were.
    for (int i = 0; i < m_fontChips.size(); ++i)
        m_fontChips[i]->setChecked(karFonts()[i].key == s.font);
}

// Sends the whole style, not just the edited fields. It needs the built form, as the save button
// is used to show progress.
QCoro::Task<void> LyricsSection::save()
{
    // One save at a time; a second call during a pending one returns without sending anything.
    if (m_saving)
        co_return;
    QPointer<LyricsSection> self(this);
    m_saving = true;
    m_save->setBusy(true);
    // The values are copied into the map before the request is awaited. Edits made meanwhile stay
    // in m_style and need another save.
    const KarStyle& s = m_style;
    QVariantMap settings;
    // Widened to qint64 so that opaque colours stay positive: 0xFFFFFFFF is stored as 4294967295,
    // where a 32-bit signed value would be -1.
    settings.insert(QStringLiteral("karLyricColor"), qint64(s.lyric));
    settings.insert(QStringLiteral("karHighlightColor"), qint64(s.highlight));
    settings.insert(QStringLiteral("karTitleColor"), qint64(s.title));
    settings.insert(QStringLiteral("karSingerColor"), qint64(s.singer));
    settings.insert(QStringLiteral("karScoreColor"), qint64(s.score));
    settings.insert(QStringLiteral("karLayout"), s.layout);
    settings.insert(QStringLiteral("karLineLength"), s.lineLength);
    settings.insert(QStringLiteral("karHoldMs"), s.holdMs);
    settings.insert(QStringLiteral("karReadAhead"), s.readAhead);
    settings.insert(QStringLiteral("karTextSize"), s.textSize);
    settings.insert(QStringLiteral("karOutline"), s.outline);
    settings.insert(QStringLiteral("karFont"), s.font);
    settings.insert(QStringLiteral("karCardSeconds"), s.cardSeconds);
    settings.insert(QStringLiteral("karLeadSeconds"), s.leadSeconds);
    settings.insert(QStringLiteral("karCountdown"), s.countdown);
    settings.insert(QStringLiteral("karCountdownPos"), s.countdownPos);
    settings.insert(QStringLiteral("karTempoEnabled"), s.tempoEnabled);
    settings.insert(QStringLiteral("karSongbookCard"), s.songbookCard);
    // Assumes success; the handlers below replace the text on failure, so one exit path serves
    // both outcomes.
    QString message = QStringLiteral("Lyric settings saved.");
    try {
        co_await client().saveSettings(settings);
    } catch (const CommandError& e) {
        message = e.message.isEmpty() ? QStringLiteral("Something went wrong.") : e.message;
    } catch (...) {
        message = QStringLiteral("Something went wrong.");
    }
    if (!self)
        co_return;
    // Reached after success and failure alike, so a failed save can be tried again.
    m_saving = false;
    m_save->setBusy(false);
    showSectionMessage(message);
}

void LyricsSection::showEvent(QShowEvent* event)
{
    AdminSectionScreen::showEvent(event);
    // Asked once, when the console first shows the section.
    if (!m_asked) {
        // Set before the request starts, so that hiding and showing the section during the wait
        // does not send a second one.
        m_asked = true;
        detached(load(), QStringLiteral("getKarStyle"));
    }
}

} // namespace melorun
