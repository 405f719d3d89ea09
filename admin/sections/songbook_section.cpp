#include "admin/sections/songbook_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_theme.h"
#include "admin/sections/pdf_preview_dialog.h"
#include "base/assets.h"
#include "base/detached.h"
#include "base/errors.h"
#include "base/values.h"
#include "home/app_fonts.h"
#include "home/dialogs.h"
#include "songbook/songbook_pdf.h"

#include <QDialog>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSet>
#include <QSignalBlocker>
#include <QSlider>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace melorun {

const QList<quint32> kSongbookPaletteA{0xFF1D4ED8, 0xFF1F3A5F, 0xFF111827, 0xFFB91C1C, 0xFF15803D,
                                       0xFF6D28D9, 0xFFC2410C, 0xFF0F766E, 0xFF475569, 0xFFBE185D};
const QList<quint32> kSongbookPaletteB{0xFFFFFFFF, 0xFF111827, 0xFFFDE68A, 0xFFBFDBFE};
const QList<quint32> kSongbookPaletteC{0xFFDDF0DC, 0xFFDCE8FF, 0xFFFDE9D9, 0xFFEEF2F7, 0xFFFFF7CC,
                                       0xFFF3E8FF, 0xFFFFE4E6, 0xFFE0F2F1, 0xFFFFFFFF, 0xFFE5E7EB};

namespace {

namespace icons {
constexpr char16_t mic = 0xe029;
constexpr char16_t musicNote = 0xe405;
constexpr char16_t eye = 0xe8f4;
constexpr char16_t print = 0xe8ad;
constexpr char16_t download = 0xf090;
constexpr char16_t folderOpen = 0xe2c8;
constexpr char16_t doneAll = 0xe877;
constexpr char16_t restart = 0xf053;
} // namespace icons

const QColor kRingSelected{0xFF2563EBu};
const QColor kRingPlain{0xFFCBD5E1u};
const QColor kSegmentTrack{0xFFF1F5F9u};
const QString kFullList = QStringLiteral("Full list");

constexpr double kMinTextSize = 6.0;
constexpr double kTextSizeStep = 0.5;
constexpr int kTextSizeSteps = 8;

QLabel* textLabel(const QString& text, const QFont& font, const QColor& color, QWidget* parent, bool wrap = false)
{
    auto* l = new QLabel(text, parent);
    l->setFont(font);
    l->setWordWrap(wrap);
    QPalette p = l->palette();
    p.setColor(QPalette::WindowText, color);
    l->setPalette(p);
    return l;
}

QString oneDecimal(double v) { return QString::number(v, 'f', 1); }

// Children placed left to right and wrapped onto further lines.
class FlowLayout : public QLayout {
public:
    FlowLayout(QWidget* parent, int spacing) : QLayout(parent), m_spacing(spacing) { setContentsMargins(0, 0, 0, 0); }
    ~FlowLayout() override
    {
        while (QLayoutItem* item = takeAt(0))
            delete item;
    }
    void addItem(QLayoutItem* item) override { m_items.append(item); }
    int count() const override { return int(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override
    {
        return index >= 0 && index < m_items.size() ? m_items.takeAt(index) : nullptr;
    }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(QRect(0, 0, width, 0), false); }
    void setGeometry(const QRect& rect) override
    {
        QLayout::setGeometry(rect);
        place(rect, true);
    }
    QSize sizeHint() const override { return minimumSize(); }
    QSize minimumSize() const override
    {
        QSize size;
        for (QLayoutItem* item : m_items)
            size = size.expandedTo(item->minimumSize());
        return size;
    }

private:
    int place(const QRect& rect, bool apply) const
    {
        int x = rect.x();
        int y = rect.y();
        int lineHeight = 0;
        for (QLayoutItem* item : m_items) {
            const QSize hint = item->sizeHint();
            if (x > rect.x() && x + hint.width() > rect.right() + 1) {
                x = rect.x();
                y += lineHeight + m_spacing;
                lineHeight = 0;
            }
            if (apply)
                item->setGeometry(QRect(QPoint(x, y), hint));
            x += hint.width() + m_spacing;
            lineHeight = std::max(lineHeight, hint.height());
        }
        return y + lineHeight - rect.y();
    }

    QList<QLayoutItem*> m_items;
    int m_spacing;
};

// One segment of a SegmentedChoice: blue with white text when selected.
class SegmentButton : public QAbstractButton {
public:
    SegmentButton(const QString& label, char16_t icon, QWidget* parent) : QAbstractButton(parent), m_icon(icon)
    {
        setText(label);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const int textWidth = QFontMetrics(uiFont(15, QFont::DemiBold)).horizontalAdvance(text());
        return QSize(textWidth + 32 + (m_icon ? 28 : 0), 42);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QColor fg = adminColors::text;
        if (isChecked()) {
            p.setPen(Qt::NoPen);
            p.setBrush(isEnabled() ? adminColors::brand : adminColors::disabled);
            p.drawRoundedRect(QRectF(rect()), 10, 10);
            fg = Qt::white;
        } else if (!isEnabled()) {
            fg = adminColors::disabledText;
        }
        const QFont font = uiFont(15, QFont::DemiBold);
        const int textWidth = std::min(width() - 16, QFontMetrics(font).horizontalAdvance(text()));
        const int total = textWidth + (m_icon ? 28 : 0);
        int x = (width() - total) / 2;
        if (m_icon) {
            paintIcon(p, QRectF(x, 0, 20, height()), m_icon, fg, 20);
            x += 28;
        }
        p.setFont(font);
        p.setPen(fg);
        p.drawText(QRect(x, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
    }

private:
    char16_t m_icon;
};

// The grey track behind the segments.
class SegmentTrack : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(adminColors::cardBorder, 1));
        p.setBrush(kSegmentTrack);
        p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 13, 13);
    }
};

// A dialog in the console's look: title, text, room for a field, and the
// buttons at the right.
struct PromptDialog {
    QPointer<QDialog> dialog;
    QHBoxLayout* buttons;
    QVBoxLayout* body;
};

PromptDialog makePromptDialog(QWidget* parent, const QString& title, const QString& text)
{
    auto* dialog = new QDialog(parent ? parent->window() : nullptr);
    dialog->setObjectName(QStringLiteral("songbookDialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(title);
    dialog->setModal(true);
    applyAdminTheme(dialog);
    dialog->setAutoFillBackground(true);
    dialog->setMinimumWidth(420);
    dialog->setMaximumWidth(560);
    auto* col = new QVBoxLayout(dialog);
    col->setContentsMargins(24, 22, 24, 18);
    col->setSpacing(14);
    col->addWidget(textLabel(title, uiFont(20, QFont::Bold), adminColors::text, dialog));
    col->addWidget(textLabel(text, uiFont(15), adminColors::textMuted, dialog, true));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    col->addLayout(buttons);
    return {dialog, buttons, col};
}

QPushButton* promptButton(const QString& label, bool primary, QDialog* dialog, int result)
{
    auto* b = new QPushButton(label, dialog);
    b->setFont(uiFont(15, QFont::DemiBold));
    b->setMinimumHeight(44);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(primary ? QStringLiteral("QPushButton { background: #2563eb; color: white; border: none;"
                                              " border-radius: 10px; padding: 0 22px; }")
                             : QStringLiteral("QPushButton { background: transparent; color: #2563eb; border: none;"
                                              " padding: 0 18px; }"));
    QObject::connect(b, &QPushButton::clicked, dialog, [dialog, result] { dialog->done(result); });
    return b;
}

constexpr int kAnswerNo = 10;
constexpr int kAnswerYes = 11;

// Yes, no, or nothing when closed another way.
QCoro::Task<std::optional<bool>> askYesNo(QWidget* parent, QString title, QString text, QString noLabel,
                                          QString yesLabel)
{
    PromptDialog d = makePromptDialog(parent, title, text);
    d.buttons->addWidget(promptButton(noLabel, false, d.dialog, kAnswerNo));
    d.buttons->addWidget(promptButton(yesLabel, true, d.dialog, kAnswerYes));
    const int result = co_await showDialog(d.dialog);
    if (result == kAnswerYes)
        co_return true;
    if (result == kAnswerNo)
        co_return false;
    co_return std::nullopt;
}

// The last printed page typed by the operator; nothing when cancelled or not a number.
QCoro::Task<std::optional<qint64>> askLastPage(QWidget* parent, QString text, QString initial)
{
    PromptDialog d = makePromptDialog(parent, QStringLiteral("Mark current songs as printed"), text);
    auto* field = new AdminTextField(QStringLiteral("Last page number you printed"), initial, false, d.dialog);
    field->setObjectName(QStringLiteral("lastPageField"));
    field->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    d.body->insertWidget(2, field);
    d.buttons->addWidget(promptButton(QStringLiteral("Cancel"), false, d.dialog, kAnswerNo));
    d.buttons->addWidget(promptButton(QStringLiteral("Mark"), true, d.dialog, kAnswerYes));
    // The field goes with the dialog; its text is taken as the dialog finishes.
    auto typed = std::make_shared<QString>();
    QObject::connect(d.dialog, &QDialog::finished, field, [field, typed] { *typed = field->text(); });
    const int result = co_await showDialog(d.dialog);
    if (result != kAnswerYes)
        co_return std::nullopt;
    bool ok = false;
    const qint64 n = typed->trimmed().toLongLong(&ok);
    if (!ok)
        co_return std::nullopt;
    co_return n;
}

QString commandMessage(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CommandError& e) {
        return e.message;
    } catch (...) {
        return QString();
    }
}

} // namespace

// ---- colour rows ----

ColorCircle::ColorCircle(quint32 argb, QWidget* parent) : QAbstractButton(parent), m_argb(argb)
{
    setFixedSize(30, 30);
    setCursor(Qt::PointingHandCursor);
    setToolTip(QStringLiteral("#%1").arg(argb & 0xFFFFFF, 6, 16, QLatin1Char('0')).toUpper());
}

void ColorCircle::setRinged(bool ringed)
{
    if (m_ringed == ringed)
        return;
    m_ringed = ringed;
    update();
}

void ColorCircle::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double ring = m_ringed ? 3.0 : 1.0;
    p.setPen(QPen(m_ringed ? kRingSelected : kRingPlain, ring));
    p.setBrush(QColor::fromRgb(m_argb));
    const double inset = ring / 2;
    p.drawEllipse(QRectF(rect()).adjusted(inset, inset, -inset, -inset));
}

ColorPaletteRow::ColorPaletteRow(const QString& label, const QList<quint32>& palette, quint32 current,
                                 QWidget* parent)
    : QWidget(parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(8);
    m_label = textLabel(label, uiFont(13, QFont::DemiBold), adminColors::text, this);
    col->addWidget(m_label);
    auto* holder = new QWidget(this);
    auto* flow = new FlowLayout(holder, 8);
    for (quint32 argb : palette) {
        auto* circle = new ColorCircle(argb, holder);
        flow->addWidget(circle);
        m_circles.append(circle);
        connect(circle, &QAbstractButton::clicked, this, [this, argb] { emit chosen(argb); });
    }
    col->addWidget(holder);
    setCurrent(current);
}

void ColorPaletteRow::setLabel(const QString& label) { m_label->setText(label); }

QString ColorPaletteRow::label() const { return m_label->text(); }

void ColorPaletteRow::setCurrent(quint32 argb)
{
    for (ColorCircle* c : m_circles)
        c->setRinged(c->argb() == argb);
}

int ColorPaletteRow::ringedIndex() const
{
    for (int i = 0; i < m_circles.size(); ++i)
        if (m_circles[i]->isRinged())
            return i;
    return -1;
}

// ---- segmented choice ----

SegmentedChoice::SegmentedChoice(const QList<Option>& options, int selected, QWidget* parent)
    : QWidget(parent), m_selected(selected)
{
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* track = new SegmentTrack(this);
    auto* row = new QHBoxLayout(track);
    row->setContentsMargins(3, 3, 3, 3);
    row->setSpacing(2);
    for (int i = 0; i < options.size(); ++i) {
        auto* b = new SegmentButton(options[i].label, options[i].icon, track);
        b->setChecked(i == selected);
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            const bool changed = i != m_selected;
            setSelected(i); // a tap on the selected segment keeps it selected
            if (changed)
                emit chosen(i);
        });
        row->addWidget(b, 1);
        m_segments.append(b);
    }
    outer->addWidget(track);
}

void SegmentedChoice::setSelected(int index)
{
    m_selected = index;
    for (int i = 0; i < m_segments.size(); ++i)
        m_segments[i]->setChecked(i == index);
}

void SegmentedChoice::setLabel(int index, const QString& label)
{
    if (QAbstractButton* b = m_segments.value(index)) {
        b->setText(label);
        b->updateGeometry();
    }
}

// ---- screen ----

SongbookScreen::SongbookScreen(AdminClient& client, QWidget* parent, QDate today)
    : AdminSectionScreen(AdminSection::songbook, client, parent)
{
    m_model.subheadingText = defaultSubheading(today);
    AdminClient* channel = &client;
    m_model.saveDocument = [channel](const QString& json) {
        // A failed write is not shown to the operator; it is logged.
        detached(channel->setSongbookHistory(json), QStringLiteral("songbook history save"));
    };

    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);

    // Group and status.
    m_groupChoice = new SegmentedChoice({{QString(), icons::mic}, {QString(), icons::musicNote}}, 0, this);
    m_groupChoice->setObjectName(QStringLiteral("songbookGroup"));
    connect(m_groupChoice, &SegmentedChoice::chosen, this, [this](int i) {
        m_model.selectGroup(i == 1 ? kSongbookMp3 : kSongbookKaraoke);
        refresh();
    });
    col->addWidget(m_groupChoice);

    m_tile = new AdminStatTile(QStringLiteral("Karaoke Song Book"), QStringLiteral("..."),
                               QStringLiteral("Reading the song library..."), adminIcons::menuBook,
                               adminColors::brand, this);
    m_tile->setObjectName(QStringLiteral("songbookStatus"));
    m_tileTitle = m_tile->findChild<QLabel*>(QStringLiteral("statTitle"));
    col->addWidget(m_tile);

    // What to print.
    auto* what = new AdminCard(nullptr, 20, this);
    what->contentLayout()->addWidget(
        textLabel(QStringLiteral("What to print"), uiFont(17, QFont::Bold), adminColors::text, what));
    m_printChoice = new SegmentedChoice({{QStringLiteral("Full list (A-Z)")}, {QStringLiteral("New songs only")}}, 0,
                                        what);
    m_printChoice->setObjectName(QStringLiteral("songbookWhat"));
    connect(m_printChoice, &SegmentedChoice::chosen, this, [this](int i) {
        m_model.setNewSongsOnly(i == 1);
        refresh();
    });
    what->contentLayout()->addWidget(m_printChoice);
    m_summary = textLabel(QString(), uiFont(14), adminColors::textMuted, what, true);
    m_summary->setObjectName(QStringLiteral("songbookSummary"));
    what->contentLayout()->addWidget(m_summary);
    m_firstPage = new AdminTextField(QStringLiteral("First page number"), m_model.firstPageField, false, what);
    m_firstPage->setObjectName(QStringLiteral("songbookFirstPage"));
    m_firstPage->lineEdit()->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_firstPage));
    m_firstPage->lineEdit()->setInputMethodHints(Qt::ImhDigitsOnly);
    connect(m_firstPage, &AdminTextField::edited, this, [this](const QString& text) {
        m_model.firstPageField = text;
        refresh();
    });
    what->contentLayout()->addWidget(m_firstPage);
    what->contentLayout()->addWidget(
        textLabel(QStringLiteral("Continues after the last printed page. Change it if your printed pages differ."),
                  uiFont(13), adminColors::textMuted, what, true));
    col->addWidget(what);

    // Page settings.
    auto* page = new AdminCard(nullptr, 20, this);
    page->contentLayout()->addWidget(
        textLabel(QStringLiteral("Paper size"), uiFont(14, QFont::DemiBold), adminColors::text, page));
    QList<SegmentedChoice::Option> papers;
    for (SongbookPaper paper : kSongbookPapers)
        papers.append({paperLabel(paper)});
    m_paperChoice = new SegmentedChoice(papers, 0, page);
    m_paperChoice->setObjectName(QStringLiteral("songbookPaper"));
    connect(m_paperChoice, &SegmentedChoice::chosen, this, [this](int i) {
        m_model.paper = kSongbookPapers.value(i, SongbookPaper::a4);
        refresh();
    });
    page->contentLayout()->addWidget(m_paperChoice);
    page->contentLayout()->addWidget(
        textLabel(QStringLiteral("Columns per page"), uiFont(14, QFont::DemiBold), adminColors::text, page));
    m_columnsChoice = new SegmentedChoice({{QStringLiteral("1")}, {QStringLiteral("2")}, {QStringLiteral("3")}},
                                          int(m_model.columns - 1), page);
    m_columnsChoice->setObjectName(QStringLiteral("songbookColumns"));
    connect(m_columnsChoice, &SegmentedChoice::chosen, this, [this](int i) {
        m_model.columns = i + 1;
        refresh();
    });
    page->contentLayout()->addWidget(m_columnsChoice);
    m_textSizeTitle = textLabel(QString(), uiFont(14, QFont::DemiBold), adminColors::text, page);
    page->contentLayout()->addWidget(m_textSizeTitle);
    auto* sizeRow = new QHBoxLayout;
    m_textSize = new QSlider(Qt::Horizontal, page);
    m_textSize->setObjectName(QStringLiteral("songbookTextSize"));
    m_textSize->setRange(0, kTextSizeSteps);
    m_textSize->setPageStep(1);
    m_textSize->setTickPosition(QSlider::TicksBelow);
    m_textSize->setMinimumHeight(40);
    m_textSize->setValue(int(std::lround((m_model.textSize - kMinTextSize) / kTextSizeStep)));
    connect(m_textSize, &QSlider::valueChanged, this, [this](int v) {
        m_model.textSize = kMinTextSize + v * kTextSizeStep;
        refresh();
    });
    sizeRow->addWidget(m_textSize, 1);
    m_textSizeValue = textLabel(QString(), uiFont(14, QFont::DemiBold), adminColors::brand, page);
    m_textSizeValue->setMinimumWidth(40);
    m_textSizeValue->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    sizeRow->addWidget(m_textSizeValue);
    page->contentLayout()->addLayout(sizeRow);
    auto* texts = new QHBoxLayout;
    texts->setSpacing(16);
    m_heading = new AdminTextField(QStringLiteral("Heading"), m_model.headingText, false, page);
    m_heading->setObjectName(QStringLiteral("songbookHeading"));
    connect(m_heading, &AdminTextField::edited, this, [this](const QString& t) { m_model.headingText = t; });
    m_subheading = new AdminTextField(QStringLiteral("Sub heading"), m_model.subheadingText, false, page);
    m_subheading->setObjectName(QStringLiteral("songbookSubheading"));
    connect(m_subheading, &AdminTextField::edited, this, [this](const QString& t) { m_model.subheadingText = t; });
    texts->addWidget(m_heading, 1);
    texts->addWidget(m_subheading, 1);
    page->contentLayout()->addLayout(texts);
    col->addWidget(page);

    // Page template.
    auto* look = new AdminCard(nullptr, 20, this);
    look->contentLayout()->addWidget(
        textLabel(QStringLiteral("Page template"), uiFont(17, QFont::Bold), adminColors::text, look));
    look->contentLayout()->addWidget(textLabel(
        QStringLiteral("The header shows the Melorun icon and name at the left and the group name in the middle."),
        uiFont(13), adminColors::textMuted, look, true));
    auto* iconRow = new QHBoxLayout;
    iconRow->addWidget(
        textLabel(QStringLiteral("Show Melorun icon"), uiFont(15, QFont::DemiBold), adminColors::text, look), 1);
    m_iconSwitch = new AdminSwitch(m_model.style().showIcon, look);
    m_iconSwitch->setObjectName(QStringLiteral("songbookShowIcon"));
    connect(m_iconSwitch, &AdminSwitch::toggled, this, [this](bool on) {
        SongbookStyleChange change;
        change.showIcon = on;
        setStyle(m_model.style().copyWith(change));
    });
    iconRow->addWidget(m_iconSwitch);
    look->contentLayout()->addLayout(iconRow);

    struct Binding {
        QString label;
        const QList<quint32>* palette;
        std::optional<quint32> SongbookStyleChange::*field;
        quint32 SongbookStyle::*value;
    };
    const QList<Binding> bindings{
        {QStringLiteral("Group name"), &kSongbookPaletteA, &SongbookStyleChange::groupColor,
         &SongbookStyle::groupColor},
        {QStringLiteral("MELORUN text"), &kSongbookPaletteA, &SongbookStyleChange::brandColor,
         &SongbookStyle::brandColor},
        {QStringLiteral("Column header"), &kSongbookPaletteA, &SongbookStyleChange::headerFill,
         &SongbookStyle::headerFill},
        {QStringLiteral("Column header text"), &kSongbookPaletteB, &SongbookStyleChange::headerText,
         &SongbookStyle::headerText},
        {QStringLiteral("Number column"), &kSongbookPaletteC, &SongbookStyleChange::numberFill,
         &SongbookStyle::numberFill},
        {QStringLiteral("Row stripe"), &kSongbookPaletteC, &SongbookStyleChange::stripe, &SongbookStyle::stripe},
    };
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(24);
    grid->setVerticalSpacing(16);
    for (int i = 0; i < bindings.size(); ++i) {
        const Binding b = bindings[i];
        auto* row = new ColorPaletteRow(b.label, *b.palette, m_model.style().*b.value, look);
        row->setObjectName(QStringLiteral("songbookColour%1").arg(i));
        connect(row, &ColorPaletteRow::chosen, this, [this, b](quint32 argb) {
            SongbookStyleChange change;
            change.*b.field = argb;
            setStyle(m_model.style().copyWith(change));
        });
        grid->addWidget(row, i / 2, i % 2, Qt::AlignTop);
        m_paletteRows.append(row);
    }
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    look->contentLayout()->addLayout(grid);
    auto* reset = new QPushButton(QStringLiteral("Reset colours"), look);
    reset->setObjectName(QStringLiteral("songbookResetColours"));
    reset->setFont(uiFont(15, QFont::DemiBold));
    reset->setCursor(Qt::PointingHandCursor);
    reset->setMinimumHeight(40);
    reset->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; color: #2563eb; border: none; padding: 0 8px; }"));
    connect(reset, &QPushButton::clicked, this, [this] { resetColours(); });
    auto* resetRow = new QHBoxLayout;
    resetRow->addWidget(reset);
    resetRow->addStretch(1);
    look->contentLayout()->addLayout(resetRow);
    col->addWidget(look);

    // Main actions.
    m_preview = new AdminActionButton(QStringLiteral("Preview"), {}, icons::eye, false, this);
    m_preview->setObjectName(QStringLiteral("songbookPreview"));
    col->addWidget(m_preview);
    auto* pair = new QHBoxLayout;
    pair->setSpacing(12);
    m_print = new AdminActionButton(QStringLiteral("Print"), {}, icons::print, true, this);
    m_print->setObjectName(QStringLiteral("songbookPrint"));
    m_download = new AdminActionButton(QStringLiteral("Download PDF"), {}, icons::download, true, this);
    m_download->setObjectName(QStringLiteral("songbookDownload"));
    pair->addWidget(m_print, 1);
    pair->addWidget(m_download, 1);
    col->addLayout(pair);
    col->addWidget(textLabel(
        QStringLiteral("Download PDF saves to the Downloads folder and marks the songs as printed. After Print you are "
                       "asked to confirm, because the print dialog does not say whether it really printed."),
        uiFont(13), adminColors::textMuted, this, true));

    // History.
    auto* history = new AdminCard(nullptr, 20, this);
    history->setObjectName(QStringLiteral("songbookHistory"));
    history->contentLayout()->addWidget(
        textLabel(QStringLiteral("Print history"), uiFont(17, QFont::Bold), adminColors::text, history));
    m_historyCard = history;
    m_historyRows = new QVBoxLayout;
    m_historyRows->setSpacing(10);
    history->contentLayout()->addLayout(m_historyRows);
    col->addWidget(history);

    m_openExisting = new AdminActionButton(QStringLiteral("Open existing PDF"), {}, icons::folderOpen, true, this);
    m_openExisting->setObjectName(QStringLiteral("songbookOpenExisting"));
    col->addWidget(m_openExisting);
    m_markAll =
        new AdminActionButton(QStringLiteral("Mark all current songs as printed"), {}, icons::doneAll, true, this);
    m_markAll->setObjectName(QStringLiteral("songbookMarkAll"));
    col->addWidget(m_markAll);
    m_startOver = new AdminActionButton(QStringLiteral("Start over (clear history)"), {}, icons::restart, true, this);
    m_startOver->setObjectName(QStringLiteral("songbookStartOver"));
    col->addWidget(m_startOver);

    refresh();
    // The first load starts once the console shows this screen.
    QTimer::singleShot(0, this, [this] { startTask(load(), QStringLiteral("songbook load")); });
}

void SongbookScreen::startTask(QCoro::Task<void>&& task, const QString& context)
{
    detached(std::move(task), context);
}

void SongbookScreen::setBusy(bool busy)
{
    m_busy = busy;
    refresh();
}

// ---- loading ----

QCoro::Task<void> SongbookScreen::load()
{
    QPointer<SongbookScreen> self(this);
    AdminClient* channel = &client();
    QVariantList rows;
    QString historyText;
    bool read = true;
    try {
        const QList<QVariantMap> maps = co_await channel->listSongbook();
        for (const QVariantMap& m : maps)
            rows.append(m);
        historyText = co_await channel->getSongbookHistory();
    } catch (...) {
        read = false; // the screen stays empty, without a message
    }
    QByteArray icon;
    QFile file(appAssetPath(QStringLiteral("assets/images/melorun_icon.png")));
    if (file.open(QIODevice::ReadOnly))
        icon = file.readAll();
    if (!self || !self->isShownSection())
        co_return;
    if (read)
        applyLoaded(rows, historyText, icon);
    m_loading = false;
    refresh();
}

void SongbookScreen::applyLoaded(const QVariantList& rows, const QString& historyText, const QByteArray& icon)
{
    try {
        // Leaves the model as it was when the history cannot be read.
        m_model.load(rows, historyText);
        m_model.iconBytes = icon;
    } catch (...) {
    }
}

// ---- building, printing, saving ----

QCoro::Task<std::optional<QByteArray>> SongbookScreen::buildPdf(QList<SongbookLine> lines, SongbookOptions options)
{
    if (lines.isEmpty()) {
        showSectionMessage(m_model.newSongsOnly ? QStringLiteral("No new songs since the last print.")
                                                : QStringLiteral("No songs in the library yet."));
        co_return std::nullopt;
    }
    QPointer<SongbookScreen> self(this);
    QByteArray bytes;
    bool built = true;
    try {
        bytes = co_await buildSongbookPdfInBackground(options, lines);
    } catch (...) {
        built = false;
    }
    if (!built) {
        if (self)
            self->showSectionMessage(QStringLiteral("Could not build the songbook."));
        co_return std::nullopt;
    }
    co_return bytes;
}

QCoro::Task<bool> SongbookScreen::printBytes(QByteArray bytes, QString name, QString paper, qint64 pages)
{
    QPointer<SongbookScreen> self(this);
    AdminClient* channel = &client();
    QString failure;
    try {
        co_await channel->printPdf(bytes, name, paper, pages);
        co_return true;
    } catch (...) {
        failure = commandMessage(std::current_exception());
    }
    if (self)
        self->showSectionMessage(failure.isEmpty() ? QStringLiteral("Could not open the print dialog.") : failure);
    co_return false;
}

QCoro::Task<bool> SongbookScreen::saveBytes(QByteArray bytes, QString name)
{
    QPointer<SongbookScreen> self(this);
    AdminClient* channel = &client();
    QString failure;
    try {
        const std::optional<QString> path = co_await channel->savePdf(bytes, name);
        if (path) {
            if (self)
                self->showSectionMessage(QStringLiteral("Saved to ") + *path);
            co_return true;
        }
    } catch (...) {
        failure = commandMessage(std::current_exception());
    }
    if (self)
        self->showSectionMessage(failure.isEmpty() ? QStringLiteral("Could not save the PDF.") : failure);
    co_return false;
}

QCoro::Task<void> SongbookScreen::askMarkPrinted(QList<SongbookLine> lines, SongbookOptions options)
{
    if (!isShownSection())
        co_return;
    const qint64 count = lines.size();
    const qint64 last = saturatingAdd(options.firstPage, std::max<qint64>(options.pageCount(count), 1) - 1);
    QString text = QStringLiteral("If it printed (or you saved it from the print dialog), mark these %1 songs as "
                                  "printed so \"New songs only\" continues after page %2.")
                       .arg(count)
                       .arg(last);
    if (!m_model.newSongsOnly)
        text += QStringLiteral("\n\nThis becomes the main book and replaces the earlier history.");
    QPointer<SongbookScreen> self(this);
    const std::optional<bool> answer = co_await askYesNo(this, QStringLiteral("Mark as printed?"), text,
                                                         QStringLiteral("Not yet"), QStringLiteral("Yes, mark"));
    if (!self || answer != true)
        co_return;
    markPrinted(lines, options);
}

void SongbookScreen::markPrinted(const QList<SongbookLine>& lines, const SongbookOptions& options)
{
    const QString message = m_model.markPrinted(lines, options);
    refresh();
    showSectionMessage(message);
}

QCoro::Task<void> SongbookScreen::showPreview(QByteArray bytes, qint64 firstPage, std::function<void()> onPrint,
                                              std::function<void()> onSave, bool isSongbook)
{
    QPointer<QDialog> dialog =
        new PdfPreviewDialog(client(), bytes, firstPage, std::move(onPrint), std::move(onSave), isSongbook, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    co_await showDialog(dialog);
}

QCoro::Task<void> SongbookScreen::printAndAsk(ActionDocument document)
{
    QPointer<SongbookScreen> self(this);
    const bool printed = co_await printBytes(document.bytes, SongbookScreenState::documentName(document.options),
                                             paperName(document.options.paper),
                                             document.options.pageCount(document.lines.size()));
    if (printed && self)
        co_await askMarkPrinted(document.lines, document.options);
}

QCoro::Task<void> SongbookScreen::saveAndMark(ActionDocument document)
{
    QPointer<SongbookScreen> self(this);
    const bool saved = co_await saveBytes(document.bytes, SongbookScreenState::documentName(document.options));
    if (saved && self)
        markPrinted(document.lines, document.options); // a download counts as printed without asking
}

QCoro::Task<void> SongbookScreen::reprint(QByteArray bytes, QString name, QString paper, qint64 pages)
{
    co_await printBytes(bytes, name, paper, pages);
}

QCoro::Task<void> SongbookScreen::resave(QByteArray bytes, QString name) { co_await saveBytes(bytes, name); }

// ---- actions ----

QCoro::Task<void> SongbookScreen::runAction(QString action)
{
    if (!controlsEnabled())
        co_return;
    QPointer<SongbookScreen> self(this);
    const bool newOnly = m_model.newSongsOnly;
    ActionDocument doc;
    doc.lines = newOnly ? m_model.newSongs() : m_model.groupLines;
    doc.options = m_model.buildOptions(newOnly ? std::optional<QString>(m_model.supplementLabel()) : std::nullopt);
    setBusy(true);
    try {
        const std::optional<QByteArray> bytes = co_await buildPdf(doc.lines, doc.options);
        if (!self)
            co_return;
        if (bytes && isShownSection()) {
            doc.bytes = *bytes;
            if (action == QLatin1String("preview")) {
                setBusy(false);
                auto onPrint = [self, doc] {
                    if (self)
                        self->startTask(self->printAndAsk(doc), QStringLiteral("songbook print"));
                };
                auto onSave = [self, doc] {
                    if (self)
                        self->startTask(self->saveAndMark(doc), QStringLiteral("songbook save"));
                };
                co_await showPreview(doc.bytes, doc.options.firstPage, onPrint, onSave);
            } else if (action == QLatin1String("print")) {
                co_await printAndAsk(doc);
            } else if (action == QLatin1String("download")) {
                co_await saveAndMark(doc);
            }
        }
    } catch (...) {
        // An unexpected failure is not shown; busy ends below.
    }
    if (self)
        self->setBusy(false);
}

QCoro::Task<void> SongbookScreen::runHistoryAction(PrintHistoryEntry entry, QString action)
{
    if (!controlsEnabled())
        co_return;
    QPointer<SongbookScreen> self(this);
    // The entry's songs still in the library, in library order.
    const QSet<QString> keys(entry.keys.cbegin(), entry.keys.cend());
    QList<SongbookLine> lines;
    for (qsizetype i = 0; i < m_model.groupLines.size(); ++i)
        if (keys.contains(m_model.groupKeys[i]))
            lines.append(m_model.groupLines[i]);
    const std::optional<QString> label = entry.label == kFullList ? std::nullopt : std::optional<QString>(entry.label);
    const SongbookOptions options = m_model.buildOptions(label, entry.first);
    setBusy(true);
    try {
        const std::optional<QByteArray> bytes = co_await buildPdf(lines, options);
        if (!self)
            co_return;
        if (bytes && isShownSection()) {
            const QString name = SongbookScreenState::documentName(options);
            const QString saveName = name + QLatin1Char(' ') + entry.label;
            const QString paper = paperName(options.paper);
            const qint64 pages = options.pageCount(lines.size());
            const QByteArray document = *bytes;
            if (action == QLatin1String("download")) {
                co_await resave(document, saveName);
            } else if (action == QLatin1String("print")) {
                co_await reprint(document, name, paper, pages);
            } else if (action == QLatin1String("preview")) {
                setBusy(false);
                auto onPrint = [self, document, name, paper, pages] {
                    if (self)
                        self->startTask(self->reprint(document, name, paper, pages), QStringLiteral("songbook print"));
                };
                auto onSave = [self, document, saveName] {
                    if (self)
                        self->startTask(self->resave(document, saveName), QStringLiteral("songbook save"));
                };
                co_await showPreview(document, entry.first, onPrint, onSave);
            }
        }
    } catch (...) {
    }
    if (self)
        self->setBusy(false);
}

QCoro::Task<void> SongbookScreen::openExistingPdf()
{
    if (!controlsEnabled())
        co_return;
    QPointer<SongbookScreen> self(this);
    AdminClient* channel = &client();
    QString failure;
    bool failed = false;
    try {
        const std::optional<QByteArray> bytes = co_await channel->pickPdf();
        if (!self || !bytes || !self->isShownSection())
            co_return;
        const QByteArray document = *bytes;
        auto onPrint = [self, document] {
            if (self)
                self->startTask(self->reprint(document, QStringLiteral("Songbook"), QStringLiteral("auto"), 0),
                                QStringLiteral("songbook print"));
        };
        co_await showPreview(document, 1, onPrint, {}, false);
    } catch (...) {
        failed = true;
        failure = commandMessage(std::current_exception());
    }
    if (failed && self)
        self->showSectionMessage(failure.isEmpty() ? QStringLiteral("Could not open that PDF.") : failure);
}

QCoro::Task<void> SongbookScreen::markAllPrinted()
{
    if (!controlsEnabled() || m_model.groupLines.isEmpty())
        co_return;
    QPointer<SongbookScreen> self(this);
    const qint64 songs = m_model.groupLines.size();
    const qint64 pages = m_model.buildOptions(std::nullopt, 1).pageCount(songs);
    const QString text =
        QStringLiteral("Use this if you already printed the library before this feature existed. All %1 songs now in "
                       "the library count as printed, so \"New songs only\" will only list songs added from now on.")
            .arg(songs);
    const std::optional<qint64> last = co_await askLastPage(this, text, QString::number(std::max<qint64>(pages, 1)));
    if (!self || !last || *last <= 0)
        co_return;
    m_model.markAllPrinted(*last);
    refresh();
    showSectionMessage(QStringLiteral("All current songs marked as printed (pages 1-%1).").arg(*last));
}

QCoro::Task<void> SongbookScreen::startOver()
{
    if (!controlsEnabled())
        co_return;
    QPointer<SongbookScreen> self(this);
    const std::optional<bool> answer = co_await askConfirmation(
        this, QStringLiteral("Start over?"),
        QStringLiteral("Clears the print history. The next print is a full list from page 1."),
        QStringLiteral("Start over"));
    if (!self || answer != true)
        co_return;
    m_model.startOver();
    refresh();
}

void SongbookScreen::setStyle(const SongbookStyle& style)
{
    m_model.setStyle(style);
    refresh();
}

void SongbookScreen::resetColours()
{
    SongbookStyle style = SongbookStyle::defaults();
    style.showIcon = m_model.style().showIcon;
    setStyle(style);
}

// ---- drawing ----

void SongbookScreen::refresh()
{
    const bool enabled = controlsEnabled();
    const bool mp3 = m_model.group == kSongbookMp3;

    m_groupChoice->setLabel(0, QStringLiteral("Karaoke (%1)").arg(m_model.groups.count(kSongbookKaraoke)));
    m_groupChoice->setLabel(1, QStringLiteral("MP3 (%1)").arg(m_model.groups.count(kSongbookMp3)));
    m_groupChoice->setSelected(mp3 ? 1 : 0);
    m_groupChoice->setEnabled(enabled);

    if (m_tileTitle)
        m_tileTitle->setText((mp3 ? QStringLiteral("MP3 Song Book") : QStringLiteral("Karaoke Song Book")).toUpper());
    const QList<SongbookLine> fresh = m_model.newSongs();
    if (m_loading) {
        m_tile->setValue(QStringLiteral("..."));
        m_tile->subtitleLabel()->setText(QStringLiteral("Reading the song library..."));
    } else {
        m_tile->setValue(QString::number(m_model.groupLines.size()));
        m_tile->subtitleLabel()->setText(m_model.groupHistory.isEmpty()
                                             ? QStringLiteral("Nothing printed yet. Sorted A-Z.")
                                             : QStringLiteral("%1 new since the last print. Printed up to page %2.")
                                                   .arg(fresh.size())
                                                   .arg(m_model.lastPrintedPage()));
    }

    m_printChoice->setSelected(m_model.newSongsOnly ? 1 : 0);
    const qint64 count = m_model.newSongsOnly ? fresh.size() : m_model.groupLines.size();
    const qint64 pages = count == 0 ? 0 : m_model.buildOptions().pageCount(count);
    m_summary->setText(
        m_model.newSongsOnly
            ? QStringLiteral("%1 song(s) not printed yet, A-Z, about %2 page(s).").arg(count).arg(pages)
            : QStringLiteral("%1 song(s), about %2 page(s). Printing a full list starts a new main book.")
                  .arg(count)
                  .arg(pages));
    if (m_firstPage->text() != m_model.firstPageField)
        m_firstPage->lineEdit()->setText(m_model.firstPageField);

    m_paperChoice->setSelected(int(kSongbookPapers.indexOf(m_model.paper)));
    m_columnsChoice->setSelected(int(m_model.columns - 1));
    m_textSizeTitle->setText(QStringLiteral("Text size %1 pt").arg(oneDecimal(m_model.textSize)));
    m_textSizeValue->setText(oneDecimal(m_model.textSize));
    {
        const QSignalBlocker quiet(m_textSize);
        m_textSize->setValue(int(std::lround((m_model.textSize - kMinTextSize) / kTextSizeStep)));
    }

    const SongbookStyle& style = m_model.style();
    {
        const QSignalBlocker quiet(m_iconSwitch);
        m_iconSwitch->setChecked(style.showIcon);
    }
    const quint32 colours[] = {style.groupColor, style.brandColor, style.headerFill,
                               style.headerText, style.numberFill, style.stripe};
    for (int i = 0; i < m_paletteRows.size(); ++i)
        m_paletteRows[i]->setCurrent(colours[i]);
    m_paletteRows[0]->setLabel(QStringLiteral("Group name (%1)").arg(m_model.groupTitle()));

    const auto bind = [enabled](AdminActionButton* button, std::function<void()> action) {
        button->setOnPress(enabled ? std::move(action) : std::function<void()>());
    };
    m_preview->setBusy(m_busy);
    m_preview->setOnPress(m_loading ? std::function<void()>() : [this] {
        startTask(runAction(QStringLiteral("preview")), QStringLiteral("songbook preview"));
    });
    bind(m_print, [this] { startTask(runAction(QStringLiteral("print")), QStringLiteral("songbook print")); });
    bind(m_download,
         [this] { startTask(runAction(QStringLiteral("download")), QStringLiteral("songbook download")); });
    bind(m_openExisting, [this] { startTask(openExistingPdf(), QStringLiteral("songbook open")); });
    if (m_model.groupLines.isEmpty())
        m_markAll->setOnPress({});
    else
        bind(m_markAll, [this] { startTask(markAllPrinted(), QStringLiteral("songbook mark all")); });
    bind(m_startOver, [this] { startTask(startOver(), QStringLiteral("songbook start over")); });
    m_startOver->setVisible(!m_model.groupHistory.isEmpty());

    rebuildHistory();
}

void SongbookScreen::rebuildHistory()
{
    // The old rows go later: one of their buttons may be the one being pressed.
    while (QLayoutItem* item = m_historyRows->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->deleteLater();
        }
        delete item;
    }
    if (m_model.groupHistory.isEmpty()) {
        auto* none = textLabel(QStringLiteral("Nothing marked as printed yet."), uiFont(14), adminColors::textMuted,
                               m_historyCard);
        m_historyRows->addWidget(none);
        none->show();
        return;
    }
    const bool enabled = controlsEnabled();
    struct Action {
        char16_t icon;
        const char* tip;
        const char* action;
    };
    static const Action actions[] = {{icons::eye, "Preview again", "preview"},
                                     {icons::print, "Print again", "print"},
                                     {icons::download, "Download again", "download"}};
    for (const PrintHistoryEntry& entry : m_model.groupHistory) {
        auto* row = new QWidget(m_historyCard);
        row->setObjectName(QStringLiteral("historyEntry"));
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(4);
        auto* texts = new QVBoxLayout;
        texts->setSpacing(2);
        texts->addWidget(textLabel(entry.label, uiFont(15, QFont::DemiBold), adminColors::text, row));
        texts->addWidget(textLabel(QStringLiteral("%1 songs - pages %2-%3 - %4")
                                       .arg(entry.keys.size())
                                       .arg(entry.first)
                                       .arg(entry.last)
                                       .arg(entry.date.date().toString(QStringLiteral("yyyy-MM-dd"))),
                                   uiFont(13), adminColors::textMuted, row));
        line->addLayout(texts, 1);
        for (const Action& a : actions) {
            auto* b = new QToolButton(row);
            b->setText(iconText(a.icon));
            b->setToolTip(QString::fromLatin1(a.tip));
            b->setFont(iconFont(24));
            b->setAutoRaise(true);
            b->setFixedSize(48, 48);
            b->setCursor(Qt::PointingHandCursor);
            b->setStyleSheet(QStringLiteral("QToolButton { color: #2563eb; border: none; border-radius: 24px; }"
                                            "QToolButton:disabled { color: #cbd5e1; }"
                                            "QToolButton:pressed { background: #e8effe; }"));
            b->setEnabled(enabled);
            const QString action = QString::fromLatin1(a.action);
            connect(b, &QToolButton::clicked, this, [this, entry, action] {
                startTask(runHistoryAction(entry, action), QStringLiteral("songbook reprint"));
            });
            line->addWidget(b);
        }
        m_historyRows->addWidget(row);
        row->show();
    }
}

} // namespace melorun
