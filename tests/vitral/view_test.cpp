// The view model: fixed tag and enumeration numbers, plain data, builders
// that copy into scratch memory.
#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "vitral/view.h"

namespace vitral {
namespace {

// A zeroed view is no view: builders and containers rely on it. The widths
// are part of the records' layout; no other enumerator number leaves the
// toolkit, so none is pinned here.
static_assert(uint64_t(View_Tag::None) == 0);
static_assert(sizeof(View_Tag) == 8, "the tag is an unsigned 64-bit number");
static_assert(sizeof(Text_Overflow) == 1 && sizeof(Mark_Style) == 1);

// Plain data: copying bytes copies the tree.
static_assert(std::is_trivially_copyable_v<View>);
// Views in scratch memory vanish with an arena reset, which runs no destructors, so a view may not
// own anything that needs one.
static_assert(std::is_trivially_destructible_v<View>);
static_assert(std::is_standard_layout_v<View>);
// An entry holds its view by value, so it can be plain data only as long as the view is.
static_assert(std::is_trivially_copyable_v<Overlay_Entry>);

// Builders put children into the global scratch arena. The reset after each test frees them, so no
// view built in a test may be used after it.
struct VitralViewScratch : ::testing::Test {
    void TearDown() override { base::arena_reset(base::g_scratch); }
};

TEST(VitralView, each_variant_sets_its_tag) {
    struct Row {
        View v;
        View_Tag tag;
    };
    // The order matters: a row's position must equal the number of its tag, with None at 0. A new
    // tag needs its row at the same place as in the enumeration.
    const Row rows[] = {
        {View(), View_Tag::None},
        {View_Rect{}, View_Tag::Rect},
        {View_Gradient_Rect{}, View_Tag::Gradient_Rect},
        {View_Text{}, View_Tag::Text},
        {View_Stack{}, View_Tag::Stack},
        {View_Wrap_Row{}, View_Tag::Wrap_Row},
        {View_Clip{}, View_Tag::Clip},
        {View_Spacer{}, View_Tag::Spacer},
        {View_Flex{}, View_Tag::Flex},
        {View_Button{}, View_Tag::Button},
        {View_Text_Input{}, View_Tag::Text_Input},
        {View_Checkbox{}, View_Tag::Checkbox},
        {View_Radio{}, View_Tag::Radio},
        {View_Toggle{}, View_Tag::Toggle},
        {View_Slider{}, View_Tag::Slider},
        {View_Progress{}, View_Tag::Progress},
        {View_Scroll{}, View_Tag::Scroll},
        {View_Overlay{}, View_Tag::Overlay},
        {View_Select{}, View_Tag::Select},
        {View_Tooltip{}, View_Tag::Tooltip},
        {View_Zone{}, View_Tag::Zone},
        {View_Dialog{}, View_Tag::Dialog},
        {View_Image{}, View_Tag::Image},
        {View_Split{}, View_Tag::Split},
        {View_Link{}, View_Tag::Link},
        {View_Toast{}, View_Tag::Toast},
        {View_Deferred{}, View_Tag::Deferred},
        {View_Canvas{}, View_Tag::Canvas},
        {View_Spinner{}, View_Tag::Spinner},
        {View_Rich_Text{}, View_Tag::Rich_Text},
        {View_Opacity{}, View_Tag::Opacity},
    };
    // A tag added without a row here fails at this count, before the loop compares anything.
    ASSERT_EQ(std::size(rows), VIEW_TAG_COUNT);
    for (size_t i = 0; i < std::size(rows); i++) {
        EXPECT_EQ(rows[i].v.tag, rows[i].tag) << i;
        EXPECT_EQ(uint64_t(rows[i].v.tag), i);
    }
}

TEST_F(VitralViewScratch, col_and_row_copy_children_into_scratch) {
    View_Text a{};
    a.str = "a";
    View_Rect b{};
    b.size = {3, 4};
    size_t before = base::g_scratch.total;
    View_Stack c = col(View_Stack{.spacing = 5}, {a, b});
    // The arena's total grows by at least the two child views, which shows that they were copied
    // and not merely pointed at. It may grow by more, so the check is a lower bound.
    EXPECT_GE(base::g_scratch.total - before, 2 * sizeof(View));
    EXPECT_EQ(c.direction, Stack_Direction::Column);
    EXPECT_EQ(c.spacing, 5);
    ASSERT_EQ(c.children.size(), 2u);
    EXPECT_EQ(c.children[0].tag, View_Tag::Text);
    EXPECT_EQ(c.children[0].text.str, "a");
    EXPECT_EQ(c.children[1].rect.size.y, 4);

    View_Stack r = row(View_Stack{.direction = Stack_Direction::Column}, {View(c)});
    // The builder's own direction wins over the Column passed in.
    EXPECT_EQ(r.direction, Stack_Direction::Row);
    ASSERT_EQ(r.children.size(), 1u);
    // The copy is shallow: the nested stack is copied as a record, but its span still points at
    // the same two children. Both stacks therefore depend on the same scratch memory.
    EXPECT_EQ(r.children[0].stack.children.data(), c.children.data());

    View_Stack empty = col(View_Stack{}, base::Span<const View>());
    EXPECT_TRUE(empty.children.empty());
}

TEST_F(VitralViewScratch, overlay_points_at_a_scratch_copy) {
    View child = View_Spacer{7};
    View_Overlay o = overlay(View_Overlay{.opacity = 1}, child);
    ASSERT_NE(o.child, nullptr);
    // A pointer to the caller's view would dangle once that local is gone, so the builder has to
    // store another address.
    EXPECT_NE(o.child, &child);
    child.spacer.size = 9;  // the copy does not follow the original
    EXPECT_EQ(o.child->tag, View_Tag::Spacer);
    EXPECT_EQ(o.child->spacer.size, 7);
    EXPECT_EQ(o.opacity, 1);
}

TEST_F(VitralViewScratch, a_byte_copy_of_a_tree_is_the_same_tree) {
    View leaf = View_Text{.str = "label", .size = 11};
    View tree = col(View_Stack{.padding = 2}, {leaf, View_Spacer{4}});
    View copy;
    std::memcpy(static_cast<void*>(&copy), &tree, sizeof(View));
    // The entry takes the root by value while its children stay in the arena, shared with the
    // original tree. The entry is thus valid only until the next arena reset, after which its
    // child span points at memory that may be reused.
    Overlay_Entry e{{1, 2}, {3, 4}, copy, 8, 1};
    ASSERT_EQ(e.child.tag, View_Tag::Stack);
    ASSERT_EQ(e.child.stack.children.size(), 2u);
    EXPECT_EQ(e.child.stack.children[0].text.str, "label");
    EXPECT_EQ(e.child.stack.children[1].spacer.size, 4);
    EXPECT_EQ(e.child.stack.padding, 2);
}

}  // namespace
}  // namespace vitral
