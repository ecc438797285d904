// smf2bmson's own console texts.
#pragma once

#include <string_view>

namespace smf2bmson {

inline constexpr std::string_view no_job =
    "ジョブファイルが指定されていません。ジョブファイルをこのプログラムにドラッグするか、コマンドラ"
    "インで指定してください";

// The program's version and how to use it, in one line.
inline constexpr std::string_view usage =
    "smf2bmson " SMF2BMSON_VERSION
    " 使い方: smf2bmson ジョブファイル.json（ジョブファイルをこのプログラムにドラッグしても動きま"
    "す）。詳しくは同梱の README.ja.md（英語は README.md）を見てください";

} // namespace smf2bmson
