#pragma once

// The SoundFont that renders KAR and MIDI songs: the choice between the
// built-in sound and the local .sf2 files, import from the PC, the kiosk
// server's offer with downloads, and removal.

#include <QAbstractButton>
#include <QCoro/QCoroTask>
#include <QList>
#include <QSet>
#include <QStringList>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "admin/admin_state.h"
#include "admin/sections/asset_rows.h"

class QLabel;
class QVBoxLayout;

namespace melorun {

class AdminActionButton;
class AdminStatTile;

// One tappable choice in a card: a radio mark, the title (bold, one line,
// elided) over a grey description, and an optional remove button.
class SoundFontChoiceRow : public QAbstractButton {
    Q_OBJECT
public:
    SoundFontChoiceRow(const QString& title, const QString& description, bool marked,
                       std::function<void()> onRemove = {}, QWidget* parent = nullptr);
    bool isMarked() const { return m_marked; }
    QString title() const { return m_title; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_title;
    bool m_marked;
    QLabel* m_titleLabel;
};

class SoundFontSection : public ServerAssetSection {
    Q_OBJECT
public:
    SoundFontSection(const AdminState& state, AdminClient& client, QWidget* parent = nullptr);

    QCoro::Task<void> load();
    QCoro::Task<void> select(QString name);
    QCoro::Task<void> importFonts();
    QCoro::Task<void> remove(QString name);

    // The message of an import that added and rejected so many files, with
    // the reasons given for the rejected ones; empty when both are 0.
    static QString importMessage(qint64 added, qint64 rejected, const QStringList& reasons = {});

    const QList<QVariantMap>& fonts() const { return m_fonts; }
    QString selected() const { return m_selected; }
    bool loading() const { return m_loading; }
    const std::optional<QList<QVariantMap>>& serverFonts() const { return m_serverEntries; }

protected:
    QCoro::Task<QString> fetchImport() override;
    QCoro::Task<QList<QVariantMap>> fetchServerList() override;
    QCoro::Task<QString> fetchDownload(QVariantMap entry) override;
    QCoro::Task<void> reloadLocal() override;
    QString downloadedText(const QString& name) const override;
    void redraw() override;

private:
    bool shown() const { return isShownSection(); }

    // "Built-in (<file name>)".
    QString builtInTitle() const;

    QList<QVariantMap> m_fonts;
    QString m_selected;
    QString m_builtInName;
    bool m_loading = true;

    AdminStatTile* m_tile;
    AdminActionButton* m_import;
    AdminActionButton* m_server;
    QVBoxLayout* m_serverRows;
    QVBoxLayout* m_choices;
};

} // namespace melorun
