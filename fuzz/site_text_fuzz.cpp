// What the site sends without a signature: latest.txt, the release notes and
// their date line. Nothing crashes, a tag taken from latest.txt is one the
// manifest rules accept and makes a plain bundle address, and the notes' date is
// shown either as a date or as it stands.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.hpp"
#include "layout.hpp"
#include "net.hpp"
#include "release_manifest/format.hpp"
#include "site.hpp"
#include "vlk_platform/text.hpp"
#include "vlk_platform/utf8.hpp"

using fuzz::check;
namespace site = launcher::site;

namespace {

bool digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// "DD/MM/YYYY" or "DD/MM/YYYY HH:MM".
bool stamp_shape(std::string_view s) {
    bool day = s.size() >= 10 && digits(s.substr(0, 2)) && s[2] == '/' && digits(s.substr(3, 2)) && s[5] == '/' &&
               digits(s.substr(6, 4));
    if (s.size() == 10) return day;
    return day && s.size() == 16 && s[10] == ' ' && digits(s.substr(11, 2)) && s[13] == ':' && digits(s.substr(14, 2));
}

void latest(std::string_view text) {
    auto tag = launcher::latest_tag(text);
    check(site::valid_tag(text) == release_manifest::is_safe_tag(text), "the two tag rules disagree");
    if (!tag.ok()) {
        check(!tag.error().empty(), "an empty message");
        return;
    }
    check(site::valid_tag(*tag) && release_manifest::is_safe_tag(*tag), "latest.txt gave a tag the rules refuse");
    check(*tag == vlk_platform::trim(*tag) && text.find(*tag) != std::string_view::npos,
          "the tag is not the trimmed first line");
    const std::string bundle = site::bundle_url("https://example.net", *tag);
    check(site::plain_url(bundle) == bundle, "a published tag makes an address that is not plain");
    check(site::is_newer("", *tag) && !site::is_newer(*tag, " " + *tag + "\n"), "a tag's own comparison");
}

void notes(std::string_view text) {
    auto split = site::split_notes(text);
    check(split.body == vlk_platform::trim(split.body), "the notes body is not trimmed");
    if (!split.date) return;
    const std::string& line = *split.date;
    check(line.size() >= 10 && line == vlk_platform::trim(line), "a date line too short or not trimmed");
    const std::string stamp = launcher::layout::release_stamp(line);
    check(stamp == line || stamp_shape(stamp), "a date shown in another shape");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    // The launcher takes only UTF-8 text from the site; the rest is refused whole.
    if (!vlk_platform::is_utf8(input)) return 0;
    latest(input);
    notes(input);
    // A date line as the window gets it, also when it was never split off.
    const auto stamp = launcher::layout::release_stamp(input);
    check(stamp == input || stamp_shape(stamp), "a date shown in another shape");
    return 0;
}
