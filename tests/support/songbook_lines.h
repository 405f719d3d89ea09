#pragma once

// Song book rows made up for tests and benchmarks.

#include <QList>

#include "songbook/songbook_pdf.h"

namespace melorun::test {

// Japanese titles of 5 to 12 and artists of 3 to 6 characters, drawn from
// 3,072 kanji and the kana: many more different characters than a real
// library uses. The same rows every time.
QList<SongbookLine> japaneseSongbookLines(int count);

// Titles and artists of one to six words in one of fourteen scripts (Latin,
// Cyrillic, Greek, Vietnamese, Thai, Lao, Khmer, Myanmar, Arabic, Hebrew,
// Devanagari, Bengali, Tamil, Japanese, Korean), some with an emoji or a
// number, an artist in another script now and then; sorted as a library. The
// same rows every time.
QList<SongbookLine> mixedScriptSongbookLines(int count);

} // namespace melorun::test
