// Each CASE but 0 must be refused by the compiler; CASE 0 shows the same uses with
// constants compile.
#include <string>
#include <string_view>

#include "vlk_ui/id.hpp"
#include "vlk_ui/strings.hpp"

using vlk_ui::Segment;
using vlk_ui::Str;
using vlk_ui::Text;

#if CASE == 8
namespace vlk_ui::keys {
inline constexpr Str past_the_end{978};  // a name for a key past the last, declared as the names are
}  // namespace vlk_ui::keys
#endif

void uses(int runtime_key, const std::string& runtime_name) {
    (void)runtime_key;
    (void)runtime_name;
#if CASE == 0
    (void)Text::fmt(Str{976}, {{"tag", runtime_name}});
    (void)Text::fmt(vlk_ui::keys::downloading, {{"tag", runtime_name}});
    (void)Segment::name("market");
    vlk_ui::Resolved named = Text::fmt(Str{921}, {{"tag", runtime_name}}).resolve();
    std::string_view kept = named;
    (void)kept;
    (void)named.view();
    (void)Text::fmt(Str{921}, {{"tag", runtime_name}}).resolve().str();
#elif CASE == 1
    (void)Str{978};  // past the last key
#elif CASE == 2
    (void)Str{-1};
#elif CASE == 3
    (void)Str{runtime_key};  // run-time keys go through Str::from
#elif CASE == 4
    (void)Text::fmt(Str{921}, {{runtime_name.c_str(), "1.4.0"}});  // the name would dangle
#elif CASE == 5
    (void)Segment::name(runtime_name.c_str());
#elif CASE == 6
    std::string_view s = Text::fmt(Str{921}, {{"tag", runtime_name}}).resolve();  // would dangle
    (void)s;
#elif CASE == 7
    std::string_view s = Text::fmt(Str{921}, {{"tag", runtime_name}}).resolve().view();  // would dangle
    (void)s;
#endif
}
