// bmson-preview's own console texts.
#pragma once

#include <string_view>

namespace bmson_preview {

inline constexpr std::string_view no_chart =
    "譜面ファイルが指定されていません。譜面ファイル（.bmson）をこのプログラムにドラッグするか、コ"
    "マンドラインで指定してください";

// The program's version and every way to call it, in one line.
inline constexpr std::string_view usage =
    "bmson-preview " BMSON_PREVIEW_VERSION
    " 使い方: bmson-preview 譜面ファイル.bmson（チェックの結果を表示し、譜面の横にページ（.html）"
    "を書きます）、bmson-preview ジョブファイル.json（ライブビュー: ジョブを変換してページを開き、"
    "保存のたびに新しい譜面を見せます）、bmson-preview --help（この説明。-h、/?、--version も"
    "同じ）。ファイルはこのプログラムにドラッグしてもかまいません。詳しくは同梱の README.ja.md（"
    "英語は README.md）を見てください";

// What the chart file is called in descriptions, and what the page is.
inline constexpr std::string_view chart_file = "譜面ファイル";
inline constexpr std::string_view page_file = "プレビューページ";

// The start of the line of an interrupt while the page is written.
inline constexpr std::string_view page_stopped = "ページの書き込みを中断しました";

// Files given in place of a chart: after the file's path.
inline constexpr std::string_view give_chart =
    "譜面ファイル（.bmson）をこのプログラムにドラッグするか、コマンドラインで指定してください";
inline constexpr std::string_view is_midi =
    " はMIDIファイルです。MIDIファイルは smf2bmson で譜面に変換してから、その";
inline constexpr std::string_view is_binary = " はテキストファイルではありません。";

} // namespace bmson_preview
