// smf2bmson's own console texts.
#pragma once

#include <string_view>

namespace smf2bmson {

inline constexpr std::string_view no_job =
    "ジョブファイルが指定されていません。ジョブファイルをこのプログラムにドラッグするか、コマンドラ"
    "インで指定してください";

// The program's version and every way to call it, in one line.
inline constexpr std::string_view usage =
    "smf2bmson " SMF2BMSON_VERSION
    " 使い方: smf2bmson ジョブファイル.json（ジョブの譜面を書き出します）、smf2bmson 曲.mid（MIDI"
    "ファイルから最初のジョブファイルを曲の横に作ります）、smf2bmson --help（この説明。-h、/?、"
    "--version も同じ）。ファイルはこのプログラムにドラッグしてもかまいません。詳しくは同梱の "
    "README.ja.md（英語は README.md）を見てください";

// Arguments after the first; they go in between.
inline constexpr std::string_view extra_args = "警告: 2つ目からの引数は使いません（";
inline constexpr std::string_view extra_args_end =
    "）。一度に扱うのは最初のファイルだけです。ほかのファイルは1つずつ渡してください";

// A chart given as the job; its path goes in between.
inline constexpr std::string_view chart_given = "ジョブファイル ";
inline constexpr std::string_view chart_given_end =
    " は bmson の譜面ファイルです。譜面を確かめるには bmson-preview に渡してください（smf2bmson "
    "に渡すのはジョブファイル（.json）か、ジョブを作るMIDIファイルです）";

// --- a MIDI file given in the job's place: the starter job ---

// Before the MIDI file's path.
inline constexpr std::string_view midi_heading = "MIDIファイル ";
inline constexpr std::string_view midi_heading_end = " のノートがあるチャンネル:";

// The table's column heads, in order.
inline constexpr std::string_view column_channel = "チャンネル（配列）";
inline constexpr std::string_view column_tracks = "トラック名";
inline constexpr std::string_view column_program = "音色";
inline constexpr std::string_view column_notes = "ノート数";
inline constexpr std::string_view column_long = "4分以上";
inline constexpr std::string_view column_range = "音域";
inline constexpr std::string_view column_lanes = "レーン";
inline constexpr std::string_view column_silent = "ベロシティ0";

// Cells of their own.
inline constexpr std::string_view drums = "ドラム";
inline constexpr std::string_view none = "-";
inline constexpr std::string_view background = "BGM";
// Before the key channel's lanes.
inline constexpr std::string_view on_keys = "鍵盤 ";

inline constexpr std::string_view legend =
    "チャンネルはシーケンサーでの番号、（ ）内はジョブファイルの配列での番号です。4分以上は長さが"
    "4分音符以上のノートの割合です。音域は C4 = 60 で数えます。レーンは作ったジョブファイルの割り"
    "当てでノートが置かれるレーン（beat-7k の 1〜7 が鍵盤、BGM はキーのない背景）です";

// Why the key channel was chosen; its name (convert::channel_name) and its count go in between.
inline constexpr std::string_view keys_chosen = "鍵盤（レーン1〜7）には";
inline constexpr std::string_view keys_tune =
    "を選びました。同じ時刻に始まるノートの中で一番高い音であることが最も多い（";
inline constexpr std::string_view keys_tune_end =
    " 個）チャンネル、つまり旋律です（ドラムのチャンネル 10 は数えません）。ほかのチャンネルは"
    " BGM（bgm_flag 1）にしました。鍵盤に置くチャンネルを変えるには、ジョブの bgm_flag でその"
    "チャンネルを 0 に、このチャンネルを 1 にしてください";
inline constexpr std::string_view keys_drums =
    "を選びました。ノートがあるのはドラムのチャンネルだけです";

// The level; the level and the count go in between.
inline constexpr std::string_view level_line = "info の level は ";
inline constexpr std::string_view level_line_middle = " にしました（鍵盤のノーツが最も密な1秒に ";
inline constexpr std::string_view level_line_end =
    " ノーツ。bmson-preview の報告の「最も密な1秒」と同じ数え方です）";

// What a channel's sound file is.
inline constexpr std::string_view stem_line =
    "各チャンネルの音声ファイルは、曲と一緒に流れるステム（そのチャンネルの最初のノートから録った"
    "1本の音声）にしてください。ノーツはそれぞれその続きを鳴らし、頭から鳴らし直すのはベロシティ"
    "127と2のノーツと、各チャンネルの最初のノーツだけです";

// Where velocity-0 Note Ons end the notes; the count goes in between.
inline constexpr std::string_view silent_warning = "ベロシティ0のノートオンが ";
inline constexpr std::string_view silent_warning_end =
    " 個あります。ノートの終わりをベロシティ0のノートオンで表したファイルなので、ジョブの "
    "velocity_0_is_note_off を true にしました。ベロシティ0のノートオンはノートの終わりになり、"
    "ノートにはなりません";

inline constexpr std::string_view job_written = "ジョブファイルを作りました:";

// What to do next; the chart's path goes in between.
inline constexpr std::string_view next_steps =
    "次に、wav_files の音声ファイルを用意し、レーンの割り当てと info（曲名など）を確かめてから、"
    "このジョブファイルを smf2bmson にドラッグしてください。譜面は ";
inline constexpr std::string_view next_steps_end = " に出力されます";

// Where the job file is there already; its path goes in between.
inline constexpr std::string_view job_exists = "ジョブファイル ";
inline constexpr std::string_view job_exists_end =
    " はもうあるので、何も書きませんでした。そのジョブファイルを smf2bmson にドラッグして変換"
    "するか、作り直すときはそのファイルの名前を変えてから、もう一度MIDIファイルをドラッグして"
    "ください";

} // namespace smf2bmson
