/*
 * Checks which texts may form a segment of a widget path, and how segments join into a path and
 * its root is read back. A slash separates segments, so neither kind of segment may contain one.
 */
#include "vlk_ui/id.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using vlk_ui::Segment;
using vlk_ui::WidgetPath;

TEST(Segment, Validity) {
    struct Case {
        Segment segment;
        bool valid;
    };
    // Names take lower-case letters, digits and underscores; keys also allow capitals and hyphens.
    // Neither may be empty.
    const Case cases[] = {
        {Segment::name("inventory_2"), true},
        {Segment::name("a"), true},
        {Segment::name("Inventory"), false},
        {Segment::name("loot-bag"), false},
        {Segment::name("two words"), false},
        {Segment::name("a/b"), false},
        {Segment::name(""), false},
        {Segment::key("ITEM-42"), true},
        {Segment::key("Rec_7-b"), true},
        {Segment::key("with space"), false},
        {Segment::key("a/b"), false},
        {Segment::key("caf\xC3\xA9"), false},
        {Segment::key(""), false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.segment.is_valid(), c.valid) << c.segment.text();
    }
}

TEST(WidgetPath, RootAndChildren) {
    WidgetPath root(Segment::name("market"));
    EXPECT_EQ(root.text(), "market");
    EXPECT_EQ(root.root(), "market");

    std::string id = "OFFER-17";
    WidgetPath offer = root.child(Segment::key(id)).child(Segment::name("buy"));
    // Clearing the source string shows that the path keeps its own copy of the text.
    id.clear();
    EXPECT_EQ(offer.text(), "market/OFFER-17/buy");
    EXPECT_EQ(offer.root(), "market");
    EXPECT_EQ(root.text(), "market");  // child makes a new path

    EXPECT_EQ(WidgetPath::root_of("options"), "options");
    EXPECT_EQ(WidgetPath::root_of("options/video/scale"), "options");
    // The root is what stands before the first slash, so a leading slash gives an empty one.
    EXPECT_EQ(WidgetPath::root_of(""), "");
    EXPECT_EQ(WidgetPath::root_of("/leading"), "");
}

}  // namespace
