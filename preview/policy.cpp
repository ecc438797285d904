// The page's Content-Security-Policy. The page is opened from disk and must reach nothing: no
// request leaves it, and only its own script and style run, named by the hashes of their texts
// (made at build time with them), so that a chart's text that escaped its place could still
// not run as script.
#include "preview.hpp"

#include "preview_assets.hpp"

namespace preview {

std::string content_policy(bool own_server) {
    std::string p = "default-src 'none'; script-src 'sha256-";
    // The live view's page carries the script with its live part.
    p += own_server ? assets::live_js_sha256 : assets::page_js_sha256;
    p += "'; style-src 'sha256-";
    p += assets::page_css_sha256;
    p += "'; img-src data:; base-uri 'none'; form-action 'none'";
    if (own_server) p += "; connect-src 'self'; media-src 'self'";
    return p;
}

} // namespace preview
