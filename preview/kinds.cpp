// The kinds of finding with their texts: one table that the report, the page and the READMEs'
// findings tables follow.
#include "preview.hpp"

#include <array>

namespace preview {

namespace {

// The rows stand in the order of kind's values, since text_of finds a row by position alone; the
// name that starts a row is only text and takes no part in the lookup. A new kind needs its row at
// the matching position, or the kinds after it show their neighbours' words. A row too many fails
// to compile, but a row too few compiles and leaves the last entry empty. Neighbouring literals
// join with nothing between them, so the commas alone part a row's texts. The closing flag is
// false just for the last six rows, from first_c to unknown_member.
constexpr std::array<kind_text, kind_count> texts{{
    {"no_init_bpm", "init_bpm がありません",
     "最初のテンポがないため、プレイヤーは譜面を読み込めません",
     "MIDIの先頭（0 tick）にテンポ（Set Tempo）を置くか、info に init_bpm を書いてください", true},
    {"bad_init_bpm", "init_bpm が 0 以下です",
     "最初のテンポが正でないため、プレイヤーは譜面を読み込めません",
     "MIDIの先頭のテンポか、info の init_bpm を正の数にしてください", true},
    {"no_resolution", "resolution がありません",
     "プレイヤーは 240 とみなすため、譜面の分解能が違えばすべてのタイミングがずれます",
     "info に resolution（4分音符あたりのパルス数）を書いてください", true},
    {"bad_resolution", "resolution が 0 以下です",
     "プレイヤーは 0 を 240、負の数をその絶対値とみなします",
     "info の resolution を正の数（4分音符あたりのパルス数）にしてください", true},
    {"refused_version", "raindrop が読み込まない version",
     "raindrop は version がちょうど \"1.0.0\" でない譜面を読み込みません",
     "version を \"1.0.0\" にしてください", true},
    {"refused_info", "raindrop が読み込まない info",
     "raindrop は info に subtitle、artist、level、total、back_image、preview_music のどれかが"
     "ない譜面を読み込みません",
     "ジョブの info に足してください（文字列は空の \"\" でかまいません。スタータージョブは"
     "すべて書きます）",
     true},
    {"refused_note", "raindrop が読み込まないノーツ",
     "raindrop は l か c のないノーツが1つでもある譜面を読み込みません",
     "すべてのノーツに l と c を書いてください（この変換プログラムはいつも書きます）", true},
    {"unknown_mode", "不明なモードです",
     "beatoraja は警告を出して beat-7k として遊び、Bemuse は mode_hint を使わず、raindrop は"
     "譜面を読み込みません。ページには 1 から使われている最大のレーンまでを描きます",
     "mode_hint を beat-5k、beat-7k、beat-10k、beat-14k、popn-5k、popn-9k、keyboard-24k、"
     "keyboard-24k-double、generic-Nkeys のどれかにしてください",
     true},
    {"generic_mode", "beatoraja が beat-7k として遊ぶモード",
     "beatoraja は generic-Nkeys を beat-7k として遊びます（レーン 1〜7 が鍵盤、8 がスクラッチ）",
     "beatoraja で遊ぶ譜面なら、レーンの合う beat-5k、beat-7k、beat-10k、beat-14k のどれかに"
     "してください",
     true},
    {"bad_judge_rank", "judge_rank が小さすぎます",
     "bmson の judge_rank は判定の幅の百分率で、100 が標準です。5 未満は BMS の #RANK（0〜4）を"
     "そのまま書いたもののようです。負の数には beatoraja が警告を出します",
     "info の judge_rank を百分率（標準は 100）にするか、消してください", true},
    {"bad_total", "total が 0 以下です",
     "beatoraja は警告を出して既定の 100 で遊びます（負の数を絶対値とみなすプレイヤーも"
     "あります）",
     "info の total を正の数にするか、消してください（既定は 100）", true},
    {"wrong_kind", "種類の違うメンバー",
     "値の種類が形式と違います。プレイヤーによっては譜面を読み込めません。この値は読まずに既定の"
     "値を使いました",
     "形式どおりの種類の値にしてください", true},
    {"duplicate", "重複ノーツ",
     "同じチャンネルのノーツが同じレーン・同じ位置に重なり、1つとしてしか鳴りません",
     "片方のノーツを動かすか消してください。ジョブの keys_count で2つの音が1つのレーンに"
     "重なっていないかも見てください",
     true},
    {"outside_lane", "モードにないレーンのノーツ",
     "beatoraja と Bemuse は、このモードにないレーンのノーツを表示せず、BGMノーツとして鳴らします。"
     "raindrop は譜面を読み込みません",
     "ジョブの keys_offset_out と keys_count を直すか、そのレーンのある mode_hint にしてください",
     true},
    {"layered_lengths", "長さの違う重ね合わせ",
     "同じレーン・同じ位置の別チャンネルのノーツの長さ l が違います（ロングノーツと普通のノーツの"
     "重なりも）。形式ではエラーで、プレイヤーが警告することがあります",
     "重なるノーツの長さをそろえてください", true},
    {"long_overlap", "ロングノーツの重なり",
     "同じレーンのロングノーツを押している間（終わりちょうども含む）に次のロングノーツが始まります",
     "前のロングノーツを短くするか、後のノーツを別のレーンに動かしてください", true},
    {"inside_long", "ロングノーツ中のノーツ",
     "同じレーンのロングノーツを押している間（終わりちょうども含む）に来るため叩けず、プレイヤー"
     "はBGMノーツとして鳴らします",
     "前のロングノーツを短くするか、このノーツを別のレーンに動かしてください", true},
    {"background_dropped", "鳴らないBGMノーツ",
     "同じチャンネル・同じ位置にレーンのノーツがあるため、プレイヤーはこのBGMノーツを鳴らしません",
     "BGMノーツを動かすか、別のサウンドチャンネル（wav_files の別の項目）にしてください", true},
    {"mixed_c", "c の食い違う同じ位置のノーツ",
     "同じチャンネル・同じ位置のノーツで c（音を続けるか）が食い違い、プレイヤーは音を最初から"
     "鳴らし直します",
     "同じ位置のノーツの c をそろえてください", true},
    {"beatoraja_slices", "beatoraja でずれる音",
     "beatoraja（とその譜面の読み込みを使うプレイヤー）は、チャンネルの同じ位置のノーツ1つごとに"
     "音声ファイルの位置を1切れ分進め、チャンネルの最初のノーツの c が true なら前のチャンネルの"
     "続きから鳴らします。そのため、このノーツとそのチャンネルの後の音が、bmson の決まりとは"
     "ファイルの違う所から鳴ります",
     "ジョブに \"silent_chord_notes\": true を書いて変換し直してください（同じチャンネル・同じ位置"
     "の2つ目からのノーツを名前のない音なしチャンネルへ移し、1つのノーツだけが音を鳴らします。"
     "ノーツの位置は変わりません）。ほかのツールの譜面なら、チャンネルの同じ位置のノーツを1つに"
     "し、チャンネルの最初のノーツの c を false にしてください",
     true},
    {"bad_tempo", "0 以下のテンポ変化", "プレイヤーはこのテンポ変化を飛ばします",
     "正のテンポにするか、消してください", true},
    {"bad_stop", "負のストップ", "プレイヤーはこのストップを飛ばします",
     "長さを 0 以上にするか、消してください", true},
    {"bad_sound_name", "プレイヤーが読まない音声ファイル名",
     "絶対パス、譜面のフォルダの外を指す「..」、NUL文字を含む名前の音声ファイルはプレイヤーが"
     "読まないため鳴りません",
     "譜面のフォルダからの相対パスにしてください（フォルダの区切りは / でも \\ でもかまいません）",
     true},
    {"missing_sound", "見つからない音声ファイル",
     "譜面のフォルダにないため鳴りません（.wav .ogg .m4a .flac .mp3 への置き換えと、大文字・"
     "小文字だけ違う名前も探しました）",
     "ファイルを譜面の横に置くか、ジョブの wav_files の名前を直してください", true},
    {"empty_channel", "ノーツのないチャンネル", "音声ファイルは読み込まれますが、一度も鳴りません",
     "wav_files の項目を消すか、そのMIDIチャンネルにノーツを置いてください", true},
    {"doubled", "ベロシティ0のNote Onによる二重ノーツの疑い",
     "同じレーンのノーツが、ノートの始まりと終わりのような組になっています。ノートの終わりを"
     "ベロシティ0のNote "
     "Onで表したMIDIでは、変換でその終わりもノーツになり、どのノートも2回鳴ります",
     "MIDIを本物の Note Off で書き出すか、終わりのイベントを消してください", true},
    {"first_c", "最初のノーツの c が true",
     "チャンネルの最初のノーツで c（音を続ける）が true ですが、音はどのみち最初から鳴ります。"
     "付け間違いかもしれません",
     "最初のノーツの c を false にしてください", false},
    {"silent_notes", "音のないチャンネル",
     "名前が空のチャンネルは音声ファイルを読まず、そのノーツは音を鳴らさないキーノーツです"
     "（silent_chord_notes が和音の2つ目からのノーツを置くチャンネルです）",
     "このままでかまいません。鳴らすなら wav_files に音声ファイル名を書いてください", false},
    {"unused_channel", "使われていないチャンネル",
     "名前が空でノーツもないチャンネルで、何もしません",
     "このままでかまいません。消すなら wav_files のその項目を消してください", false},
    {"tempos_at_one_pulse", "同じ位置の複数のテンポ変化",
     "同じ位置に複数のテンポ変化があり、最後のものが使われます（この変換プログラムも書きます）",
     "このままでかまいません。まとめるなら最後のものだけを残してください", false},
    {"same_tempo", "同じテンポへのテンポ変化", "そのときのテンポと同じで、何も変わりません",
     "消してもかまいません", false},
    {"unknown_member", "形式にないメンバー",
     "bmson の形式にないメンバーで、プレイヤーは読みません（よく使われる拡張 ln_type、"
     "scroll_events、mine_channels、key_channels、ノーツの t と up は形式のうちとみなします）",
     "名前の書き間違いなら直し、いらなければ消してください", false},
}};

} // namespace

// Returns a reference into the constexpr table, which lasts as long as the program, so a caller
// may keep it without copying the row. kind_label and kind_meaning both come through here, so the
// way from a kind to its row is decided in one place.
const kind_text& text_of(kind k) {
    // The kind's value is the row number: value 0 reads the no_init_bpm row and value 4 the
    // refused_version row. operator[] of std::array promises no bounds check, so k must be below
    // kind_count; a number cast to kind has to be tested before it gets here. The collector's kept
    // and counts are indexed by the same cast and have the same size.
    return texts[std::size_t(k)];
}

// The view points into the table's static text, so it stays valid for the whole program and
// nothing is allocated. The text is plain, not HTML: write_places sends it through text::html
// before the colon and the place.
std::string_view kind_label(kind k) {
    return text_of(k).label;
}

std::string_view kind_meaning(kind k) {
    return text_of(k).meaning;
}

} // namespace preview
