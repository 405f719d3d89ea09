/*
 * Shows the coin income as two figures and a painted bar, and lets the admin reset it. The
 * constructor and each state push pass incomePulseTotal to showTotal, which updates both tiles and
 * the bar, and then call placeTiles, which also runs on every resize. resetIncome only sends the
 * command: it does not change the figures, which follow from the next state push.
 */
#include "admin/sections/income_section.h"

#include "admin/admin_client.h"
#include "admin/admin_controls.h"
#include "admin/admin_shell.h"
#include "admin/admin_theme.h"
#include "admin/data_problems_notice.h"
#include "base/detached.h"
#include "base/errors.h"
#include "home/app_fonts.h"

#include <QGridLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>

namespace melorun {

namespace {

constexpr int kBarChartHeight = 150;
// Narrower sections stack the two tiles whatever their values are.
constexpr int kStackBelowWidth = 560;

} // namespace

// ---- bar ----

IncomeBar::IncomeBar(qint64 total, QWidget* parent) : QWidget(parent), m_total(total)
{
    setObjectName(QStringLiteral("incomeBar"));
    setFixedHeight(kBarChartHeight);
    // The bar takes all the width on offer but keeps its fixed height, so only the total changes
    // how tall the filled part is.
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void IncomeBar::setTotal(qint64 total)
{
    m_total = total;
    update();
}

// Maps 0 to 1000 onto the chart height and caps anything above. In a chart of 150, a total of 500
// gives 75 and 2000 gives 150; 0 is raised to a share of 0.04, about 6 px, and then to the minimum
// of 8.
int IncomeBar::barHeight(qint64 total, int chartHeight)
{
    const double share = std::clamp(double(total) / 1000.0, 0.04, 1.0);
    // The minimum is itself limited to the chart height, since std::clamp needs a lower bound no
    // greater than the upper one. A chart 5 px high gives 5.
    return std::clamp(int(share * chartHeight), std::min(8, chartHeight), chartHeight);
}

void IncomeBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int h = height();
    // Four grid lines from the top to the bottom.
    p.setPen(QPen(adminColors::cardBorder, 1));
    // The lines divide the height in three. The offset of 0.5 centres a 1 px pen on a pixel row:
    // at a height of 150 they lie at 0.5, about 50.2 and 99.8, and 149.5.
    for (int i = 0; i < 4; ++i) {
        const double y = 0.5 + (h - 1) * i / 3.0;
        p.drawLine(QPointF(0, y), QPointF(width(), y));
    }
    const int bar = barHeight(m_total, h);
    // The gradient spans the bar and not the chart, so a low bar fades over its whole height too.
    QLinearGradient fade(0, h - bar, 0, h);
    QColor bottom = adminColors::brand;
    bottom.setAlphaF(0.35);
    fade.setColorAt(0, adminColors::brand);
    fade.setColorAt(1, bottom);
    p.setPen(Qt::NoPen);
    p.setBrush(fade);
    p.drawRoundedRect(QRectF(0, h - bar, width(), bar), 6, 6);
    // The label sits on a white chip of its own, so it reads the same on the
    // bar's fading blue as on the card.
    const QFont font = uiFont(13, QFont::DemiBold);
    const QString text = QStringLiteral("Current total");
    // A bar over 36 px has room for the 24 px chip inside, 8 px above the bottom. Otherwise the
    // chip stands 6 px above the bar: with a bar of 8 in 150 its top is at 112, its lower edge at
    // 136 and the bar starts at 142.
    const QRectF chip(8, bar > 36 ? h - 32 : h - bar - 30, QFontMetrics(font).horizontalAdvance(text) + 16, 24);
    p.setBrush(adminColors::card);
    p.drawRoundedRect(chip, 8, 8);
    p.setFont(font);
    p.setPen(adminColors::text);
    p.drawText(chip, Qt::AlignCenter, text);
}

// ---- section ----

IncomeSection::IncomeSection(const AdminState& state, AdminClient& client, QWidget* parent)
    : AdminSectionScreen(AdminSection::income, client, parent)
{
    auto* col = new QVBoxLayout(this);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(16);
    col->addWidget(new DataProblemsNotice(client, this)); // damaged data found at start, until dismissed

    m_revenue = new AdminStatTile(QStringLiteral("Sales Revenue"), QString(), QString(), adminIcons::savings,
                                  adminColors::brand, this);
    m_revenue->setObjectName(QStringLiteral("salesRevenue"));
    m_sales = new AdminStatTile(QStringLiteral("Total Sales"), QString(), QString(), adminIcons::barChart,
                                adminColors::success, this);
    m_sales->setObjectName(QStringLiteral("totalSales"));
    // Left empty here; placeTiles puts the tiles in once their values are set.
    m_tiles = new QGridLayout;
    m_tiles->setSpacing(16);
    col->addLayout(m_tiles);

    auto* overview = new AdminCard(nullptr, 20, this);
    overview->contentLayout()->addWidget(
        adminLabel(QStringLiteral("Sales Overview"), uiFont(17, QFont::Bold), adminColors::text, overview));
    m_bar = new IncomeBar(0, overview);
    overview->contentLayout()->addWidget(m_bar);
    col->addWidget(overview);

    auto* empty = new AdminCard(nullptr, 20, this);
    auto* row = new QHBoxLayout;
    row->setSpacing(14);
    row->addWidget(new AdminIconBadge(adminIcons::receipt, adminColors::textMuted, 44, empty));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(adminLabel(QStringLiteral("No transactions yet"), uiFont(16, QFont::DemiBold), adminColors::text,
                               empty));
    texts->addWidget(
        adminLabel(QStringLiteral("Coin sales will appear here"), uiFont(13), adminColors::textMuted, empty));
    row->addLayout(texts, 1);
    empty->contentLayout()->addLayout(row);
    col->addWidget(empty);

    QPointer<IncomeSection> self(this);
    auto* reset = new AdminActionButton(
        QStringLiteral("Reset Income Sales"),
        [self] {
            if (self)
                detached(self->resetIncome(), QStringLiteral("resetIncome"));
        },
        std::nullopt, false, this);
    reset->setObjectName(QStringLiteral("resetIncome"));
    col->addWidget(reset);

    // The values come first because placeTiles measures the tiles with them.
    showTotal(state.incomePulseTotal);
    placeTiles();
}

void IncomeSection::stateUpdated(const AdminState& state)
{
    showTotal(state.incomePulseTotal);
    // A longer number can make the tiles too wide to stand side by side without any resize, so the
    // placement is checked again.
    placeTiles();
}

// One total feeds all three displays. 250 shows as "PHP 250", as 250 sales and as a bar of
// int(0.25 * 150) = 37 px.
void IncomeSection::showTotal(qint64 total)
{
    m_total = total;
    m_revenue->setValue(QStringLiteral("PHP %1").arg(total));
    m_sales->setValue(QString::number(total));
    m_bar->setTotal(total);
}

QCoro::Task<void> IncomeSection::resetIncome()
{
    // The section may be destroyed during the wait, so messages go through this pointer.
    QPointer<IncomeSection> self(this);
    try {
        // The answer is not needed: the push that follows redraws the figures.
        co_await client().resetIncome();
    } catch (const CommandError& e) {
        // A reset that could not be stored must not pass for done.
        if (e.code == QStringLiteral("SAVE_FAILED") && self && self->isShownSection())
            showAdminMessage(self, e.message);
        // Ends here after any CommandError, so the success message below cannot follow. Codes
        // other than SAVE_FAILED stay silent.
        co_return;
    } catch (...) {
        co_return; // a failed reset shows nothing and leaves the figures
    }
    if (self && self->isShownSection())
        showAdminMessage(self, QStringLiteral("Income reset."));
}

void IncomeSection::resizeEvent(QResizeEvent* event)
{
    AdminSectionScreen::resizeEvent(event);
    placeTiles();
}

void IncomeSection::placeTiles()
{
    // Decided on the width the page gives the section (the tiles take what
    // they are given): below 560 px, or when the two values would not fit
    // side by side at full size, they stand one above the other.
    const int sideBySide = m_revenue->naturalWidth() + m_sales->naturalWidth() + m_tiles->spacing();
    const bool stacked = width() < std::max(kStackBelowWidth, sideBySide);
    // The count tells the first call apart: the grid is still empty then, and m_stacked may
    // already equal the result. Later calls with an unchanged arrangement leave the layout alone.
    if (stacked == m_stacked && m_tiles->count() == 2)
        return;
    m_stacked = stacked;
    // Taking a widget out of a layout does not delete it, so both tiles can be added again at
    // their new places.
    m_tiles->removeWidget(m_revenue);
    m_tiles->removeWidget(m_sales);
    m_tiles->addWidget(m_revenue, 0, 0);
    m_tiles->addWidget(m_sales, stacked ? 1 : 0, stacked ? 0 : 1);
    m_tiles->setColumnStretch(0, 1);
    // When stacked, column 1 is empty and must not claim a share of the width.
    m_tiles->setColumnStretch(1, stacked ? 0 : 1);
}

} // namespace melorun
