#pragma once

// The coin income counted since the last reset, and its reset.

#include <QCoro/QCoroTask>
#include <QWidget>

#include "admin/admin_section_page.h"

class QGridLayout;

namespace melorun {

class AdminActionButton;
class AdminStatTile;

// The income as a bar: total ÷ 1000 of the height, at least 0.04 and 8 px.
class IncomeBar : public QWidget {
    Q_OBJECT
public:
    explicit IncomeBar(qint64 total = 0, QWidget* parent = nullptr);
    void setTotal(qint64 total);
    qint64 total() const { return m_total; }
    // The bar's height within a chart of the given height.
    static int barHeight(qint64 total, int chartHeight);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qint64 m_total;
};

class IncomeSection : public AdminSectionScreen {
    Q_OBJECT
public:
    IncomeSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);

    void stateUpdated(const AdminState& state) override;
    // "Reset Income Sales": resets at once, then "Income reset." while still shown.
    QCoro::Task<void> resetIncome();

    qint64 total() const { return m_total; }
    // Whether the two tiles stand one above the other.
    bool tilesStacked() const { return m_stacked; }
    IncomeBar* bar() const { return m_bar; }

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showTotal(qint64 total);
    void placeTiles();

    qint64 m_total = 0;
    bool m_stacked = false;
    QGridLayout* m_tiles;
    AdminStatTile* m_revenue;
    AdminStatTile* m_sales;
    IncomeBar* m_bar;
};

} // namespace melorun
