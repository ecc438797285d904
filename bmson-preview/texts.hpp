// bmson-preview's own console texts.
#pragma once

#include <string_view>

namespace bmson_preview {

inline constexpr std::string_view no_chart =
    "譜面ファイルが指定されていません。譜面ファイル（.bmson）をこのプログラムにドラッグするか、コ"
    "マンドラインで指定してください";

// What the page is called in descriptions.
inline constexpr std::string_view page_file = "プレビューページ";

} // namespace bmson_preview
