/*
 * Converts text in the web's legacy and Unicode encodings to UTF-8. findEncoding turns a label
 * into a row of a static table, and decodeToUtf8 uses that row's family to choose a decoder. The
 * decoders share one Stream, moving its position forward over the input while appending to its
 * output. In the table-driven multi-byte ones the lead byte is consumed first and the next byte is
 * merely looked at, so that a byte which does not fit can be decoded again on its own.
 */
#include "feedreader/text/encoding.hpp"

#include <algorithm>
#include <cstdint>
#include <iterator>

#include "feedreader/text/utf8.hpp"

namespace feedreader::text {

// An encoding of the standard: its name and its decoder.
struct Encoding {
    // The decoders of the Encoding Standard; GBK shares gb18030's.
    enum class Family : uint8_t {
        utf8,
        singleByte,
        gb18030,
        big5,
        eucJp,
        iso2022Jp,
        shiftJis,
        eucKr,
        replacement,
        utf16be,
        utf16le,
        xUserDefined,
    };

    std::string_view name;
    Family family;
    // Must be a real row for the singleByte family, since decodeToUtf8 indexes with it unchecked.
    int singleByteTable; // row of singleByteIndexes, or -1
};

namespace {

using Family = Encoding::Family;

struct LabelRow {
    std::string_view label;
    int encoding; // row of encodings
};

// One run of consecutive code points: it starts at pointer and lasts until the next row's pointer,
// so the rows must stay sorted.
struct Gb18030Range {
    uint32_t pointer;
    char32_t codePoint;
};

#include "feedreader/text/encoding_tables.inc"

using Byte = unsigned char;

bool inRange(Byte b, Byte lo, Byte hi) { return b >= lo && b <= hi; }

template <size_t N>
char32_t indexCodePoint(const char16_t (&index)[N], size_t pointer) {
    // Zero means both "past the table" and "unassigned"; callers turn either into an error, so a
    // table can never yield U+0000.
    return pointer < N ? index[pointer] : 0;
}

// The bytes being decoded, the position reached and the UTF-8 written so far. The
// decoders below follow the Encoding Standard's algorithms byte by byte. Where the
// standard prepends bytes to the stream again, they step back: the bytes it prepends are
// always the ones just read.
struct Stream {
    // Borrowed from the caller's view, which has to outlive the decoding.
    const Byte* p;
    size_t n;
    size_t i = 0;
    std::string out;
};

void emit(Stream& s, char32_t cp) { appendUtf8(s.out, cp); }
void error(Stream& s) { appendUtf8(s.out, replacementCharacter); }

// Copies the ASCII bytes from s.i on; many documents are mostly ASCII.
void copyAscii(Stream& s) {
    // On return s.i is either at the end or on a byte of 0x80 or more. Callers depend on this when
    // they subtract 0x80 or treat the next byte as a lead.
    const size_t start = s.i;
    while (s.i < s.n && s.p[s.i] < 0x80) ++s.i;
    s.out.append(reinterpret_cast<const char*>(s.p) + start, s.i - start);
}

// The UTF-8 decoder: a sequence cut short or broken gives one U+FFFD for its longest
// well-formed start ("maximal subpart"), and the byte that broke it is read again.
void decodeUtf8Stream(Stream& s) {
    const std::string_view all(reinterpret_cast<const char*>(s.p), s.n);
    while (s.i < s.n) {
        const size_t good = validUtf8Prefix(all.substr(s.i));
        s.out.append(all.substr(s.i, good));
        s.i += good;
        if (s.i == s.n) break;
        // The valid prefix has been copied, so this byte starts a malformed sequence. E2 82 41
        // gives one U+FFFD for E2 82, and the 41 is then copied as "A".
        const Byte lead = s.p[s.i++];
        error(s);
        // Limits for the second byte, narrowed for four leads: E0 and F0 exclude overlong forms,
        // ED excludes surrogates and F4 excludes values past U+10FFFF. With E0 80 the 80 is
        // outside the limits, so it is read again and gives its own U+FFFD.
        Byte lo = 0x80, hi = 0xBF;
        int needed;
        if (inRange(lead, 0xC2, 0xDF)) {
            needed = 1;
        } else if (inRange(lead, 0xE0, 0xEF)) {
            needed = 2;
            if (lead == 0xE0) lo = 0xA0;
            if (lead == 0xED) hi = 0x9F;
        } else if (inRange(lead, 0xF0, 0xF4)) {
            needed = 3;
            if (lead == 0xF0) lo = 0x90;
            if (lead == 0xF4) hi = 0x8F;
        } else {
            continue;
        }
        // The sequence is not well formed, so it stops before its last byte: pass over
        // the continuation bytes it does have.
        for (; needed > 0 && s.i < s.n && inRange(s.p[s.i], lo, hi); --needed) {
            ++s.i;
            // The narrowed limits apply to the second byte alone; later ones take the full
            // continuation range.
            lo = 0x80;
            hi = 0xBF;
        }
    }
}

void decodeSingleByte(Stream& s, const char16_t (&table)[128]) {
    while (s.i < s.n) {
        copyAscii(s);
        if (s.i == s.n) break;
        const char32_t cp = table[s.p[s.i++] - 0x80];
        cp ? emit(s, cp) : error(s);
    }
}

char32_t gb18030RangesCodePoint(uint32_t pointer) {
    // Pointers between the two blocks, or past the last one, have no character.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) return 0;
    // The supplementary planes map linearly: 189000 is U+10000 and 1237575 is U+10FFFF.
    if (pointer >= 189000) return 0x10000 + pointer - 189000;
    // A single exception to the ranges, so it has to be tested before the search.
    if (pointer == 7457) return 0xE7C7;
    // Finds the first range that starts after pointer; the one before it is the range that holds
    // pointer.
    const auto* it = std::upper_bound(std::begin(indexGb18030Ranges), std::end(indexGb18030Ranges), pointer,
                                      [](uint32_t p, const Gb18030Range& r) { return p < r.pointer; });
    const Gb18030Range& r = *std::prev(it); // the first range starts at pointer 0
    return r.codePoint + pointer - r.pointer;
}

void decodeGb18030(Stream& s) {
    while (s.i < s.n) {
        copyAscii(s);
        if (s.i == s.n) break;
        const Byte first = s.p[s.i++];
        if (first == 0x80) {
            emit(s, 0x20AC);
            continue;
        }
        if (first == 0xFF) {
            error(s);
            continue;
        }
        if (s.i == s.n) {
            error(s);
            break;
        }
        // Looked at without being consumed, so each failure below can choose how much input to
        // give back.
        const Byte second = s.p[s.i];
        if (inRange(second, 0x30, 0x39)) {
            // A four-byte sequence: lead, digit, lead, digit.
            if (s.i + 1 == s.n) {
                error(s);
                break;
            }
            const Byte third = s.p[s.i + 1];
            if (!inRange(third, 0x81, 0xFE)) {
                error(s); // second and third are read again
                continue;
            }
            if (s.i + 2 == s.n) {
                error(s);
                break;
            }
            const Byte fourth = s.p[s.i + 2];
            if (!inRange(fourth, 0x30, 0x39)) {
                error(s); // second, third and fourth are read again
                continue;
            }
            // All four bytes are consumed before the lookup, so a well-formed sequence without a
            // character costs one U+FFFD, not several.
            s.i += 3;
            // The bytes are digits of a mixed-radix number with 126 values for a lead and 10 for a
            // digit. 90 30 81 30 gives ((15 * 10 + 0) * 126 + 0) * 10 + 0 = 189000, which is
            // U+10000.
            const uint32_t pointer =
                ((uint32_t(first - 0x81) * 10 + (second - 0x30)) * 126 + (third - 0x81)) * 10 + (fourth - 0x30);
            const char32_t cp = gb18030RangesCodePoint(pointer);
            cp ? emit(s, cp) : error(s);
            continue;
        }
        // A two-byte sequence.
        const Byte offset = second < 0x7F ? 0x40 : 0x41;
        // Trail bytes skip 0x7F, hence the two offsets: 0x7E becomes 62 and 0x80 becomes 63, which
        // makes 190 consecutive places per lead.
        char32_t cp = 0;
        if (inRange(second, 0x40, 0x7E) || inRange(second, 0x80, 0xFE))
            cp = indexCodePoint(indexGb18030, size_t(first - 0x81) * 190 + (second - offset));
        if (cp) {
            ++s.i;
            emit(s, cp);
            continue;
        }
        // For example, 81 3C gives U+FFFD followed by "<", so a stray lead byte cannot swallow
        // markup.
        if (second >= 0x80) ++s.i; // an ASCII trail byte is read again
        error(s);
    }
}

void decodeBig5(Stream& s) {
    while (s.i < s.n) {
        copyAscii(s);
        if (s.i == s.n) break;
        const Byte lead = s.p[s.i++];
        if (!inRange(lead, 0x81, 0xFE)) {
            error(s);
            continue;
        }
        if (s.i == s.n) {
            error(s);
            break;
        }
        const Byte b = s.p[s.i];
        const Byte offset = b < 0x7F ? 0x40 : 0x62;
        if (inRange(b, 0x40, 0x7E) || inRange(b, 0xA1, 0xFE)) {
            // A lead has 157 places: 63 for trails 0x40 to 0x7E, then 94 for 0xA1 to 0xFE, where
            // 0xA1 - 0x62 continues at 63.
            const size_t pointer = size_t(lead - 0x81) * 157 + (b - offset);
            // Four pointers stand for a letter and a combining mark.
            switch (pointer) {
            // These yield two code points, which one table entry cannot express, so they come
            // before the lookup. Bytes 88 62 give 7 * 157 + 34 = 1133.
            case 1133: emit(s, 0x00CA), emit(s, 0x0304), ++s.i; continue;
            case 1135: emit(s, 0x00CA), emit(s, 0x030C), ++s.i; continue;
            case 1164: emit(s, 0x00EA), emit(s, 0x0304), ++s.i; continue;
            case 1166: emit(s, 0x00EA), emit(s, 0x030C), ++s.i; continue;
            default: break;
            }
            // Big5 has characters past U+FFFF, which the 16-bit tables of indexCodePoint cannot
            // hold, so the bounds check is written out here.
            if (pointer < std::size(indexBig5) && indexBig5[pointer]) {
                emit(s, indexBig5[pointer]);
                ++s.i;
                continue;
            }
        }
        if (b >= 0x80) ++s.i;
        error(s);
    }
}

void decodeEucJp(Stream& s) {
    while (s.i < s.n) {
        copyAscii(s);
        if (s.i == s.n) break;
        Byte lead = s.p[s.i++];
        if (lead != 0x8E && lead != 0x8F && !inRange(lead, 0xA1, 0xFE)) {
            error(s);
            continue;
        }
        if (s.i == s.n) {
            error(s);
            break;
        }
        Byte b = s.p[s.i];
        if (lead == 0x8E && inRange(b, 0xA1, 0xDF)) { // half-width katakana
            ++s.i;
            // Maps A1 to U+FF61 and DF to U+FF9F in one straight run.
            emit(s, 0xFF61 - 0xA1 + b);
            continue;
        }
        bool jis0212 = false;
        if (lead == 0x8F && inRange(b, 0xA1, 0xFE)) { // JIS X 0212: three bytes
            jis0212 = true;
            // The second byte takes over as lead and is consumed, leaving the third as the trail,
            // so the pointer formula below serves both character sets.
            lead = b;
            if (++s.i == s.n) {
                error(s);
                break;
            }
            b = s.p[s.i];
        }
        // Stays zero when 8E is followed by a byte outside the katakana range, because 8E is no
        // valid lead for the grid; that pair ends as an error.
        char32_t cp = 0;
        if (inRange(lead, 0xA1, 0xFE) && inRange(b, 0xA1, 0xFE)) {
            // Both sets are grids of 94 by 94 counted from A1. A4 A2 gives 3 * 94 + 1 = 283, the
            // hiragana U+3042.
            const size_t pointer = size_t(lead - 0xA1) * 94 + (b - 0xA1);
            cp = jis0212 ? indexCodePoint(indexJis0212, pointer) : indexCodePoint(indexJis0208, pointer);
        }
        if (cp) {
            ++s.i;
            emit(s, cp);
            continue;
        }
        if (b >= 0x80) ++s.i;
        error(s);
    }
}

// ISO-2022-JP switches character sets by escape sequences (RFC 1468): ESC ( B for ASCII,
// ESC ( J for JIS X 0201 Roman, ESC ( I for katakana, ESC $ @ and ESC $ B for JIS X 0208.
void decodeIso2022Jp(Stream& s) {
    enum class State { ascii, roman, katakana, leadByte, trailByte, escapeStart, escape };
    State state = State::ascii;
    // The character set chosen by the last valid escape; a broken escape returns to it.
    State outputState = State::ascii;
    Byte lead = 0;
    // True from a valid escape until the next ordinary byte or broken escape, which is how two
    // adjacent escapes are noticed.
    bool output = false;
    for (;;) {
        const bool end = s.i == s.n;
        const Byte b = end ? 0 : s.p[s.i];
        switch (state) {
        case State::ascii:
        case State::roman:
        case State::katakana:
        case State::leadByte:
            if (end) return;
            ++s.i;
            // Leaves before output is cleared; otherwise a second escape could not tell that it
            // directly follows the first.
            if (b == 0x1B) {
                state = State::escapeStart;
                continue;
            }
            output = false;
            if (state == State::ascii && b < 0x80 && b != 0x0E && b != 0x0F) {
                emit(s, b);
            } else if (state == State::roman && b < 0x80 && b != 0x0E && b != 0x0F) {
                // JIS X 0201 Roman differs from ASCII in two places: 5C is the yen sign and 7E the
                // overline.
                emit(s, b == 0x5C ? 0xA5 : b == 0x7E ? 0x203E : b);
            } else if (state == State::katakana && inRange(b, 0x21, 0x5F)) {
                emit(s, 0xFF61 - 0x21 + b);
            } else if (state == State::leadByte && inRange(b, 0x21, 0x7E)) {
                lead = b;
                state = State::trailByte;
            } else {
                error(s);
            }
            continue;
        case State::trailByte:
            // Set first so that each outcome except an escape resumes at a lead byte. At the end
            // of input the next turn of the loop then returns.
            state = State::leadByte;
            if (end) {
                error(s);
                continue;
            }
            ++s.i;
            if (b == 0x1B) {
                state = State::escapeStart;
                // The half-read character costs one U+FFFD, while the escape that interrupted it
                // is still honoured.
                error(s);
            } else if (inRange(b, 0x21, 0x7E)) {
                const char32_t cp = indexCodePoint(indexJis0208, size_t(lead - 0x21) * 94 + (b - 0x21));
                cp ? emit(s, cp) : error(s);
            } else {
                error(s);
            }
            continue;
        case State::escapeStart:
            if (!end && (b == 0x24 || b == 0x28)) {
                // Here lead holds the "$" or "(" of the escape, not half of a character.
                lead = b;
                ++s.i;
                state = State::escape;
                continue;
            }
            output = false; // b is read again in the state before the escape
            state = outputState;
            error(s);
            continue;
        case State::escape: {
            State next = State::escape;
            if (!end && lead == 0x28 && b == 0x42) next = State::ascii;
            else if (!end && lead == 0x28 && b == 0x4A) next = State::roman;
            else if (!end && lead == 0x28 && b == 0x49) next = State::katakana;
            else if (!end && lead == 0x24 && (b == 0x40 || b == 0x42)) next = State::leadByte;
            if (next != State::escape) {
                ++s.i;
                state = outputState = next;
                // Two escapes in a row with nothing between them hide an error.
                if (output) error(s);
                // Set after the test, so the first escape passes quietly: ESC ( B ESC ( J gives a
                // single U+FFFD, at the second.
                output = true;
                continue;
            }
            // In the ASCII state ESC ( X thus becomes U+FFFD followed by "(X". At the end of input
            // it steps back in the same way, to the "(".
            --s.i; // the byte after ESC, and b, are read again
            output = false;
            state = outputState;
            error(s);
            continue;
        }
        }
    }
}

void decodeShiftJis(Stream& s) {
    while (s.i < s.n) {
        copyAscii(s);
        if (s.i == s.n) break;
        const Byte lead = s.p[s.i++];
        if (lead == 0x80) {
            emit(s, 0x80);
            continue;
        }
        if (inRange(lead, 0xA1, 0xDF)) { // half-width katakana
            emit(s, 0xFF61 - 0xA1 + lead);
            continue;
        }
        if (!inRange(lead, 0x81, 0x9F) && !inRange(lead, 0xE0, 0xFC)) {
            error(s);
            continue;
        }
        if (s.i == s.n) {
            error(s);
            break;
        }
        const Byte b = s.p[s.i];
        const Byte offset = b < 0x7F ? 0x40 : 0x41;
        // Closes the gap between the two lead ranges: 9F gives 30 and E0 gives 31.
        const Byte leadOffset = lead < 0xA0 ? 0x81 : 0xC1;
        if (inRange(b, 0x40, 0x7E) || inRange(b, 0x80, 0xFC)) {
            // A lead has 188 trail places, 63 below 0x7F and 125 above it.
            const size_t pointer = size_t(lead - leadOffset) * 188 + (b - offset);
            // Computed without the table: pointer 8836 is U+E000 and 10715 is U+E757, in the
            // Private Use Area.
            if (pointer >= 8836 && pointer <= 10715) { // the user-defined area
                ++s.i;
                emit(s, char32_t(0xE000 - 8836 + pointer));
                continue;
            }
            if (const char32_t cp = indexCodePoint(indexJis0208, pointer)) {
                ++s.i;
                emit(s, cp);
                continue;
            }
        }
        if (b >= 0x80) ++s.i;
        error(s);
    }
}

void decodeEucKr(Stream& s) {
    while (s.i < s.n) {
        copyAscii(s);
        if (s.i == s.n) break;
        const Byte lead = s.p[s.i++];
        if (!inRange(lead, 0x81, 0xFE)) {
            error(s);
            continue;
        }
        if (s.i == s.n) {
            error(s);
            break;
        }
        const Byte b = s.p[s.i];
        char32_t cp = 0;
        // The whole trail range is laid out in the table, 190 places per lead, and gaps show up as
        // zero. B0 A1 gives 47 * 190 + 96 = 9026, the syllable U+AC00.
        if (inRange(b, 0x41, 0xFE)) cp = indexCodePoint(indexEucKr, size_t(lead - 0x81) * 190 + (b - 0x41));
        if (cp) {
            ++s.i;
            emit(s, cp);
            continue;
        }
        if (b >= 0x80) ++s.i;
        error(s);
    }
}

void decodeUtf16(Stream& s, bool bigEndian) {
    // A lead surrogate waiting for its partner, or zero. It is carried across turns of the loop,
    // and if still set at the end it shares one U+FFFD with an odd last byte.
    char16_t leadSurrogate = 0;
    for (; s.i + 1 < s.n; s.i += 2) {
        const char16_t unit = bigEndian ? char16_t(s.p[s.i] << 8 | s.p[s.i + 1]) : char16_t(s.p[s.i + 1] << 8 | s.p[s.i]);
        if (leadSurrogate) {
            const char16_t high = leadSurrogate;
            // Cleared before the test, so that a second lead surrogate in a row can take its place
            // after the error.
            leadSurrogate = 0;
            if (unit >= 0xDC00 && unit <= 0xDFFF) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
                emit(s, 0x10000 + (char32_t(high - 0xD800) << 10) + (unit - 0xDC00));
                continue;
            }
            error(s); // unit is read again on its own
        }
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            leadSurrogate = unit;
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            error(s);
        } else {
            emit(s, unit);
        }
    }
    // An odd byte, or a lead surrogate, at the end.
    if (leadSurrogate || s.i < s.n) error(s);
}

void decodeXUserDefined(Stream& s) {
    while (s.i < s.n) {
        copyAscii(s);
        if (s.i == s.n) break;
        // Bytes 80 to FF land on U+F780 to U+F7FF, so the original byte can be recovered from the
        // character.
        emit(s, 0xF780 + s.p[s.i++] - 0x80);
    }
}

bool isAsciiWhiteSpace(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }

} // namespace

const Encoding* findEncoding(std::string_view label) {
    while (!label.empty() && isAsciiWhiteSpace(label.front())) label.remove_prefix(1);
    while (!label.empty() && isAsciiWhiteSpace(label.back())) label.remove_suffix(1);
    // The length test also keeps the lower-casing loop inside buf.
    if (label.empty() || label.size() > longestLabel) return nullptr;
    char buf[longestLabel];
    for (size_t i = 0; i < label.size(); ++i) {
        const char c = label[i];
        buf[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
    }
    const std::string_view key(buf, label.size());
    // Binary search: labelRows must be sorted by byte value and its labels written in lower case.
    const auto* it = std::lower_bound(std::begin(labelRows), std::end(labelRows), key,
                                      [](const LabelRow& r, std::string_view k) { return r.label < k; });
    if (it == std::end(labelRows) || it->label != key) return nullptr;
    // Points into a static table, so the result needs no freeing and two results can be compared
    // by address.
    return &encodings[it->encoding];
}

// Expects a non-null encoding, so the result of findEncoding has to be checked first.
std::string_view name(const Encoding* encoding) { return encoding->name; }

// Relies on UTF-8 being the first row of encodings.
const Encoding* utf8Encoding() { return &encodings[0]; }

std::string decodeToUtf8(const Encoding* encoding, std::string_view bytes) {
    Stream s{reinterpret_cast<const Byte*>(bytes.data()), bytes.size(), 0, {}};
    // A starting estimate, not a bound: a single byte can become three in UTF-8, and the string
    // then grows.
    s.out.reserve(bytes.size() + bytes.size() / 2);
    switch (encoding->family) {
    case Family::utf8:
        // Well-formed input, the common case, is copied whole without going through the decoder.
        if (isValidUtf8(bytes)) return std::string(bytes);
        decodeUtf8Stream(s);
        break;
    case Family::singleByte: decodeSingleByte(s, singleByteIndexes[encoding->singleByteTable]); break;
    case Family::gb18030: decodeGb18030(s); break;
    case Family::big5: decodeBig5(s); break;
    case Family::eucJp: decodeEucJp(s); break;
    case Family::iso2022Jp: decodeIso2022Jp(s); break;
    case Family::shiftJis: decodeShiftJis(s); break;
    case Family::eucKr: decodeEucKr(s); break;
    case Family::replacement: return bytes.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    case Family::utf16be: decodeUtf16(s, true); break;
    case Family::utf16le: decodeUtf16(s, false); break;
    case Family::xUserDefined: decodeXUserDefined(s); break;
    }
    // A member of a local is not moved implicitly on return; without std::move the text would be
    // copied.
    return std::move(s.out);
}

} // namespace feedreader::text
