#include "admin/admin_shell.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_section_page.h"
#include "admin/admin_theme.h"
#include "base/clock.h"
#include "base/detached.h"
#include "home/animations.h"
#include "home/app_fonts.h"

#include <QCoreApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

namespace {

constexpr int kHeaderHeight = 68;
constexpr int kNavWidth = 240;
constexpr int kColumnMaxWidth = 760;
constexpr int kCardMaxWidth = 380;
constexpr int kMessageGap = 12;  // around the message bar

// The text laid out in at most maxLines lines of the width, the last one cut with an ellipsis.
QString elideLines(const QString& text, const QFont& font, int width, int maxLines)
{
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        if (lines.size() == maxLines - 1) {
            lines.append(QFontMetrics(font).elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
            break;
        }
        lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                            a.blueF() + (b.blueF() - a.blueF()) * t, a.alphaF() + (b.alphaF() - a.alphaF()) * t);
}

// White header with a line under it.
class HeaderBar : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), adminColors::card);
        p.fillRect(QRect(0, height() - 1, width(), 1), adminColors::cardBorder);
    }
};

// Dims what lies behind it and takes its taps.
class Scrim : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onTap;

protected:
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), adminColors::scrim); }
    void mousePressEvent(QMouseEvent* e) override
    {
        e->accept();
        if (onTap)
            onTap();
    }
    void mouseReleaseEvent(QMouseEvent* e) override { e->accept(); }
};

} // namespace

void showAdminMessage(QWidget* context, const QString& text)
{
    if (AdminShell* shell = AdminShell::of(context))
        shell->showMessage(text);
}

// ---- navigation ----

AdminNavTile::AdminNavTile(AdminSection section, bool selected, QWidget* parent)
    : QAbstractButton(parent), m_section(section), m_selected(selected), m_level(selected ? 1 : 0)
{
    setObjectName(QStringLiteral("nav_") + QLatin1String(sectionInfo(section).name));
    setText(sectionInfo(section).title);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_tween = new Tween(m_level, easeOut(), [this](double v) { m_level = v; update(); }, this);
}

void AdminNavTile::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    m_tween->animateTo(selected ? 1 : 0, animationMs(200));
}

void AdminNavTile::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_level > 0) {
        QColor fill = adminColors::brand;
        fill.setAlphaF(m_level);
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawRoundedRect(QRectF(rect()).adjusted(0, 2, 0, -2), 10, 10);
    }
    const QColor fg = mix(adminColors::navText, Qt::white, m_level);
    paintIcon(p, QRectF(12, 0, 26, height()), sectionInfo(m_section).icon, fg, 22);
    const QFont font = uiFont(15, m_selected ? QFont::Bold : QFont::DemiBold);
    p.setFont(font);
    p.setPen(fg);
    const QRect textRect(50, 0, width() - 60, height());
    p.drawText(textRect, Qt::AlignVCenter | Qt::AlignLeft,
               QFontMetrics(font).elidedText(text(), Qt::ElideRight, textRect.width()));
}

AdminSideNav::AdminSideNav(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("adminSideNav"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setContentsMargins(20, 12, 16, 8);
    head->setSpacing(10);
    auto* glyph = adminLabel(iconText(adminIcons::adminPanel), iconFont(26), QColor(0xFF93C5FDu), this);
    head->addWidget(glyph);
    head->addWidget(adminLabel(QStringLiteral("Kiosk Admin"), uiFont(18, QFont::Bold), Qt::white, this), 1);
    col->addLayout(head);

    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"
                                         "QScrollBar:vertical { width: 10px; background: #1e293b; border-radius: 5px; }"
                                         "QScrollBar::handle:vertical { background: #94a3b8; border-radius: 5px;"
                                         " min-height: 40px; }"
                                         "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"));
    QScroller::grabGesture(scroll->viewport(), QScroller::TouchGesture);
    // The entries are sized when the list's view gets its size, which is
    // when it is current: the panel's own resize comes before its layout has
    // passed the new height on, and not at all while the panel is hidden.
    scroll->viewport()->installEventFilter(this);
    auto* list = new QWidget;
    m_tiles = new QVBoxLayout(list);
    m_tiles->setContentsMargins(10, 4, 10, 8);
    m_tiles->setSpacing(2);
    m_tiles->addStretch(1);
    scroll->setWidget(list);
    col->addWidget(scroll, 1);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setAutoFillBackground(true);
    QPalette dp = divider->palette();
    dp.setColor(QPalette::Window, QColor(0xFF1E293Bu));
    divider->setPalette(dp);
    col->addWidget(divider);

    auto* back = new QPushButton(iconText(adminIcons::home), this);
    back->setObjectName(QStringLiteral("navBackToHome"));
    back->setCursor(Qt::PointingHandCursor);
    back->setFixedHeight(52);
    back->setFont(iconFont(22));
    back->setStyleSheet(QStringLiteral("QPushButton { color: #cbd5e1; background: transparent; border: none;"
                                       " text-align: left; padding-left: 22px; }"
                                       "QPushButton:pressed { background: #1e293b; }"));
    auto* backRow = new QHBoxLayout(back);
    backRow->setContentsMargins(60, 0, 12, 0);
    auto* backText = adminLabel(QStringLiteral("Back to Home"), uiFont(15, QFont::DemiBold), adminColors::navText, back);
    backText->setStyleSheet(QStringLiteral("color: #cbd5e1; background: transparent;"));
    backText->setAttribute(Qt::WA_TransparentForMouseEvents);
    backRow->addWidget(backText);
    col->addWidget(back);
    connect(back, &QPushButton::clicked, this, &AdminSideNav::backChosen);
}

void AdminSideNav::setSections(const QList<AdminSection>& sections, AdminSection selected)
{
    if (sections != this->sections()) {
        qDeleteAll(m_entries);
        m_entries.clear();
        for (AdminSection s : sections) {
            auto* tile = new AdminNavTile(s, s == selected);
            connect(tile, &QAbstractButton::clicked, this, [this, s] { emit sectionChosen(s); });
            m_tiles->insertWidget(m_tiles->count() - 1, tile);
            m_entries.append(tile);
        }
        fitEntries();
    }
    m_selected = selected;
    for (AdminNavTile* tile : m_entries)
        tile->setSelected(tile->section() == selected);
    showSelected();
}

void AdminSideNav::showSelected()
{
    if (AdminNavTile* selected = tile(m_selected))
        m_scroll->ensureWidgetVisible(selected, 0, 8);
}

QList<AdminSection> AdminSideNav::sections() const
{
    QList<AdminSection> out;
    for (AdminNavTile* tile : m_entries)
        out.append(tile->section());
    return out;
}

AdminNavTile* AdminSideNav::tile(AdminSection section) const
{
    for (AdminNavTile* tile : m_entries)
        if (tile->section() == section)
            return tile;
    return nullptr;
}

void AdminSideNav::paintEvent(QPaintEvent*) { QPainter(this).fillRect(rect(), adminColors::nav); }

bool AdminSideNav::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_scroll->viewport() && event->type() == QEvent::Resize)
        fitEntries();
    return QWidget::eventFilter(watched, event);
}

void AdminSideNav::fitEntries()
{
    if (m_entries.isEmpty())
        return;
    const QMargins m = m_tiles->contentsMargins();
    const int n = int(m_entries.size());
    const int available = m_scroll->viewport()->height() - m.top() - m.bottom();
    // Entries touch each other before they get smaller than the minimum.
    const int spacing = available - 2 * (n - 1) >= n * kEntryMinHeight ? 2 : 0;
    m_tiles->setSpacing(spacing);
    const int h = std::clamp((available - spacing * (n - 1)) / n, kEntryMinHeight, kEntryMaxHeight);
    for (AdminNavTile* tile : m_entries)
        tile->setFixedHeight(h);
    // The list and its scroll range follow now, not an event later, so the
    // chosen entry is brought into view at the entries' new height.
    m_tiles->activate();
    QEvent relayout(QEvent::LayoutRequest);
    QCoreApplication::sendEvent(m_scroll, &relayout);
    showSelected();
}

// ---- progress card ----

DownloadProgressCard::DownloadProgressCard(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("downloadProgressCard"));
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(24, 22, 16, 10);
    col->setSpacing(10);
    m_title = adminLabel(QString(), uiFont(19, QFont::Bold), adminColors::text, this);
    m_title->setObjectName(QStringLiteral("progressTitle"));
    col->addWidget(m_title);
    m_current = adminLabel(QString(), uiFont(14), adminColors::textMuted, this);
    m_current->setObjectName(QStringLiteral("progressCurrentTitle"));
    col->addWidget(m_current);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, 1000);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(8);
    m_bar->setStyleSheet(QStringLiteral("QProgressBar { background: #e2e8f0; border: none; border-radius: 4px; }"
                                        "QProgressBar::chunk { background: #2563eb; border-radius: 4px; }"));
    col->addWidget(m_bar);
    m_count = adminLabel(QString(), uiFont(14, QFont::DemiBold), adminColors::text, this);
    m_count->setObjectName(QStringLiteral("progressCount"));
    col->addWidget(m_count);
    m_counters = adminLabel(QString(), uiFont(13), adminColors::textMuted, this);
    m_counters->setObjectName(QStringLiteral("progressCounters"));
    col->addWidget(m_counters);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    auto* stop = new QPushButton(QStringLiteral("Stop"), this);
    stop->setObjectName(QStringLiteral("progressStop"));
    stop->setFont(uiFont(15, QFont::Bold));
    stop->setMinimumSize(88, 44);
    stop->setCursor(Qt::PointingHandCursor);
    stop->setStyleSheet(QStringLiteral("QPushButton { color: #2563eb; background: transparent; border: none; }"
                                       "QPushButton:pressed { background: #e8effe; border-radius: 8px; }"));
    row->addWidget(stop);
    col->addLayout(row);
    connect(stop, &QPushButton::clicked, this, &DownloadProgressCard::stopPressed);
}

double DownloadProgressCard::fractionOf(const DownloadProgress& progress)
{
    if (progress.total <= 0)
        return 0;
    return std::clamp(double(progress.current) / double(progress.total), 0.0, 1.0);
}

QString DownloadProgressCard::countersText(const DownloadProgress& progress)
{
    QString text = QStringLiteral("Downloaded %1 \u2022 Skipped %2").arg(progress.downloaded).arg(progress.skipped);
    if (progress.failed >= 1)
        text += QStringLiteral(" \u2022 Failed %1").arg(progress.failed);
    return text;
}

void DownloadProgressCard::setProgress(const DownloadProgress& progress)
{
    m_title->setText(progress.title);
    const int room = kCardMaxWidth - 40;
    m_current->setText(elideLines(progress.currentTitle, m_current->font(), room, 2));
    m_current->setVisible(!progress.currentTitle.isEmpty());
    m_fraction = fractionOf(progress);
    m_bar->setValue(int(m_fraction * 1000));
    m_count->setText(QStringLiteral("%1 of %2").arg(progress.current).arg(progress.total));
    m_counters->setText(countersText(progress));
}

void DownloadProgressCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(adminColors::card);
    p.drawRoundedRect(QRectF(rect()), 20, 20);
}

// ---- message bar ----

AdminMessageBar::AdminMessageBar(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("adminMessageBar"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(20, 14, 20, 14);
    m_label = adminLabel(QString(), uiFont(15, QFont::DemiBold), Qt::white, this);
    m_label->setObjectName(QStringLiteral("adminMessageText"));
    m_label->setWordWrap(true);
    row->addWidget(m_label);
    m_timer = currentClock().createTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &ClockTimer::timeout, this, [this] {
        hide();
        emit shownChanged();
    });
    hide();
}

void AdminMessageBar::showText(const QString& text)
{
    m_timer->stop();
    m_label->setText(text);
    show();
    m_timer->start(kAdminMessageMs);
    emit shownChanged();
}

QString AdminMessageBar::text() const { return isVisible() ? m_label->text() : QString(); }

int AdminMessageBar::oneLineHeight() const
{
    const QMargins m = layout()->contentsMargins();
    return m.top() + m.bottom() + m_label->fontMetrics().height();
}

void AdminMessageBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(adminColors::messageBar);
    p.drawRoundedRect(QRectF(rect()), 12, 12);
}

// ---- shell ----

AdminShell::AdminShell(AdminClient& client, AdminSection initial, QWidget* parent)
    : QWidget(parent), m_client(client), m_section(initial)
{
    setObjectName(QStringLiteral("adminShell"));
    applyAdminTheme(this);
    setAutoFillBackground(true);

    // Page area: a centred column, scrolling vertically.
    m_scroll = new QScrollArea(this);
    m_scroll->setObjectName(QStringLiteral("adminPageArea"));
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    QScroller::grabGesture(m_scroll->viewport(), QScroller::TouchGesture);
    m_scroll->setStyleSheet(QStringLiteral("QScrollArea, QWidget#adminPageHolder { background: #f3f6fb; border: none; }"
                                           "QScrollBar:vertical { width: 8px; background: transparent; }"
                                           "QScrollBar::handle:vertical { background: #cbd5e1; border-radius: 4px;"
                                           " min-height: 40px; }"
                                           "QScrollBar::add-line, QScrollBar::sub-line { height: 0; }"
                                           "QScrollBar::add-page, QScrollBar::sub-page { background: none; }"));
    auto* holder = new QWidget;
    holder->setObjectName(QStringLiteral("adminPageHolder"));
    holder->setAttribute(Qt::WA_StyledBackground);
    auto* centre = new QHBoxLayout(holder);
    centre->setContentsMargins(0, 0, 0, 0);
    m_column = new QWidget(holder);
    m_column->setObjectName(QStringLiteral("adminPageColumn"));
    m_column->setMaximumWidth(kColumnMaxWidth);
    m_columnLayout = new QVBoxLayout(m_column);
    m_columnLayout->setContentsMargins(24, 24, 24, 32);
    m_columnLayout->addStretch(1);
    centre->addWidget(m_column, 1, Qt::AlignTop);
    m_scroll->setWidget(holder);
    m_scroll->viewport()->setAutoFillBackground(false);

    // Header.
    m_header = new HeaderBar(this);
    m_header->setObjectName(QStringLiteral("adminHeader"));
    m_header->installEventFilter(this);
    auto* head = new QHBoxLayout(m_header);
    head->setContentsMargins(12, 0, 20, 1);
    head->setSpacing(14);
    m_leading = new QToolButton(m_header);
    m_leading->setObjectName(QStringLiteral("headerLeading"));
    m_leading->setFixedSize(48, 48);
    m_leading->setFont(iconFont(26));
    m_leading->setAutoRaise(true);
    m_leading->setCursor(Qt::PointingHandCursor);
    m_leading->setStyleSheet(QStringLiteral("QToolButton { color: #0f172a; border: none; border-radius: 24px; }"
                                            "QToolButton:pressed { background: #e2e8f0; }"));
    connect(m_leading, &QToolButton::clicked, this, [this] {
        if (isWide())
            goBack();
        else
            openDrawer();
    });
    head->addWidget(m_leading);
    m_headerIconHolder = new QWidget(m_header);
    m_headerIconHolder->setFixedSize(42, 42);
    head->addWidget(m_headerIconHolder);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(0);
    m_headerTitle = adminLabel(QString(), uiFont(19, QFont::Bold), adminColors::text, m_header);
    m_headerTitle->setObjectName(QStringLiteral("headerTitle"));
    m_headerSubtitle = adminLabel(QString(), uiFont(13), adminColors::textMuted, m_header);
    m_headerSubtitle->setObjectName(QStringLiteral("headerSubtitle"));
    titles->addStretch(1);
    titles->addWidget(m_headerTitle);
    titles->addWidget(m_headerSubtitle);
    titles->addStretch(1);
    head->addLayout(titles, 1);

    // Navigation, and the drawer's scrim for the narrow layout.
    m_drawerScrim = new Scrim(this);
    static_cast<Scrim*>(m_drawerScrim)->onTap = [this] { closeDrawer(); };
    m_drawerScrim->hide();
    m_nav = new AdminSideNav(this);
    connect(m_nav, &AdminSideNav::sectionChosen, this, &AdminShell::selectSection);
    connect(m_nav, &AdminSideNav::backChosen, this, &AdminShell::goBack);

    // Progress over the body below the header.
    auto* overlay = new Scrim(this);
    m_progressOverlay = overlay;
    m_progressOverlay->setObjectName(QStringLiteral("progressOverlay"));
    m_progressCard = new DownloadProgressCard(m_progressOverlay);
    connect(m_progressCard, &DownloadProgressCard::stopPressed, this,
            [this] { detached(m_client.cancelDownload(), QStringLiteral("cancelDownload")); });
    m_progressOverlay->hide();

    m_message = new AdminMessageBar(this);
    connect(m_message, &AdminMessageBar::shownChanged, this, &AdminShell::layoutChildren);
    // A wheel over a slider or spin box scrolls the page instead of changing a setting.
    installWheelGuard(this);

    connect(&m_client, &AdminClient::stateChanged, this, &AdminShell::onStateChanged);
    connect(&m_client, &AdminClient::progressChanged, this, &AdminShell::onProgressChanged);

    showSection(m_section);
    updateNav();
    onProgressChanged();
    layoutChildren();
}

AdminShell::~AdminShell() = default;

AdminShell* AdminShell::of(QWidget* widget)
{
    for (QWidget* w = widget; w; w = w->parentWidget())
        if (auto* shell = qobject_cast<AdminShell*>(w))
            return shell;
    return nullptr;
}

DownloadProgressCard* AdminShell::progressCard() const
{
    return m_progressOverlay->isVisibleTo(const_cast<AdminShell*>(this)) ? m_progressCard : nullptr;
}

void AdminShell::selectSection(AdminSection section)
{
    if (m_drawerOpen) {
        closeDrawer();
        // After the next frame, while the shell is still there.
        QTimer::singleShot(0, this, [this, section] {
            if (isVisible())
                showSection(section);
        });
        return;
    }
    showSection(section);
}

void AdminShell::showSection(AdminSection section)
{
    m_section = section;
    if (m_page) {
        m_columnLayout->removeWidget(m_page);
        m_page->hide();
        m_page->deleteLater();
        m_page = nullptr;
    }
    m_page = makeAdminSectionPage(section, m_client.state(), m_client, m_column);
    m_columnLayout->insertWidget(0, m_page);
    m_page->show();
    m_scroll->verticalScrollBar()->setValue(0);
    updateHeader();
    updateNav();
    emit sectionChanged(section);
}

void AdminShell::openDrawer()
{
    if (isWide() || m_drawerOpen)
        return;
    m_drawerOpen = true;
    layoutChildren();
}

void AdminShell::closeDrawer()
{
    if (!m_drawerOpen)
        return;
    m_drawerOpen = false;
    layoutChildren();
}

void AdminShell::showMessage(const QString& text) { m_message->showText(text); }

void AdminShell::onStateChanged()
{
    updateNav();
    if (m_page)
        m_page->stateUpdated(m_client.state());
}

void AdminShell::onProgressChanged()
{
    const auto& progress = m_client.progress();
    if (progress)
        m_progressCard->setProgress(*progress);
    m_progressOverlay->setVisible(progress.has_value());
    layoutChildren();
}

void AdminShell::updateHeader()
{
    const AdminSectionInfo& info = sectionInfo(m_section);
    delete m_headerIcon;
    m_headerIcon = new AdminIconBadge(info.icon, adminColors::brand, 42, m_headerIconHolder);
    m_headerIcon->show();
    m_headerTitle->setToolTip(info.title);
    m_headerSubtitle->setToolTip(info.subtitle);
    const int room = std::max(40, m_header->width() - 160);
    m_headerTitle->setText(m_headerTitle->fontMetrics().elidedText(info.title, Qt::ElideRight, room));
    m_headerSubtitle->setText(m_headerSubtitle->fontMetrics().elidedText(info.subtitle, Qt::ElideRight, room));
}

void AdminShell::updateNav() { m_nav->setSections(visibleSections(m_client.state().isWindows()), m_section); }

void AdminShell::goBack() { detached(m_client.closeAdmin(), QStringLiteral("closeAdmin")); }

void AdminShell::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (isWide())
        m_drawerOpen = false;
    layoutChildren();
    updateHeader();
}

int AdminShell::messageRoom() const
{
    return m_message->oneLineHeight() + 2 * kMessageGap;
}

void AdminShell::layoutChildren()
{
    const bool wide = isWide();
    const QRect body(0, kHeaderHeight, width(), std::max(0, height() - kHeaderHeight));
    m_header->setGeometry(0, 0, width(), kHeaderHeight);
    m_leading->setText(iconText(wide ? adminIcons::home : adminIcons::menu));
    m_leading->setToolTip(wide ? QStringLiteral("Back to Home") : QStringLiteral("Open navigation menu"));
    const QRect pageRect = wide ? QRect(kNavWidth, body.top(), width() - kNavWidth, body.height()) : body;
    // The message bar stands under the content column.
    const QMargins columnMargins = m_columnLayout->contentsMargins();
    const QScrollBar* pageBar = m_scroll->verticalScrollBar();
    const int viewWidth = pageRect.width() - (pageBar->isVisible() ? pageBar->width() : 0);
    const int columnWidth = std::min(kColumnMaxWidth, viewWidth);
    const int columnLeft = pageRect.left() + (viewWidth - columnWidth) / 2;
    const int barWidth = std::max(0, columnWidth - columnMargins.left() - columnMargins.right());
    const int barHeight = m_message->heightForWidth(barWidth) > 0 ? m_message->heightForWidth(barWidth)
                                                                  : m_message->sizeHint().height();
    // The page always ends above the room of a one-line bar, whether a
    // message shows or not: its coming and going never moves what the
    // operator is about to tap. A longer message grows upward over the page.
    const int pageHeight = std::max(0, pageRect.height() - messageRoom());
    m_scroll->setGeometry(pageRect.left(), pageRect.top(), pageRect.width(), pageHeight);
    m_message->setGeometry(columnLeft + columnMargins.left(), pageRect.bottom() + 1 - kMessageGap - barHeight,
                           barWidth, barHeight);
    if (wide) {
        m_drawerScrim->hide();
        m_nav->setGeometry(0, body.top(), kNavWidth, body.height());
        m_nav->show();
    } else {
        m_drawerScrim->setGeometry(rect());
        m_drawerScrim->setVisible(m_drawerOpen);
        m_nav->setGeometry(0, 0, std::min(kNavWidth + 40, width() - 56), height());
        m_nav->setVisible(m_drawerOpen);
    }
    m_progressOverlay->setGeometry(body);
    const int cardWidth = std::min(kCardMaxWidth, body.width() - 32);
    const int cardHeight = m_progressCard->sizeHint().height();
    m_progressCard->setGeometry((body.width() - cardWidth) / 2, std::max(16, (body.height() - cardHeight) / 2),
                                cardWidth, cardHeight);
    // Stacking from the back: page, side navigation, progress, message, and
    // the open drawer above all, so that the bar never covers its entries.
    m_progressOverlay->raise();
    m_message->raise();
    if (!wide) {
        m_drawerScrim->raise();
        m_nav->raise();
    }
}

bool AdminShell::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_header && event->type() == QEvent::Paint)
        requestReady();
    return QWidget::eventFilter(watched, event);
}

void AdminShell::requestReady()
{
    if (m_readyRequested)
        return;
    m_readyRequested = true;
    // Once per shell, after its first frame.
    QTimer::singleShot(0, this, [this] {
        m_readySent = true;
        detached(m_client.ready(), QStringLiteral("ready"));
    });
}

// ---- app ----

AdminApp::AdminApp(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("adminApp"));
    setWindowTitle(QStringLiteral("Melorun Admin"));
    setLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    applyAdminTheme(this);
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    m_shell = new AdminShell(AdminClient::instance(), AdminSection::income, this);
    col->addWidget(m_shell);
}

} // namespace melorun
