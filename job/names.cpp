// Names in the starter job: text from a MIDI file in UTF-8, General MIDI programs, notes, and
// sound file names that every system accepts.
#include "job.hpp"

#include "../sys/sys.hpp"

#include <array>
#include <cstdint>
#include <cstdio>

namespace job {

namespace {

// Kept as encoded bytes rather than a code point, so that lossy_utf8 can append it as a view, just
// like a piece of its input.
constexpr std::string_view replacement = "\xEF\xBF\xBD"; // U+FFFD

// The UTF-8 sequence starting at byte `i`: its code point and its length, or a length of 0
// where it is not a valid one (an overlong form, a surrogate, beyond U+10FFFF, cut short).
struct code_point {
    char32_t c = 0;
    // The default of 0 is the failure mark: `return {}` in decode yields it. Loops that advance by
    // this length must deal with 0 first, or they would stay on the same byte forever.
    std::size_t length = 0;
};

// Needs `i < s.size()`, because the first byte is read before any check. The caller's loop
// condition provides that.
code_point decode(std::string_view s, std::size_t i) {
    // Plain char may be signed, and a byte such as 0xE3 would then be negative and fail the
    // comparisons below, hence the cast.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const unsigned char b = byte(0);
    if (b < 0x80) return {b, 1};
    // The lead byte alone tells the length. Bytes 0x80 to 0xBF only continue a sequence, so they
    // get 0 here and are refused as a start.
    std::size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 0;
    // A lead byte above 0xF4 could only give code points beyond U+10FFFF. The length test has to
    // come before the loop, which reads up to `n - 1` bytes further on; the subtraction cannot
    // wrap while `i` is inside the text.
    if (n == 0 || b > 0xF4 || s.size() - i < n) return {};
    // The shift leaves just the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
    // and 4. For E3 80 80 this gives 3, and the loop then makes it 0xC0 and finally 0x3000.
    char32_t c = b & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        // Each later byte must have the form 10xxxxxx; its low six bits are appended to the code
        // point.
        if ((byte(k) & 0xC0) != 0x80) return {};
        c = c << 6 | (byte(k) & 0x3F);
    }
    // Indexed by sequence length: the smallest code point that really needs that many bytes. C0 AF
    // decodes to 0x2F, which is below 0x80 and so is refused as overlong. Entries 0 and 1 only pad
    // the index, since `n` is 2 to 4 here.
    constexpr std::array<char32_t, 5> least{0, 0, 0x80, 0x800, 0x10000};
    if (c < least[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
    return {c, n};
}

// Accepts empty text and plain ASCII too, and stops at the first byte where decode fails.
bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const code_point p = decode(s, i);
        if (p.length == 0) return false;
        i += p.length;
    }
    return true;
}

// Valid sequences kept, every other byte replaced by U+FFFD.
std::string lossy_utf8(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        const code_point p = decode(s, i);
        out += p.length ? s.substr(i, p.length) : replacement;
        // After a failure only one byte is skipped, so the next byte gets its own chance to start
        // a sequence. In E3 41 the E3 is replaced and the "A" survives; a cut-off E3 81 at the end
        // gives two replacements.
        i += p.length ? p.length : 1;
    }
    return out;
}

// Covers the C0 range, DEL and the C1 range 0x80 to 0x9F. It takes a decoded code point, not a
// byte: continuation bytes share the C1 values.
bool control(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0);
}

// The position is the program number counted from 0, so the order must not change: 0 is the first
// piano, 40 the violin, 127 the gunshot. A dropped entry would still compile, shifting the later
// names and leaving an empty one at the end.
constexpr std::array<std::string_view, 128> programs = {"Acoustic Grand Piano",
                                                        "Bright Acoustic Piano",
                                                        "Electric Grand Piano",
                                                        "Honky-tonk Piano",
                                                        "Electric Piano 1",
                                                        "Electric Piano 2",
                                                        "Harpsichord",
                                                        "Clavi",
                                                        "Celesta",
                                                        "Glockenspiel",
                                                        "Music Box",
                                                        "Vibraphone",
                                                        "Marimba",
                                                        "Xylophone",
                                                        "Tubular Bells",
                                                        "Dulcimer",
                                                        "Drawbar Organ",
                                                        "Percussive Organ",
                                                        "Rock Organ",
                                                        "Church Organ",
                                                        "Reed Organ",
                                                        "Accordion",
                                                        "Harmonica",
                                                        "Tango Accordion",
                                                        "Acoustic Guitar (nylon)",
                                                        "Acoustic Guitar (steel)",
                                                        "Electric Guitar (jazz)",
                                                        "Electric Guitar (clean)",
                                                        "Electric Guitar (muted)",
                                                        "Overdriven Guitar",
                                                        "Distortion Guitar",
                                                        "Guitar harmonics",
                                                        "Acoustic Bass",
                                                        "Electric Bass (finger)",
                                                        "Electric Bass (pick)",
                                                        "Fretless Bass",
                                                        "Slap Bass 1",
                                                        "Slap Bass 2",
                                                        "Synth Bass 1",
                                                        "Synth Bass 2",
                                                        "Violin",
                                                        "Viola",
                                                        "Cello",
                                                        "Contrabass",
                                                        "Tremolo Strings",
                                                        "Pizzicato Strings",
                                                        "Orchestral Harp",
                                                        "Timpani",
                                                        "String Ensemble 1",
                                                        "String Ensemble 2",
                                                        "SynthStrings 1",
                                                        "SynthStrings 2",
                                                        "Choir Aahs",
                                                        "Voice Oohs",
                                                        "Synth Voice",
                                                        "Orchestra Hit",
                                                        "Trumpet",
                                                        "Trombone",
                                                        "Tuba",
                                                        "Muted Trumpet",
                                                        "French Horn",
                                                        "Brass Section",
                                                        "SynthBrass 1",
                                                        "SynthBrass 2",
                                                        "Soprano Sax",
                                                        "Alto Sax",
                                                        "Tenor Sax",
                                                        "Baritone Sax",
                                                        "Oboe",
                                                        "English Horn",
                                                        "Bassoon",
                                                        "Clarinet",
                                                        "Piccolo",
                                                        "Flute",
                                                        "Recorder",
                                                        "Pan Flute",
                                                        "Blown Bottle",
                                                        "Shakuhachi",
                                                        "Whistle",
                                                        "Ocarina",
                                                        "Lead 1 (square)",
                                                        "Lead 2 (sawtooth)",
                                                        "Lead 3 (calliope)",
                                                        "Lead 4 (chiff)",
                                                        "Lead 5 (charang)",
                                                        "Lead 6 (voice)",
                                                        "Lead 7 (fifths)",
                                                        "Lead 8 (bass + lead)",
                                                        "Pad 1 (new age)",
                                                        "Pad 2 (warm)",
                                                        "Pad 3 (polysynth)",
                                                        "Pad 4 (choir)",
                                                        "Pad 5 (bowed)",
                                                        "Pad 6 (metallic)",
                                                        "Pad 7 (halo)",
                                                        "Pad 8 (sweep)",
                                                        "FX 1 (rain)",
                                                        "FX 2 (soundtrack)",
                                                        "FX 3 (crystal)",
                                                        "FX 4 (atmosphere)",
                                                        "FX 5 (brightness)",
                                                        "FX 6 (goblins)",
                                                        "FX 7 (echoes)",
                                                        "FX 8 (sci-fi)",
                                                        "Sitar",
                                                        "Banjo",
                                                        "Shamisen",
                                                        "Koto",
                                                        "Kalimba",
                                                        "Bag pipe",
                                                        "Fiddle",
                                                        "Shanai",
                                                        "Tinkle Bell",
                                                        "Agogo",
                                                        "Steel Drums",
                                                        "Woodblock",
                                                        "Taiko Drum",
                                                        "Melodic Tom",
                                                        "Synth Drum",
                                                        "Reverse Cymbal",
                                                        "Guitar Fret Noise",
                                                        "Breath Noise",
                                                        "Seashore",
                                                        "Bird Tweet",
                                                        "Telephone Ring",
                                                        "Helicopter",
                                                        "Applause",
                                                        "Gunshot"};

// The most characters a label keeps, so that paths stay short.
constexpr std::size_t label_length = 32;

} // namespace

// The encodings are tried from the strictest to the loosest. UTF-8 goes first because its form is
// rarely met by accident, while UTF-8 bytes can often be read as CP932 as well. The lossy reading
// comes last since it accepts anything.
std::string midi_text(std::string_view bytes) {
    std::string text;
    if (valid_utf8(bytes))
        text = bytes;
    else if (std::optional<std::string> decoded = sys::cp932_to_utf8(bytes))
        text = *decoded;
    else
        text = lossy_utf8(bytes);
    std::string out;
    // This loop has no branch for a length of 0, so it relies on `text` being valid UTF-8
    // whichever way it was made.
    for (std::size_t i = 0; i < text.size();) {
        const code_point p = decode(text, i);
        // A control becomes a space instead of vanishing, so words on either side of a line break
        // stay apart. Runs are not merged: CR LF leaves two spaces.
        out += control(p.c) ? " " : std::string_view(text).substr(i, p.length);
        i += p.length;
    }
    const std::size_t first = out.find_first_not_of(' ');
    // Empty text, or text of nothing but spaces and controls, ends here. make_starter takes the
    // empty result as its cue to fall back to the file's stem or to another label.
    if (first == std::string::npos) return "";
    // For two spaces, "Bass" and one space, `first` is 2 and the last kept position 5, so the
    // length is 5 + 1 - 2 = 4. Only the ASCII space is trimmed; U+3000 at the ends stays.
    return out.substr(first, out.find_last_not_of(' ') + 1 - first);
}

// A negative number turns into a huge index in the cast, so `at` throws std::out_of_range for it
// just as for 128 and above. The view returned points to a string literal and stays valid.
std::string_view program_name(int program) {
    return programs.at(std::size_t(program));
}

// Needs a note of 0 or more, since a negative remainder would index outside the array.
std::string note_name(int note) {
    static constexpr std::array<std::string_view, 12> names = {"C",  "C#", "D",  "D#", "E",  "F",
                                                               "F#", "G",  "G#", "A",  "A#", "B"};
    // Octaves are counted so that note 60 is C4: 60 % 12 = 0 and 60 / 12 - 1 = 4. Note 0 is thus
    // C-1, and 127 is G9.
    return std::string(names[std::size_t(note % 12)]) + std::to_string(note / 12 - 1);
}

// Every character that Windows refuses in a name (\ / : * ? " < > | and controls), and every
// other ASCII sign or space, becomes one "_" between words; ASCII letters are lower-cased.
// The channel's number in front keeps the name from being a reserved one (CON, NUL, COM1...),
// and ".wav" behind it from ending in a dot or a space.
std::string wav_name(int index, std::string_view label) {
    std::string word;
    // Counts characters, not bytes, and leaves out the "_" between words. 32 kana therefore take
    // 96 bytes, and 32 single letters with gaps between them make 63 characters.
    std::size_t kept = 0;
    // A separator that has been seen but not yet written. It is written only when another kept
    // character follows, so none ends the word.
    bool gap = false;
    for (std::size_t i = 0; i < label.size() && kept < label_length;) {
        code_point p = decode(label, i);
        // An invalid byte is treated like U+FFFD, which separates words, and the length of 1 keeps
        // the loop moving.
        if (p.length == 0) p = {0xFFFD, 1};
        const bool ascii_word = (p.c >= '0' && p.c <= '9') || (p.c >= 'a' && p.c <= 'z') ||
                                (p.c >= 'A' && p.c <= 'Z') || p.c == '-';
        // The whole `||` chain belongs to the non-ASCII side of the conditional. There, only C1
        // controls, the ideographic space and U+FFFD separate words; other characters are kept.
        if (p.c < 0x80 ? !ascii_word : control(p.c) || p.c == 0x3000 || p.c == 0xFFFD) {
            // Stays false until the word has begun, so leading signs leave no "_"; a run of signs
            // sets it repeatedly but yields one.
            gap = !word.empty();
        } else {
            // "Acoustic Guitar (nylon)" with index 0 becomes "01_acoustic_guitar_nylon.wav": the
            // space and the bracket share one "_", and the closing bracket leaves none.
            if (gap) word += '_';
            gap = false;
            // Only ASCII letters change case, by plain arithmetic that no locale affects. Other
            // characters are copied with their original bytes.
            if (p.c < 0x80)
                word += char(p.c >= 'A' && p.c <= 'Z' ? p.c + ('a' - 'A') : p.c);
            else
                word += label.substr(i, p.length);
            ++kept;
        }
        i += p.length;
    }
    char number[16];
    // Index 0 gives "01" and 15 gives "16". The number also keeps the names of channels with the
    // same label apart.
    std::snprintf(number, sizeof number, "%02d", index + 1);
    std::string name = number;
    if (!word.empty()) name.append("_").append(word);
    return name.append(".wav");
}

} // namespace job
