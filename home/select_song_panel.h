#pragma once

// The select-song panel: the customer types a song-book number on the
// keypad (number mode) or searches the library (search mode), then inserts.
// Under either body a status line says what is still to do and one insert
// button, worded for the coin situation, sends "insertSelected".

#include <QList>
#include <QSet>
#include <QString>
#include <QWidget>
#include <optional>

#include "home/home_state.h"
#include "home/panel_surface.h"

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace melorun {

class HomeClient;
class HomeScreenState;
class SongKeypad;
class SongSearchBody;

// How many songs a customer may and must pick for one insert, and what the
// status line and the insert button say about it.
struct SelectionRules {
    bool coinOperated = false;
    qint64 availableCredits = 0;
    qint64 requiredSongCount = 1;

    static SelectionRules of(const HomeState& state)
    {
        return {state.coinOperated, state.availableCredits, state.requiredSongCount};
    }

    // Free play or credits on hand: any one song goes in at once.
    bool creditsOnHand() const { return !coinOperated || availableCredits > 0; }
    // Songs one coin pays for; 1 while credits are on hand (0 counts as 1).
    qint64 requiredCount() const;
    // The most songs one selection may hold.
    qint64 selectionLimit() const;
    bool canInsert(qint64 selected) const;
    QString insertLabel(qint64 selected) const;
    QString statusText(qint64 selected) const;
};

class SelectSongPanel : public PanelSurface {
    Q_OBJECT

public:
    // The panel reads the kiosk state and the song list from the screen's
    // client and works on the screen's own fields: the typed number and the
    // number-mode choice. Every press goes through the screen's actions.
    // A panel is made for one orientation; turning the screen makes a new one.
    SelectSongPanel(HomeScreenState& screen, bool portrait, QWidget* parent = nullptr);

    // Number mode as shown for that state and the screen's choice: a
    // songbook-only kiosk is always in number mode, YouTube mode never.
    static bool numberModeFor(const HomeState& state, bool choice);
    bool numberMode() const;
    SelectionRules rules() const;

    // ---- selection ----
    // Number mode: the best match of the typed number (or nothing); search
    // mode: the selected songs of the current list, in list order.
    QList<SongSummary> selectedSongs() const;
    std::optional<SongSummary> numberMatch() const;
    const QSet<qint64>& selectedIds() const { return m_selectedIds; }
    // A tap on a search result. Free play keeps exactly the tapped song;
    // coin operation toggles it, adding only below the selection limit.
    void toggleSelection(const SongSummary& song);
    // The insert button: clears the selection and the typed number, then
    // sends "insertSelected" with the selected ids (in landscape the panel
    // then closes).
    void insertSelection();

    // ---- parts ----
    SongKeypad* keypad() const { return m_keypad; }
    QPushButton* insertButton() const { return m_insert; }
    QWidget* numberBody() const { return m_numberBody; }
    // The search mode: field, results and on-screen keyboard.
    SongSearchBody* searchBody() const { return m_searchBody; }
    QString statusText() const;
    // The number box and its match line.
    QString boxNumber() const;
    QString boxMatchLine() const;

signals:
    // After an insert was sent, with the ids it sent.
    void inserted(const QList<qint64>& songIds);
    void selectionChanged();

private:
    void buildNumberBody();
    void songsChanged();
    void refresh();
    void digitPressed(const QString& label);
    const QString& typed() const;

    HomeScreenState& m_screen;
    HomeClient& m_client;
    QSet<qint64> m_selectedIds;

    QToolButton* m_modeButton = nullptr;
    QStackedWidget* m_body = nullptr;
    QWidget* m_numberBody = nullptr;
    QWidget* m_numberColumn = nullptr;
    SongSearchBody* m_searchBody = nullptr;
    QLabel* m_boxNumber = nullptr;
    QLabel* m_boxMatch = nullptr;
    SongKeypad* m_keypad = nullptr;
    QLabel* m_status = nullptr;
    QPushButton* m_insert = nullptr;
};

} // namespace melorun
