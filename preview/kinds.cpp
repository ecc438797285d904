// The kinds of finding with their texts: one table that the report, the page and the READMEs'
// findings tables follow.
#include "preview.hpp"

#include <array>

namespace preview {

namespace {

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
    {"unknown_mode", "不明なモードです",
     "あるプレイヤーは警告を出して beat-7k として遊び、別のプレイヤーは mode_hint を使いません。"
     "ページには 1 から使われている最大のレーンまでを描きます",
     "mode_hint を beat-5k、beat-7k、beat-10k、beat-14k、popn-5k、popn-9k、keyboard-24k、"
     "keyboard-24k-double、generic-Nkeys のどれかにしてください",
     true},
    {"bad_judge_rank", "judge_rank が小さすぎます",
     "bmson の judge_rank は判定の幅の百分率で、100 が標準です。5 未満は BMS の #RANK（0〜4）を"
     "そのまま書いたもののようです",
     "info の judge_rank を百分率（標準は 100）にするか、消してください", true},
    {"bad_total", "total が 0 です",
     "プレイヤーが受け付けない値です（負の数は絶対値とみなされます）",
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
     "主なプレイヤーは、このモードにないレーンのノーツを表示せず、BGMノーツとして鳴らします",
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
    {"bad_tempo", "0 以下のテンポ変化", "プレイヤーはこのテンポ変化を飛ばします",
     "正のテンポにするか、消してください", true},
    {"bad_stop", "負のストップ", "プレイヤーはこのストップを飛ばします",
     "長さを 0 以上にするか、消してください", true},
    {"unnamed_channel", "名前のないチャンネル", "音声ファイル名が空のため、一度も鳴りません",
     "ジョブの wav_files に音声ファイル名を書いてください", true},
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

const kind_text& text_of(kind k) {
    return texts[std::size_t(k)];
}

std::string_view kind_label(kind k) {
    return text_of(k).label;
}

std::string_view kind_meaning(kind k) {
    return text_of(k).meaning;
}

} // namespace preview
