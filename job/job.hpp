// The job room: the job file (its JSON value, read once, and the members the programs take
// from it, each looked up at the step that needs it, so that a missing one fails there), the
// conversion of a job into a chart document without touching the console, the descriptions
// that tell the cause of a failure from the input itself, the starter job made from a MIDI file
// given in the job's place (what the file holds, a first mapping, the job's text), and the one
// way a job's chart and a starter job are written.
#pragma once

#include "../chart/chart.hpp"
#include "../convert/convert.hpp"
#include "../json/json.hpp"
#include "../sys/sys.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace job {

// The job's top-level value; `name` is the job file's path, for descriptions.
struct file {
    json::value root;
    std::string name;
};

file load_job(const std::string& path);
// The job from its file's bytes, already read.
file job_of(std::span<const std::uint8_t> bytes, const std::string& path);
// The member, failing when the top level is not an object or the key is missing.
const json::value& key(const file& j, std::string_view name);
// The member as a string, failing when it is not one.
std::string string_key(const file& j, std::string_view name);
// The four per-channel tables, in the order "keys_count", "keys_offset_in", "keys_offset_out",
// "bgm_flag".
convert::tables job_tables(const file& j);
std::span<const json::value> wav_files(const file& j);
// "silent_chord_notes": false where the job has no such member; a failure where it is not
// true or false.
bool silent_chord_notes(const file& j);
// "info", taken out of the job: the job holds null in its place afterwards.
json::value job_info(file& j);

// Converts the job: reads the MIDI file that "midi_file" names and walks it with the job's
// tables, "wav_files" and "info" (taken out of the job). The debug line of each note goes to
// `debug`; nothing else is printed. "bmson_file" is not looked at: the caller takes it when it
// writes the chart. Where `origins` is given, it gets where each note came from in the MIDI
// file (convert::origins), at the cost of a second walk. Where `slips` is given, it gets a
// line for each thing the conversion takes its own way without a failure where the author
// most likely meant otherwise: notes dropped as "wav_files" has no entry for their channels,
// "bgm_flag" entries that are neither 0 nor 1 (written 0, 1, 0.0, 1.0, false or true), and
// "wav_files" entries that are no strings. With "silent_chord_notes" true, the chart's notes
// at one pulse of a sound channel go to a silent channel but one (convert::silence_chord_notes),
// their origins with them.
chart::document to_document(file& j, text::sink& debug, convert::origin_lists* origins = nullptr,
                            std::vector<std::string>* slips = nullptr);

// --- writing: the one way a job's chart and a starter job are written ---

// Fails where "bmson_file" leads to the job file or to its "midi_file", however the path is
// spelled (the same file, by the system's identity of files), since the chart would take its
// place; nothing where the job does not name both as strings (a missing or wrong one fails at
// the step that takes it). write_chart refuses so itself: a program calls this first only to
// refuse before the conversion.
void refuse_own_inputs(const file& j);

// Writes the chart of the job at "bmson_file": the job's own inputs refused as above, the file
// replaced in one step and nothing another user put in a shared folder followed or written
// (sys::replace_file), and a failure showing the path as typed where it holds escapes
// (with_path_hint). `echo` and `echo_fd` get the text once more, as sys::replace_file gives it.
void write_chart(const file& j, const chart::document& doc,
                 const std::function<void(std::string_view)>& echo = {}, int echo_fd = -1);

// --- descriptions ---

// The path with its control characters written as JSON escapes (\t, \n, \b, \f, \r, \u00XX),
// as they were most likely typed.
std::string shown_path(std::string_view path);

// Runs `body`, which opens or writes the file at `path` from the job. Where the path holds
// \b, \f, \n, \r or \t, which a backslash before a letter makes, the failure it raises shows the
// path as typed and adds what happened: in JSON `\` starts an escape, so a Windows path wants `/`
// or `\\`.
void with_path_hint(const std::string& path, const std::function<void()>& body);

// What a file is, where it is no text at all: a MIDI file (starting with "MThd", or a RIFF
// MIDI file) or another binary file (a NUL byte early on, other than UTF-16's).
enum class file_kind { text, midi, binary };
file_kind kind_of(std::string_view bytes);

// Fails where the bytes given as the job are none (an empty file), a MIDI file (starting with
// "MThd", or a RIFF MIDI file) or no text at all (a NUL byte early on, other than UTF-16's,
// which the JSON reader describes), saying what to give instead.
void check_job_content(std::string_view bytes, const std::string& path);

// Whether the JSON given as the job is a bmson chart (it has "sound_channels" and no
// "midi_file"), which wants bmson-preview.
bool is_chart(const file& j);

// Whether the argument asks for the program's usage rather than naming a job file.
bool asks_usage(std::string_view arg);

// --- the starter job, made from a MIDI file given in the job's place ---

// Whether the bytes given as the job are a Standard MIDI File, of which a job is made instead.
bool is_midi_file(std::span<const std::uint8_t> bytes);

// A channel with notes, as the starter job maps it.
struct channel_row {
    int index = 0;                        // the MIDI channel, 0 to 15
    std::vector<std::string> track_names; // of the tracks holding its notes (UTF-8)
    std::string program;                  // its General MIDI program's name, or "" where none
    bool drums = false;                   // the General MIDI drum channel (10)
    bool keys = false;                    // the channel on the keys; the others are background
    std::uint64_t notes = 0;              // Note Ons of a velocity above 0
    std::uint64_t silent = 0;             // Note Ons of velocity 0
    std::uint64_t tops = 0;               // its notes that are the highest at their tick
    std::uint64_t quarter_or_longer = 0;  // its notes that last a quarter note or longer
    int low = 0, high = 0;                // its lowest and highest note number
    std::vector<int> lanes;               // the lanes its notes land on, ascending
};

struct starter {
    std::string midi_file, bmson_file; // full paths, as the job holds them
    std::string job_file;              // the job's full path, beside the song
    std::string title;
    std::vector<channel_row> rows;
    // Per channel up to the highest one with notes, as the job holds them.
    std::vector<std::string> wav_files;
    convert::tables tables;
    // The key notes' densest second (as bmson-preview's report counts it) and where it starts,
    // and the chart's level from it.
    std::size_t densest = 0;
    double densest_at = 0;
    int level = 1;
};

// Looks through the MIDI file (`bytes`, read from `path`) and suggests its job: a sound file
// per channel, named after its track or program, and one channel on the keys of beat-7k, the
// tune: among the channels other than the drums (10), the one whose notes are most often the
// highest of the notes starting at their tick (then the one with more notes, then the lower
// channel); the drums where no other channel has notes. Its lowest note goes on lane 1, the
// notes above it around lanes 1 to 7; every other channel gets the same kind of rule and the
// background (bgm_flag 1), so that moving a channel to the keys is one change of bgm_flag.
// The level follows the key notes' densest second. Fails where the file cannot be read or has
// no notes at all.
starter make_starter(const std::string& path, sys::bytes bytes);
// The same for bytes held elsewhere, copied first.
starter make_starter(const std::string& path, std::span<const std::uint8_t> bytes);

// The chart's level from the most key notes within one second: up to 2 notes is level 1, up
// to 3, 4, 5, 6, 8, 10, 12, 15, 18 and 22 levels 2 to 11, more level 12.
int level_of(std::size_t densest);

// The job's text, laid out as examples/job.json, with the sink's line breaks.
void write_starter(text::sink& out, const starter& s);

// Writes the starter job at its `job_file`, safely and never in place of a file that is there
// (sys::create_file).
void save_starter(const starter& s);

// --- names in the starter job ---

// Text from a MIDI file in UTF-8: as it is where it is UTF-8, decoded where it is Shift_JIS
// (code page 932); bytes that are neither become U+FFFD. Controls become spaces, and the
// spaces around the text are trimmed (sequencers pad names with NUL bytes or spaces).
std::string midi_text(std::string_view bytes);
// The General MIDI name of a program, 0 to 127 ("Acoustic Grand Piano").
std::string_view program_name(int program);
// A note number's name, with C4 as 60 ("C4", "F#-1").
std::string note_name(int note);
// A sound file's name for a channel: its number as sequencers count it, then the label cut
// short and made safe as a Windows file name ("02_bass.wav"; "03.wav" for an empty label).
std::string wav_name(int index, std::string_view label);

} // namespace job
