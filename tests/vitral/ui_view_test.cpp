// The view model: fixed tag and enumeration numbers, plain data, builders
// that copy into scratch memory.
#include <cstring>
#include <type_traits>

#include <gtest/gtest.h>

#include "base/arena.h"
#include "vitral/view.h"

namespace vitral {
namespace {

// The numbers are part of the model: hosts and tools may store them.
static_assert(uint64_t(View_Tag::None) == 0);
// The values run from 0 to 30 without a gap, which is what lets each_variant_sets_its_tag use a
// row's index as its tag number.
static_assert(uint64_t(View_Tag::Rect) == 1 && uint64_t(View_Tag::Gradient_Rect) == 2);
static_assert(uint64_t(View_Tag::Text) == 3 && uint64_t(View_Tag::Stack) == 4);
static_assert(uint64_t(View_Tag::Wrap_Row) == 5 && uint64_t(View_Tag::Clip) == 6);
static_assert(uint64_t(View_Tag::Spacer) == 7 && uint64_t(View_Tag::Flex) == 8);
static_assert(uint64_t(View_Tag::Button) == 9 && uint64_t(View_Tag::Text_Input) == 10);
static_assert(uint64_t(View_Tag::Checkbox) == 11 && uint64_t(View_Tag::Radio) == 12);
static_assert(uint64_t(View_Tag::Toggle) == 13 && uint64_t(View_Tag::Slider) == 14);
static_assert(uint64_t(View_Tag::Progress) == 15 && uint64_t(View_Tag::Scroll) == 16);
static_assert(uint64_t(View_Tag::Overlay) == 17 && uint64_t(View_Tag::Select) == 18);
static_assert(uint64_t(View_Tag::Tooltip) == 19 && uint64_t(View_Tag::Zone) == 20);
static_assert(uint64_t(View_Tag::Dialog) == 21 && uint64_t(View_Tag::Image) == 22);
static_assert(uint64_t(View_Tag::Split) == 23 && uint64_t(View_Tag::Link) == 24);
static_assert(uint64_t(View_Tag::Toast) == 25 && uint64_t(View_Tag::Deferred) == 26);
static_assert(uint64_t(View_Tag::Canvas) == 27 && uint64_t(View_Tag::Spinner) == 28);
static_assert(uint64_t(View_Tag::Rich_Text) == 29 && uint64_t(View_Tag::Opacity) == 30);
// One more than the highest value, Opacity at 30, because None takes 0. A tag added at the end
// must raise this and also get a row in the table below, whose length is compared with it.
static_assert(VIEW_TAG_COUNT == 31);
static_assert(sizeof(View_Tag) == 8, "the tag is an unsigned 64-bit number");

// Inserting or reordering an enumerator stops the build here instead of silently changing what a
// stored number means.
static_assert(int(Stack_Direction::Row) == 0 && int(Stack_Direction::Column) == 1);
static_assert(int(Main_Align::Start) == 0 && int(Main_Align::Center) == 1 &&
              int(Main_Align::End) == 2 && int(Main_Align::Space_Between) == 3 &&
              int(Main_Align::Space_Around) == 4);
static_assert(int(Cross_Align::Start) == 0 && int(Cross_Align::Center) == 1 &&
              int(Cross_Align::End) == 2 && int(Cross_Align::Stretch) == 3);
// The one-byte size is pinned along with the values, so a change of the underlying type breaks the
// build too.
static_assert(int(Text_Overflow::Visible) == 0 && int(Text_Overflow::Clip) == 1 &&
              int(Text_Overflow::Ellipsis) == 2 && sizeof(Text_Overflow) == 1);
static_assert(int(Image_Fit::Fill) == 0 && int(Image_Fit::Contain) == 1 &&
              int(Image_Fit::Cover) == 2 && int(Image_Fit::None) == 3);
static_assert(int(Overlay_Placement::Below) == 0 && int(Overlay_Placement::Above) == 1);
static_assert(int(Toast_Anchor::Top_Left) == 0 && int(Toast_Anchor::Top_Center) == 1 &&
              int(Toast_Anchor::Top_Right) == 2 && int(Toast_Anchor::Bottom_Left) == 3 &&
              int(Toast_Anchor::Bottom_Center) == 4 && int(Toast_Anchor::Bottom_Right) == 5);
static_assert(int(Mark_Style::Squiggle) == 0 && int(Mark_Style::Underline) == 1 &&
              int(Mark_Style::Highlight) == 2 && sizeof(Mark_Style) == 1);
static_assert(int(Text_Weight::Regular) == 0 && int(Text_Weight::Bold) == 1);
static_assert(int(Cursor_Shape::Default) == 0 && int(Cursor_Shape::Pointer) == 1 &&
              int(Cursor_Shape::Text) == 2 && int(Cursor_Shape::Crosshair) == 3 &&
              int(Cursor_Shape::Move) == 4 && int(Cursor_Shape::NS_Resize) == 5 &&
              int(Cursor_Shape::EW_Resize) == 6 && int(Cursor_Shape::NWSE_Resize) == 7 &&
              int(Cursor_Shape::NESW_Resize) == 8 && int(Cursor_Shape::Not_Allowed) == 9);

// Plain data: copying bytes copies the tree.
static_assert(std::is_trivially_copyable_v<View>);
// No destructor runs for a View, so an arena reset can drop the children in scratch memory without
// visiting them. A member that owns memory would break this.
static_assert(std::is_trivially_destructible_v<View>);
static_assert(std::is_standard_layout_v<View>);
static_assert(std::is_trivially_copyable_v<Overlay_Entry>);

// Gives back the scratch memory that col, row and overlay take, so nothing built there may be used
// once the test ends.
struct VitralViewScratch : ::testing::Test {
    void TearDown() override { base::arena_reset(base::g_scratch); }
};

// Converting a variant struct to View has to store the matching tag. The order of the rows is part
// of the check, since row i must also carry the number i. No child arrays are built, so the
// scratch fixture is not needed.
TEST(VitralView, each_variant_sets_its_tag) {
    struct Row {
        View v;
        View_Tag tag;
    };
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
    // Without this a new tag with no row would go unnoticed, as the loop checks just the rows that
    // exist.
    ASSERT_EQ(std::size(rows), VIEW_TAG_COUNT);
    for (size_t i = 0; i < std::size(rows); i++) {
        EXPECT_EQ(rows[i].v.tag, rows[i].tag) << i;
        // Ties the tag to a plain number as well as to its enumerator: row 3 is View_Text and must
        // hold 3.
        EXPECT_EQ(uint64_t(rows[i].v.tag), i);
    }
}

// The children come from temporary lists that die at the end of the statement, so the stacks stay
// usable afterwards only because the builders copy them.
TEST_F(VitralViewScratch, col_and_row_copy_children_into_scratch) {
    View_Text a{};
    a.str = "a";
    View_Rect b{};
    b.size = {3, 4};
    size_t before = base::g_scratch.total;
    View_Stack c = col(View_Stack{.spacing = 5}, {a, b});
    // Two children need room for at least two Views. The check is not for equality, which leaves
    // the arena free to count padding as well.
    EXPECT_GE(base::g_scratch.total - before, 2 * sizeof(View));
    // The argument names no direction, so this checks the one col gives, while the spacing of 5
    // passes through unchanged.
    EXPECT_EQ(c.direction, Stack_Direction::Column);
    EXPECT_EQ(c.spacing, 5);
    ASSERT_EQ(c.children.size(), 2u);
    EXPECT_EQ(c.children[0].tag, View_Tag::Text);
    EXPECT_EQ(c.children[0].text.str, "a");
    EXPECT_EQ(c.children[1].rect.size.y, 4);

    // The argument asks for Column and the result must still be Row: the function called decides
    // the direction, not the field.
    View_Stack r = row(View_Stack{.direction = Stack_Direction::Column}, {View(c)});
    EXPECT_EQ(r.direction, Stack_Direction::Row);
    ASSERT_EQ(r.children.size(), 1u);
    // The copy is shallow. The inner stack is copied into r's children, but its span still points
    // at the array made for c, so that array must live as long as r is used.
    EXPECT_EQ(r.children[0].stack.children.data(), c.children.data());

    // A stack without children is valid input and gives an empty span.
    View_Stack empty = col(View_Stack{}, base::Span<const View>());
    EXPECT_TRUE(empty.children.empty());
}

TEST_F(VitralViewScratch, overlay_points_at_a_scratch_copy) {
    View child = View_Spacer{7};
    View_Overlay o = overlay(View_Overlay{.opacity = 1}, child);
    ASSERT_NE(o.child, nullptr);
    // A pointer to the caller's own View would dangle as soon as that variable went out of scope,
    // so the address has to differ.
    EXPECT_NE(o.child, &child);
    child.spacer.size = 9;  // the copy does not follow the original
    EXPECT_EQ(o.child->tag, View_Tag::Spacer);
    EXPECT_EQ(o.child->spacer.size, 7);
    EXPECT_EQ(o.opacity, 1);
}

// Checks at run time what the plain-data assertions above promise, with a root whose children lie
// in scratch memory.
TEST_F(VitralViewScratch, a_byte_copy_of_a_tree_is_the_same_tree) {
    View leaf = View_Text{.str = "label", .size = 11};
    View tree = col(View_Stack{.padding = 2}, {leaf, View_Spacer{4}});
    View copy;
    // Just the root's own bytes are copied. The span inside them still points at the children col
    // placed in scratch, so both trees share those children and both end with the next arena
    // reset.
    std::memcpy(static_cast<void*>(&copy), &tree, sizeof(View));
    Overlay_Entry e{{1, 2}, {3, 4}, copy, 8, 1};
    // The tag and the child count must hold before the stack fields are read and the children
    // indexed, so these two stop the test on failure.
    ASSERT_EQ(e.child.tag, View_Tag::Stack);
    ASSERT_EQ(e.child.stack.children.size(), 2u);
    EXPECT_EQ(e.child.stack.children[0].text.str, "label");
    EXPECT_EQ(e.child.stack.children[1].spacer.size, 4);
    EXPECT_EQ(e.child.stack.padding, 2);
}

}  // namespace
}  // namespace vitral
