#include "songbook/songbook_shaper.h"

#include "songbook/songbook_faces.h"
#include "songbook/songbook_fonts.h"

#include <QTextBoundaryFinder>
#include <algorithm>
#include <unicode/ubidi.h>
#include <unordered_map>

namespace melorun {

namespace {

bool isWinAnsiOnly(const std::u32string& text)
{
    return std::all_of(text.cbegin(), text.cend(), [](char32_t cp) { return winAnsiCode(cp) != 0; });
}

bool isRightToLeft(char32_t cp)
{
    switch (QChar::direction(cp)) {
    case QChar::DirR:
    case QChar::DirAL:
    case QChar::DirRLE:
    case QChar::DirRLO:
    case QChar::DirRLI:
        return true;
    default:
        return false;
    }
}

bool isUnresolvedScript(hb_script_t script)
{
    return script == HB_SCRIPT_COMMON || script == HB_SCRIPT_INHERITED || script == HB_SCRIPT_UNKNOWN;
}

// The language a script is shaped in. A fixed choice per script, so the book
// prints the same whatever language the kiosk's system runs in.
hb_language_t languageFor(hb_script_t script)
{
    const char* tag = "und";
    switch (script) {
    case HB_SCRIPT_ARABIC: tag = "ar"; break;
    case HB_SCRIPT_HEBREW: tag = "he"; break;
    case HB_SCRIPT_THAI: tag = "th"; break;
    case HB_SCRIPT_LAO: tag = "lo"; break;
    case HB_SCRIPT_KHMER: tag = "km"; break;
    case HB_SCRIPT_MYANMAR: tag = "my"; break;
    case HB_SCRIPT_DEVANAGARI: tag = "hi"; break;
    case HB_SCRIPT_BENGALI: tag = "bn"; break;
    case HB_SCRIPT_GURMUKHI: tag = "pa"; break;
    case HB_SCRIPT_GUJARATI: tag = "gu"; break;
    case HB_SCRIPT_ORIYA: tag = "or"; break;
    case HB_SCRIPT_TAMIL: tag = "ta"; break;
    case HB_SCRIPT_TELUGU: tag = "te"; break;
    case HB_SCRIPT_KANNADA: tag = "kn"; break;
    case HB_SCRIPT_MALAYALAM: tag = "ml"; break;
    case HB_SCRIPT_SINHALA: tag = "si"; break;
    case HB_SCRIPT_HANGUL: tag = "ko"; break;
    case HB_SCRIPT_HIRAGANA:
    case HB_SCRIPT_KATAKANA: tag = "ja"; break;
    default: break;
    }
    return hb_language_from_string(tag, -1);
}

// The embedding level of every character, from the Unicode bidirectional
// algorithm with the paragraph's direction taken from its first strong
// character (left to right when it has none).
std::vector<UBiDiLevel> bidiLevels(const QString& text, const std::u32string& codePoints)
{
    std::vector<UBiDiLevel> levels(codePoints.size(), 0);
    if (std::none_of(codePoints.cbegin(), codePoints.cend(), isRightToLeft))
        return levels;
    UErrorCode error = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &error);
    if (!bidi || U_FAILURE(error))
        return levels;
    ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()), UBIDI_DEFAULT_LTR,
                  nullptr, &error);
    const UBiDiLevel* units = U_SUCCESS(error) ? ubidi_getLevels(bidi, &error) : nullptr;
    if (units && U_SUCCESS(error)) {
        qsizetype unit = 0;
        for (size_t i = 0; i < codePoints.size(); ++i) {
            levels[i] = units[unit];
            unit += codePoints[i] > 0xFFFF ? 2 : 1;
        }
    }
    ubidi_close(bidi);
    return levels;
}

// Where each user-perceived character (grapheme cluster) starts.
std::vector<bool> clusterStarts(const QString& text, const std::u32string& codePoints)
{
    std::vector<bool> starts(codePoints.size() + 1, false);
    std::vector<qsizetype> indexOfUnit(size_t(text.size()) + 1, 0);
    qsizetype unit = 0;
    for (size_t i = 0; i < codePoints.size(); ++i) {
        indexOfUnit[size_t(unit)] = qsizetype(i);
        unit += codePoints[i] > 0xFFFF ? 2 : 1;
    }
    indexOfUnit[size_t(text.size())] = qsizetype(codePoints.size());
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    starts[0] = true;
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        starts[size_t(indexOfUnit[size_t(at)])] = true;
    return starts;
}

// The script each character of [from, to) is shaped in: its own, or for
// marks, blanks and punctuation the script of the letters before them (after
// them at the start); Common when there are no letters.
std::vector<hb_script_t> resolvedScripts(const std::u32string& text, size_t from, size_t to)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<hb_script_t> own(to - from), resolved(to - from);
    hb_script_t last = HB_SCRIPT_INVALID;
    for (size_t i = from; i < to; ++i) {
        own[i - from] = hb_unicode_script(unicode, text[i]);
        if (!isUnresolvedScript(own[i - from]))
            last = own[i - from];
        resolved[i - from] = last;
    }
    hb_script_t next = HB_SCRIPT_COMMON;
    for (size_t i = to; i-- > from;) {
        if (resolved[i - from] == HB_SCRIPT_INVALID)
            resolved[i - from] = next;
        else if (!isUnresolvedScript(own[i - from]))
            next = own[i - from];
    }
    return resolved;
}

constexpr int kHelvetica = -1;
constexpr int kQuestionMark = -2; // no font holds it: "?" in Helvetica

} // namespace

struct SongbookShaper::FaceCache {
    std::unordered_map<std::u32string, int> faces[2]; // regular, bold
};

SongbookShaper::SongbookShaper() : m_buffer(hb_buffer_create()), m_cache(new FaceCache) {}

SongbookShaper::~SongbookShaper()
{
    hb_buffer_destroy(m_buffer);
    delete m_cache;
}

int SongbookShaper::faceFor(const char32_t* cluster, qsizetype length, bool bold)
{
    auto& faces = m_cache->faces[bold ? 1 : 0];
    std::u32string key(cluster, size_t(length));
    if (auto it = faces.find(key); it != faces.end())
        return it->second;
    const int face = songbookFaces::faceFor(cluster, length, bold);
    faces.emplace(std::move(key), face);
    return face;
}

ShapedText SongbookShaper::shape(const QString& safeText, bool bold)
{
    ShapedText out;
    out.text = safeText.toStdU32String();
    const std::u32string& t = out.text;
    if (t.empty())
        return out;
    if (isWinAnsiOnly(t)) {
        ShapedRun run;
        run.end = quint32(t.size());
        run.winAnsi.reserve(qsizetype(t.size()));
        for (char32_t cp : t)
            run.winAnsi.append(char(winAnsiCode(cp)));
        out.runs.push_back(std::move(run));
        return out;
    }

    const std::vector<UBiDiLevel> levels = bidiLevels(safeText, t);
    const std::vector<bool> starts = clusterStarts(safeText, t);

    // Runs of one level, in reading order; laid out from left to right below.
    std::vector<std::pair<size_t, size_t>> levelRuns;
    std::vector<UBiDiLevel> runLevels;
    for (size_t a = 0; a < t.size();) {
        size_t b = a + 1;
        while (b < t.size() && levels[b] == levels[a])
            ++b;
        levelRuns.emplace_back(a, b);
        runLevels.push_back(levels[a]);
        a = b;
    }
    std::vector<int32_t> visual(levelRuns.size());
    ubidi_reorderVisual(runLevels.data(), int32_t(runLevels.size()), visual.data());

    for (const int32_t index : visual) {
        const auto [a, b] = levelRuns[size_t(index)];
        const bool rtl = (levels[a] & 1) != 0;
        const std::vector<hb_script_t> scripts = resolvedScripts(t, a, b);
        std::vector<ShapedRun> runs; // this level's, in reading order
        for (size_t s = a; s < b;) {
            size_t e = s + 1;
            while (e < b && scripts[e - a] == scripts[s - a])
                ++e;
            addScriptRun(runs, t, starts, s, e, scripts[s - a], rtl, bold);
            s = e;
        }
        for (ShapedRun& run : runs)
            if (run.face >= 0)
                shapeRun(run, t);
        if (rtl) {
            std::reverse(runs.begin(), runs.end());
            for (ShapedRun& run : runs)
                std::reverse(run.winAnsi.begin(), run.winAnsi.end());
        }
        for (ShapedRun& run : runs)
            out.runs.push_back(std::move(run));
    }
    return out;
}

void SongbookShaper::addScriptRun(std::vector<ShapedRun>& runs, const std::u32string& t, const std::vector<bool>& starts,
                                  size_t from, size_t to, hb_script_t script, bool rightToLeft, bool bold)
{
    hb_unicode_funcs_t* unicode = hb_unicode_funcs_get_default();
    std::vector<std::pair<size_t, size_t>> clusters;
    for (size_t c = from; c < to;) {
        size_t d = c + 1;
        while (d < to && !starts[d])
            ++d;
        clusters.emplace_back(c, d);
        c = d;
    }
    const auto winAnsiCluster = [&](const std::pair<size_t, size_t>& c) {
        return c.second - c.first == 1 && winAnsiCode(t[c.first]) != 0;
    };
    const auto letterCluster = [&](const std::pair<size_t, size_t>& c) {
        return !isUnresolvedScript(script) && hb_unicode_script(unicode, t[c.first]) == script;
    };

    // A Latin run whose letters all have WinAnsi codes stays in Helvetica;
    // symbols and emoji in it come from the Unicode fonts. Any other run
    // takes the font of its first letter for every character that font holds.
    const bool latin = script == HB_SCRIPT_LATIN || script == HB_SCRIPT_COMMON;
    const bool helvetica = latin && std::all_of(clusters.cbegin(), clusters.cend(), [&](const auto& c) {
                               return winAnsiCluster(c) || !letterCluster(c);
                           });
    int base = kHelvetica;
    if (!helvetica) {
        const auto first = std::find_if(clusters.cbegin(), clusters.cend(), letterCluster);
        const auto& c = first != clusters.cend() ? *first : clusters.front();
        base = faceFor(t.data() + c.first, qsizetype(c.second - c.first), bold);
    }

    const auto append = [&](int face, size_t start, size_t end) {
        const int runFace = std::max(face, kHelvetica);
        if (runs.empty() || runs.back().face != runFace || runs.back().script != script || runs.back().end != start) {
            ShapedRun run;
            run.face = runFace;
            run.rightToLeft = rightToLeft;
            run.script = script;
            run.start = quint32(start);
            runs.push_back(std::move(run));
        }
        ShapedRun& run = runs.back();
        run.end = quint32(end);
        if (face == kHelvetica) {
            // Right to left, a bracket turns round as HarfBuzz turns it in
            // the runs it shapes: "(" opens to the left.
            for (size_t i = start; i < end; ++i)
                run.winAnsi.append(char(winAnsiCode(rightToLeft ? QChar::mirroredChar(t[i]) : t[i])));
        } else if (face == kQuestionMark) {
            run.winAnsi.append('?');
        }
    };

    for (const auto& c : clusters) {
        const char32_t* chars = t.data() + c.first;
        const qsizetype length = qsizetype(c.second - c.first);
        if (std::all_of(chars, chars + length, isDefaultIgnorable)) {
            // Joiners and selectors print nothing themselves.
            if (!runs.empty() && runs.back().face >= 0 && runs.back().end == c.first)
                append(runs.back().face, c.first, c.second);
            continue;
        }
        if (helvetica && winAnsiCluster(c)) {
            append(kHelvetica, c.first, c.second);
        } else if (base >= 0 && songbookFaces::face(base).covers(chars, length)) {
            append(base, c.first, c.second);
        } else if (const int face = faceFor(chars, length, bold); face >= 0) {
            append(face, c.first, c.second);
        } else {
            // No font holds the whole cluster: each character on its own.
            for (size_t i = c.first; i < c.second; ++i) {
                if (isDefaultIgnorable(t[i]))
                    continue;
                if (winAnsiCode(t[i]))
                    append(kHelvetica, i, i + 1);
                else if (const int one = faceFor(&t[i], 1, bold); one >= 0)
                    append(one, i, i + 1);
                else
                    append(kQuestionMark, i, i + 1);
            }
        }
    }
}

void SongbookShaper::shapeRun(ShapedRun& run, const std::u32string& text)
{
    const SongbookFace& face = songbookFaces::face(run.face);
    hb_buffer_clear_contents(m_buffer);
    // The whole text goes in as context, so letters join across a change of font.
    hb_buffer_add_utf32(m_buffer, reinterpret_cast<const uint32_t*>(text.data()), int(text.size()), run.start,
                        int(run.end - run.start));
    hb_buffer_set_direction(m_buffer, run.rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_script(m_buffer, isUnresolvedScript(run.script) ? HB_SCRIPT_COMMON : run.script);
    hb_buffer_set_language(m_buffer, languageFor(run.script));
    // Characters keep clusters of their own unless glyphs join or reorder
    // them, so the text maps give back as much as possible glyph by glyph.
    hb_buffer_set_cluster_level(m_buffer, HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    // Joiners and selectors leave no glyph: drawn as a blank of no width,
    // they covered the space after an emoji and readers lost that space.
    hb_buffer_set_flags(m_buffer, HB_BUFFER_FLAG_REMOVE_DEFAULT_IGNORABLES);
    hb_shape(face.font, m_buffer, nullptr, 0);
    unsigned int count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(m_buffer, &count);
    const hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(m_buffer, &count);
    run.glyphs.resize(count);
    for (unsigned int i = 0; i < count; ++i)
        run.glyphs[i] = {info[i].codepoint, pos[i].x_advance, pos[i].x_offset, pos[i].y_offset, info[i].cluster};
}

} // namespace melorun
