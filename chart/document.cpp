/*
 * Builds a document in two steps: start leaves the version empty, and stamp_version fills it in
 * afterwards.
 */
#include "chart.hpp"

namespace chart {

document start(json::value info, std::span<const json::value> names) {
    document doc;
    doc.info = std::move(info);
    doc.sound_channels.reserve(names.size());
    for (const json::value& n : names) doc.sound_channels.push_back(sound_channel{n, {}});
    return doc;
}

void stamp_version(document& doc) {
    doc.version = "1.0.0";
}

} // namespace chart
