#pragma once

// The song-book number being typed on the customer screen. There is one
// per home screen, shared by every way of typing it (the on-screen keypad,
// the songbook card, the phone remote and a keyboard); every view of it (the
// select-song panel's number box, the number display over the video, the
// songbook card) reads this one object.

#include <QList>
#include <QObject>
#include <QString>
#include <optional>

#include "home/home_state.h"

namespace melorun {

// The number is kept to its last six characters once more digits follow.
inline constexpr int kSongBookNumberLength = 6;

// text followed by the digit in decimal; the last six characters when the
// result is longer.
QString appendDigit(const QString& text, int digit);

// The songs whose song-book number starts with the typed text, sorted by
// number in ascending text order; empty when nothing is typed.
QList<SongSummary> matchingSongs(const QList<SongSummary>& songs, const QString& typed);
// Of a list sorted as matchingSongs gives: the song whose number equals the
// typed text, else the first song, else none.
std::optional<SongSummary> bestOf(const QList<SongSummary>& matching, const QString& typed);
// bestOf(matchingSongs(songs, typed), typed): a typed 35 picks the lowest
// number beginning with 35 until a whole number is typed.
std::optional<SongSummary> bestMatch(const QList<SongSummary>& songs, const QString& typed);

class TypedNumber : public QObject {
    Q_OBJECT

public:
    explicit TypedNumber(QObject* parent = nullptr) : QObject(parent) {}

    const QString& value() const { return m_value; }
    bool isEmpty() const { return m_value.isEmpty(); }

    // Replaces the number (a songbook card row sets a whole song-book number).
    void set(const QString& value);
    // Adds a digit, keeping the last six characters.
    void addDigit(int digit) { set(appendDigit(m_value, digit)); }
    // Removes the last character, when there is one.
    void back();
    void clear() { set(QString()); }

signals:
    // Only on a real change.
    void changed(const QString& value);

private:
    QString m_value;
};

} // namespace melorun
