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

class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace melorun {

class HomeClient;
class SongKeypad;
class SongSearchBody;
class TypedNumber;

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

class SelectSongPanel : public QWidget {
    Q_OBJECT

public:
    // The panel reads the kiosk state and the song list from the client and
    // sends its commands through it; the typed number is the home screen's.
    SelectSongPanel(HomeClient& client, TypedNumber& typed, QWidget* parent = nullptr);

    // ---- inputs from the home screen ----
    // The number-mode choice the home screen keeps; a songbook-only kiosk is
    // always in number mode, YouTube mode never.
    void setNumberModeSetting(bool on);
    bool numberModeSetting() const { return m_numberModeSetting; }
    void setPortrait(bool portrait);
    bool portrait() const { return m_portrait; }

    // Number mode as shown for that state and setting.
    static bool numberModeFor(const HomeState& state, bool setting);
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
    // The insert button: sends "insertSelected" with the selected ids and
    // clears the selection and the typed number.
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
    // The dial-pad button asks for number mode on or off.
    void numberModeRequested(bool on);
    void closeRequested();
    // After an insert was sent, with the ids it sent.
    void inserted(const QList<qint64>& songIds);
    void selectionChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void buildNumberBody();
    void songsChanged();
    void refresh();
    void digitPressed(const QString& label);

    HomeClient& m_client;
    TypedNumber& m_typed;
    bool m_numberModeSetting = false;
    bool m_portrait = false;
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
