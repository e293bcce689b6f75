// The widget kit's base view, drawing, widgets, controls and buttons, driven
// by injected clock times, keys and presses. Expected values are worked out
// by hand from the kit's rules; pixels come from the software renderer.
#include <gtest/gtest.h>

#include <limits.h>
#include <math.h>

#include <vector>

#include "bar/widgets/PWButtons.h"
#include "framework/core/PWTimer.h"
#include "graphics/PWBlit.h"
#include "tests/bar/widgets/widget_test_support.h"

namespace {

// A root of a given size whose clock follows the injected times exactly.
PWWidget *NewRoot(int32_t w, int32_t h)
{
    PWWidget *root = new PWWidget(nullptr);
    root->SetSize(w, h);
    root->GetTimer()->SetSmoothing(0);
    return root;
}

class Focusable : public PWWidget {
public:
    explicit Focusable(PWWidget *parent) : PWWidget(parent) {}
    bool IsFocusable() override { return true; }
};

struct Counter : public PWListener {
    int count = 0;
    void *argument = nullptr;
    float value = 0;
    void ReceiveMessage(uint32_t code, void *arg, PWBroadcaster *sender) override
    {
        if (code != kPWMessageControlChanged)
            return;
        ++count;
        argument = arg;
        if (sender)
            value = *reinterpret_cast<float *>(sender);
    }
};

TEST(WidgetBase, SizeLimitsAndRules)
{
    PWWidget *root = NewRoot(200, 100);
    PWWidget *w = new PWWidget(root);
    w->SetMinSize(30, 30);
    w->SetSize(5, 5);
    EXPECT_EQ(w->Width(), 30);
    EXPECT_EQ(w->Height(), 30);
    w->SetMaxSize(128, 128);
    w->SetSize(500, 500);
    EXPECT_EQ(w->Width(), 128);
    EXPECT_EQ(w->Height(), 128);

    PWWidget *follower = new PWWidget(root);
    follower->SetSizeRule(1, -20, 0, 0);
    follower->SetSize(7, 9);
    root->SetSize(300, 150);  // applies the children's rules
    EXPECT_EQ(follower->Width(), 280);
    EXPECT_EQ(follower->Height(), 9);
    delete root;
}

TEST(WidgetBase, AnchorsPlaceWidgetsByCodes)
{
    // target 100,50 .. 140,70 (40 x 20) inside a parent at 10,10; own 10 x 6.
    struct Case {
        int th, oh, tv, ov, x, y;
    } cases[] = {
        {1, 2, 4, 4, 140, 50},   // right of the target, tops aligned
        {2, 1, 5, 5, 90, 64},    // left of it, bottoms aligned
        {3, 3, 3, 3, 115, 57},   // centred on it
        {1, 1, 5, 4, 130, 70},   // right edges, below it
        {0, 0, 0, 0, 0, 0},      // no point: the origin
    };
    for (const Case &c : cases) {
        PWWidget *root = NewRoot(400, 300);
        PWWidget *parent = new PWWidget(root);
        parent->MoveTo(10, 10);
        parent->SetSize(300, 200);
        PWWidget *target = new PWWidget(parent);
        target->MoveTo(100, 50);
        target->SetSize(40, 20);
        PWWidget *w = new PWWidget(parent);
        w->SetSize(10, 6);
        w->SetAnchor(target, c.th, c.oh, 0, c.tv, c.ov, 0);
        root->ClearLayoutPass();
        root->Layout();
        EXPECT_EQ(w->Left(), c.x) << c.th << c.oh << c.tv << c.ov;
        EXPECT_EQ(w->Top(), c.y) << c.th << c.oh << c.tv << c.ov;
        delete root;
    }
    // Centred in the parent wherever the parent sits.
    for (int px : {0, 37, 120}) {
        PWWidget *root = NewRoot(400, 300);
        PWWidget *parent = new PWWidget(root);
        parent->MoveTo(px, px / 2);
        parent->SetSize(101, 51);
        PWWidget *w = new PWWidget(parent);
        w->SetSize(21, 11);
        w->AnchorToParent(3, 3, 0, 3, 3, 0);
        root->ClearLayoutPass();
        root->Layout();
        EXPECT_EQ(w->Left(), 50 - 10);
        EXPECT_EQ(w->Top(), 25 - 5);
        delete root;
    }
    // Only the parent and siblings can be targets.
    PWWidget *root = NewRoot(10, 10);
    PWWidget *a = new PWWidget(root);
    PWWidget *b = new PWWidget(a);
    PWWidget *c = new PWWidget(root);
    EXPECT_EQ(b->SetAnchor(c, 1, 1, 0, 1, 1, 0), c);
    EXPECT_EQ(b->GetAnchorTarget(), nullptr);
    EXPECT_EQ(b->SetAnchor(b, 1, 1, 0, 1, 1, 0), b);
    EXPECT_EQ(b->GetAnchorTarget(), nullptr);
    EXPECT_EQ(c->SetAnchor(nullptr, 1, 1, 0, 1, 1, 0), nullptr);
    delete root;
}

TEST(WidgetBase, DepthOrdersDrawingAndHitsWhateverTheDepths)
{
    RecordingRenderer r(100, 100);
    PWWidget *root = NewRoot(100, 100);
    std::vector<PWImageWidget *> ws;
    // Depths far apart: a subtracting comparator would overflow here.
    const int32_t depths[] = {INT_MAX, 0, INT_MIN, 0};
    for (int i = 0; i < 4; ++i) {
        PWImageWidget *w = new PWImageWidget(root);
        PWMemoryImage *image = new PWMemoryImage();
        image->Allocate(4, 4, 32);
        w->LoadFromImage(image);
        image->Release();
        w->MoveTo(10 + i, 10);
        w->SetSize(20, 20);
        w->SetDepth(depths[i]);
        ws.push_back(w);
    }
    r.Frame(root, 0);
    ASSERT_EQ(r.quads.size(), 4u);
    // Lowest first; of the two at 0, the one added later is in front (last).
    EXPECT_NEAR(r.quads[0].left, 12, 0.01);
    EXPECT_NEAR(r.quads[1].left, 11, 0.01);
    EXPECT_NEAR(r.quads[2].left, 13, 0.01);
    EXPECT_NEAR(r.quads[3].left, 10, 0.01);
    EXPECT_EQ(root->MouseDown(15, 15, 1), ws[0]);
    ws[0]->SetDepth(INT_MIN);
    EXPECT_EQ(root->MouseDown(15, 15, 1), ws[3]);
    // Hidden widgets are neither drawn nor hit.
    ws[3]->SetOpacity(0);
    EXPECT_EQ(root->MouseDown(15, 15, 1), ws[1]);
    r.Forget();
    r.Frame(root, 10);
    EXPECT_EQ(r.quads.size(), 3u);
    delete root;
}

TEST(WidgetBase, FocusRules)
{
    PWWidget *root = NewRoot(100, 100);
    Focusable *a = new Focusable(root);
    Focusable *b = new Focusable(root);
    PWWidget *plain = new PWWidget(root);
    EXPECT_EQ(root->GetRootFocus(), a);  // the first focusable child added
    b->SetOpacity(0);
    root->SetFocus(b);  // invisible: the first focusable instead
    EXPECT_EQ(root->GetRootFocus(), a);
    b->SetOpacity(1);
    root->SetFocus(b);
    EXPECT_EQ(root->GetRootFocus(), b);
    EXPECT_TRUE(b->HasFocusPanel());
    EXPECT_FALSE(a->HasFocusPanel());
    EXPECT_EQ(root->LastFocusable(), b);  // the plain last child is skipped
    (void)plain;
    bool handled = false;
    root->DispatchKey(kPWKeyUp, 0, &handled);
    EXPECT_TRUE(handled);
    EXPECT_EQ(root->GetRootFocus(), a);
    root->SetFocus(nullptr);
    EXPECT_EQ(root->GetRootFocus(), nullptr);
    EXPECT_EQ(root->DispatchKey(kPWKeyUp, 0, &handled), nullptr);
    EXPECT_FALSE(handled);
    delete root;
}

TEST(WidgetBase, DeletingAWidgetLeavesNoPointerToIt)
{
    PWWidget *root = NewRoot(100, 100);
    PWWidget *box = new PWWidget(root);
    Focusable *deep = new Focusable(new PWWidget(box));
    PWWidget *sibling = new PWWidget(root);
    sibling->SetAnchor(box, 1, 2, 0, 4, 4, 0);
    root->SetFocus(deep);
    ASSERT_EQ(root->GetRootFocus(), deep);
    delete box;  // directly, with the focus deep inside and a sibling anchored to it
    EXPECT_EQ(root->CountChildren(), 1);
    EXPECT_EQ(root->GetDepthList().Count(), 1);
    EXPECT_EQ(sibling->GetAnchorTarget(), nullptr);
    EXPECT_NE(root->GetRootFocus(), deep);
    root->ClearLayoutPass();
    root->Layout();
    // RemoveChild keeps the child alive, parentless, on its own clock.
    Focusable *kept = new Focusable(root);
    root->SetFocus(kept);
    root->RemoveChild(kept);
    EXPECT_EQ(kept->GetParent(), nullptr);
    EXPECT_EQ(root->GetRootFocus(), nullptr);
    delete root;
    EXPECT_NE(kept->GetTimer(), nullptr);
    kept->Fade(1);
    delete kept;
}

// Filling, emptying and clearing a widget of n children steps on each widget
// a bounded number of times, wherever in the tree it sits and whatever else
// the tree holds (a menu page that remembers an opener anywhere, focusable
// children, a column of children anchored one below the other).
TEST(WidgetBase, ChildListsCostLinearVisits)
{
    enum Order { kClear, kFromFront, kFromBack, kRemoveFromFront };
    struct Case {
        const char *name;
        int kind;  // 0 plain widget, 1 box panel (an anchor chain), 2 menu page
        bool focusable;
        Order order;
    } cases[] = {
        {"plain, cleared", 0, false, kClear},
        {"plain, deleted from the front", 0, false, kFromFront},
        {"plain, deleted from the back", 0, false, kFromBack},
        {"plain, removed from the front", 0, false, kRemoveFromFront},
        {"box panel, deleted from the front", 1, false, kFromFront},
        {"box panel, cleared", 1, true, kClear},
        {"menu page of focusables, cleared", 2, true, kClear},
        {"menu page of focusables, deleted from the front", 2, true, kFromFront},
    };
    for (const Case &c : cases) {
        uint64_t visits[2][2];  // [size][0 filling, 1 emptying]
        for (int size = 0; size < 2; ++size) {
            const int n = 1000 * (size + 1);
            PWWidget *root = NewRoot(400, 300);
            PWMenuPage *elsewhere = new PWMenuPage(new PWWidget(root));
            PWWidget *mid = new PWWidget(root);
            PWWidget *holder = c.kind == 1   ? new PWBoxPanel(mid)
                               : c.kind == 2 ? static_cast<PWWidget *>(new PWMenuPage(mid))
                                             : new PWWidget(mid);
            std::vector<PWWidget *> kids;
            uint64_t start = PWWidget::VisitCount();
            for (int i = 0; i < n; ++i)
                kids.push_back(c.focusable ? new Focusable(holder) : new PWWidget(holder));
            (void)root->GetRootFocus();  // settles the focus the children may take
            elsewhere->SetOpener(kids[n / 2]);
            visits[size][0] = PWWidget::VisitCount() - start;
            ASSERT_EQ(holder->CountChildren(), n) << c.name;
            start = PWWidget::VisitCount();
            switch (c.order) {
            case kClear: holder->Clear(); break;
            case kFromFront:
                for (PWWidget *w : kids)
                    delete w;
                break;
            case kFromBack:
                for (int i = n - 1; i >= 0; --i)
                    delete kids[i];
                break;
            case kRemoveFromFront:
                for (PWWidget *w : kids)
                    holder->RemoveChild(w);
                break;
            }
            visits[size][1] = PWWidget::VisitCount() - start;
            EXPECT_EQ(holder->CountChildren(), 0) << c.name;
            EXPECT_EQ(holder->GetDepthList().Count(), 0) << c.name;
            EXPECT_EQ(elsewhere->GetOpener(), nullptr) << c.name;
            EXPECT_TRUE(root->GetRootFocus() == nullptr || root->Holds(root->GetRootFocus())) << c.name;
            if (c.order == kRemoveFromFront)
                for (PWWidget *w : kids)
                    delete w;
            delete root;
        }
        // Twice the children, about twice the visits (a quadratic walk gives 4x).
        for (int phase = 0; phase < 2; ++phase)
            EXPECT_LT((double)visits[1][phase], 2.6 * (double)visits[0][phase])
                << c.name << (phase ? ", emptying: " : ", filling: ") << visits[0][phase] << " then "
                << visits[1][phase];
    }
}

// The root's focus only ever names a widget of its tree: a widget outside
// it is refused, and a subtree that kept a focus of its own as a root gives
// it up on joining a tree. Deleting those widgets afterwards leaves nothing
// for a key or a frame to read (the freed-block guard faults at once).
TEST(WidgetBase, FocusNeverNamesAWidgetOutsideTheTree)
{
    RecordingRenderer r(100, 100);
    PWWidget *root = NewRoot(100, 100);
    Focusable *inside = new Focusable(root);
    new PWWidget(root);
    ASSERT_EQ(root->GetRootFocus(), inside);
    bool handled;

    Focusable *detached = new Focusable(nullptr);
    root->SetFocus(detached);
    EXPECT_EQ(root->GetRootFocus(), inside);
    inside->GetParent()->RemoveChild(inside);  // the tree has no focus left
    detached->SetFocus(nullptr);
    root->SetFocus(detached);
    EXPECT_EQ(root->GetRootFocus(), nullptr);
    delete detached;
    root->DispatchKey(kPWKeyDown, 0, &handled);
    r.Frame(root, 16);

    // A subtree focused as its own root, then added straight to the tree.
    PWWidget *box = new PWWidget(nullptr);
    Focusable *kept = new Focusable(box);
    box->SetFocus(kept);
    ASSERT_EQ(box->GetRootFocus(), kept);
    root->AddChild(box);
    root->SetFocus(inside);  // not in the tree any more: refused
    delete kept;
    root->RemoveChild(box);
    EXPECT_EQ(box->GetRootFocus(), nullptr);
    box->DispatchKey(kPWKeyDown, 0, &handled);
    r.Frame(box, 32);
    delete box;
    delete inside;
    r.Frame(root, 48);
    delete root;
}

TEST(WidgetBase, ShownDisabledAndTheRegistry)
{
    PWWidget *root = NewRoot(100, 100);
    PWWidget *parent = new PWWidget(root);
    Focusable *child = new Focusable(parent);
    EXPECT_TRUE(child->IsShown());
    parent->SetDisabled(true);
    EXPECT_TRUE(child->IsDisabled());
    EXPECT_FALSE(child->IsShown());
    parent->SetDisabled(false);
    parent->SetOpacity(0.1f);  // not above 0.1
    EXPECT_FALSE(child->IsShown());
    EXPECT_EQ(root->MouseDown(5, 5, 1), root);
    // Focus panels follow the root's switch.
    parent->SetOpacity(1);
    root->SetFocus(child);
    EXPECT_TRUE(child->HasFocusPanel());
    root->SetFocusPanelEnabled(false);
    EXPECT_FALSE(child->HasFocusPanel());
    delete root;

    PWWidgetRegistry *registry = PWWidgetRegistry::Get();
    EXPECT_EQ(PWWidgetRegistry::Get(), registry);
    EXPECT_FALSE(registry->InFirst(PWString("button")));
    registry->First().PutByName("button", 6, nullptr, registry, false);
    EXPECT_TRUE(registry->InFirst(PWString("button")));
    EXPECT_FALSE(registry->InSecond(PWString("button")));
}

TEST(WidgetDrawing, FadesAutoHideAndSlidesFollowTheClock)
{
    RecordingRenderer r(100, 100);
    PWWidget *root = NewRoot(100, 100);
    PWWidget *w = new PWWidget(root);
    w->SetOpacity(0);
    r.Frame(root, 1000);
    w->Fade(3);
    r.Frame(root, 1000 + 167);
    EXPECT_NEAR(w->GetOpacity(), 0.501, 0.002);
    r.Frame(root, 1000 + 333);
    EXPECT_NEAR(w->GetOpacity(), 0.999, 0.002);
    r.Frame(root, 1000 + 334);
    EXPECT_FLOAT_EQ(w->GetOpacity(), 1.0f);
    r.Frame(root, 1400);
    EXPECT_FLOAT_EQ(w->GetOpacity(), 1.0f);

    // AutoHide (2): visible for two seconds, then out at rate 3.
    w->SetOpacity(0);
    w->AutoHide(2);
    r.Frame(root, 2000);
    r.Frame(root, 3300);
    EXPECT_FLOAT_EQ(w->GetOpacity(), 1.0f);
    r.Frame(root, 3410);  // past the hide time: the fade starts now
    EXPECT_FLOAT_EQ(w->GetOpacity(), 1.0f);
    EXPECT_FLOAT_EQ(w->GetFadeRate(), -3.0f);
    r.Frame(root, 3410 + 100);
    EXPECT_NEAR(w->GetOpacity(), 0.7, 0.002);
    r.Frame(root, 3410 + 400);
    EXPECT_FLOAT_EQ(w->GetOpacity(), 0.0f);

    // A slide from 0 to 100 over a second (on a shown widget: hidden ones
    // are not drawn, so they do not move).
    w->Show(true);
    w->SlideContent(0, 0, 100, -50, 1.0f);
    r.Frame(root, 4010);
    EXPECT_NEAR(w->ContentOffsetX(), 20, 0.01);
    EXPECT_NEAR(w->ContentOffsetY(), -10, 0.01);
    r.Frame(root, 5000);
    EXPECT_FLOAT_EQ(w->ContentOffsetX(), 100);
    delete root;
}

TEST(WidgetDrawing, AlphaHandedDownAndOpacitySquaredUnderAFocusPanel)
{
    RecordingRenderer r(400, 300);
    PWWidget *root = NewRoot(400, 300);
    PWWidget *mid = new PWWidget(root);
    mid->MoveTo(100, 50);
    mid->SetOpacity(0.5f);
    PWImageWidget *image = new PWImageWidget(mid);
    PWMemoryImage *pixels = new PWMemoryImage();
    pixels->Allocate(4, 4, 32);
    image->LoadFromImage(pixels);
    pixels->Release();
    image->MoveTo(10, 20);
    image->SetSize(30, 40);
    r.Frame(root, 0);
    ASSERT_EQ(r.quads.size(), 1u);
    // 1:1 pixels, origin top-left, children under their parent's corner.
    EXPECT_NEAR(r.quads[0].left, 110, 0.01);
    EXPECT_NEAR(r.quads[0].top, 70, 0.01);
    EXPECT_NEAR(r.quads[0].right, 140, 0.01);
    EXPECT_NEAR(r.quads[0].bottom, 110, 0.01);
    // root 1 -> mid's children get 1 x 0.5 x 0.5 (the parent's opacity
    // twice), then the image multiplies its own opacity (1) in.
    EXPECT_EQ(r.quads[0].colour.alpha, PWFloatToByte(0.25f));

    // A focused control's panel: opacity squared for its content.
    r.Forget();
    class Box : public Focusable {
    public:
        using Focusable::Focusable;
        float seen = -1;
        void Draw(PWRenderer *, float a) override { seen = a; }
    };
    Box *box = new Box(root);
    box->SetSize(20, 100);
    box->SetOpacity(0.5f);
    root->SetFocus(box);
    r.Frame(root, 10);
    EXPECT_FLOAT_EQ(box->seen, 0.25f);
    // The panel: radius 10 (half the smaller side), 10 points a corner.
    int strips = 0, fans = 0;
    for (const RecordedRun &run : r.runs) {
        if (run.type == kPWLineStrip && run.xy.size() == 2 * 45) {
            ++strips;
            EXPECT_NEAR(run.xy[0], -7 + 10, 0.01);  // (left + r, bottom) of the grown frame
            EXPECT_NEAR(run.xy[1], 107, 0.01);
            EXPECT_NEAR(run.xy[2 * 44], run.xy[0], 0.01);  // ends where it began
            EXPECT_NEAR(run.xy[2 * 44 + 1], run.xy[1], 0.01);
        }
        if (run.type == kPWTriangleFan && run.xy.size() == 2 * 46) {
            ++fans;
            EXPECT_NEAR(run.xy[0], 10, 0.01);  // the centre first
            EXPECT_NEAR(run.xy[1], 50, 0.01);
        }
    }
    EXPECT_EQ(strips, 1);
    EXPECT_EQ(fans, 1);
    delete root;
}

TEST(WidgetDrawing, PixelsOfASmallTreeOnTheSoftwareRenderer)
{
    RecordingRenderer r(40, 30);
    r.SetClearColor(PWColor32{0, 0, 0, 255});
    PWWidget *root = NewRoot(40, 30);
    PWImageWidget *image = new PWImageWidget(root);
    PWMemoryImage *pixels = new PWMemoryImage();
    pixels->Allocate(2, 2, 32);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
            *reinterpret_cast<uint32_t *>(pixels->PixelAddress(x, y)) = 0xFFC86420u;
    image->LoadFromImage(pixels);
    pixels->Release();
    image->MoveTo(4, 6);
    image->SetSize(10, 8);
    PWSlider *slider = new PWSlider(root, PWString(""), 0);
    slider->MoveTo(0, 10);
    slider->SetValue(1);
    r.Frame(root, 0);
    PWImage *frame = r.GetFrameImage();
    auto at = [&](int x, int y) { return *reinterpret_cast<uint32_t *>(frame->PixelAddress(x, y)) & 0xFFFFFFu; };
    EXPECT_EQ(at(8, 7), 0xC86420u);  // opaque texture at full alpha
    EXPECT_EQ(at(2, 2), 0x000000u);
    EXPECT_EQ(at(15, 9), 0x000000u);
    // The slider at its maximum: its filled track (level 0.9) from x 6.
    EXPECT_EQ(at(10, 20), 0xE6E6E6u);
    EXPECT_EQ(at(5, 20), 0x000000u);  // the black frame behind the track
    delete root;
}

TEST(Widgets, TextWidgetSizesAndRenders)
{
    RecordingRenderer r(200, 100);
    PWWidget *root = NewRoot(200, 100);
    PWTextWidget *t = new PWTextWidget(root);
    t->SetText("", false);
    EXPECT_EQ(t->Width(), 0);
    EXPECT_EQ(t->Height(), 0);
    r.Frame(root, 0);
    EXPECT_EQ(t->GetImage()->GetPixMap()->width, 16);
    EXPECT_EQ(t->GetImage()->GetPixMap()->height, 16);
    t->SetText("Hello", false);  // renders at the next draw
    r.Frame(root, 10);
    EXPECT_GT(t->Width(), 10);
    EXPECT_GT(t->Height(), 5);
    EXPECT_EQ(t->Width(), t->GetImage()->GetPixMap()->width);
    const int32_t w = t->Width();
    t->SetFontSize(28);
    PWRect b;
    t->GetBounds(&b, true);
    EXPECT_GT(b.right - b.left, w);
    delete root;
}

// A stack list of n items of 75 x 75 pixels.
PWStackList *NewList(PWWidget *root, int n, std::vector<Focusable *> *items)
{
    PWStackList *list = new PWStackList(root);
    for (int i = 0; i < n; ++i) {
        Focusable *f = new Focusable(list);
        f->SetSize(75, 75);
        if (items)
            items->push_back(f);
    }
    list->Arrange();
    return list;
}

TEST(Widgets, PaginateFillsTheLastPageFromTheEnd)
{
    PWWidget *root = NewRoot(400, 1000);
    PWStackList *list = NewList(root, 10, nullptr);
    list->Paginate(230);
    ASSERT_EQ(list->CountPages(), 4);
    EXPECT_EQ(list->PageStart(0), 0);
    EXPECT_EQ(list->PageStart(1), 3);
    EXPECT_EQ(list->PageStart(2), 6);
    EXPECT_EQ(list->PageStart(3), 9);
    EXPECT_EQ(list->GetLastPageStart(), 7);  // items 7, 8, 9: item 7 again
    EXPECT_EQ(list->Height(), 229);          // three items and two gaps
    EXPECT_FALSE(list->HasPreviousPage());
    EXPECT_TRUE(list->HasNextPage());
    EXPECT_TRUE(list->ScrollToPage(3, false));
    EXPECT_EQ(list->GetCurrentPage(), 3);
    EXPECT_FALSE(list->HasNextPage());
    EXPECT_FLOAT_EQ(list->ChildAt(7)->GetFadeRate(), -0.9f);
    EXPECT_FLOAT_EQ(list->ChildAt(8)->GetFadeRate(), 6.0f);
    delete root;

    root = NewRoot(400, 1000);
    list = NewList(root, 1, nullptr);
    list->Paginate(230);
    EXPECT_EQ(list->CountPages(), 1);
    EXPECT_TRUE(list->ScrollToPage(5, false));
    EXPECT_EQ(list->GetCurrentPage(), 0);
    delete root;
}

TEST(Widgets, ScrollSlidesLastByDistance)
{
    // Pages one item long: a page step moves 77 pixels, 6 steps 462.
    struct Case {
        int itemsPerPage, target;
        float seconds;
    } cases[] = {{1, 1, 0.2f}, {6, 1, 462 / 250.0f * 0.5f}};
    for (const Case &c : cases) {
        RecordingRenderer r(100, 100);
        PWWidget *root = NewRoot(100, 2000);
        PWStackList *list = NewList(root, 12, nullptr);
        list->Paginate(75 * c.itemsPerPage + 2 * (c.itemsPerPage - 1));
        r.Frame(root, 0);
        list->ScrollToPage(c.target, true);
        EXPECT_TRUE(list->IsSliding());
        const int32_t ms = (int32_t)(c.seconds * 1000);
        r.Frame(root, ms - 5);
        EXPECT_TRUE(list->IsSliding()) << c.itemsPerPage;
        EXPECT_EQ(list->MouseDown(5, 5, 1), nullptr);  // no presses while sliding
        r.Frame(root, ms + 5);
        EXPECT_FALSE(list->IsSliding()) << c.itemsPerPage;
        delete root;
    }
}

TEST(Widgets, ArrowKeysStopAtTheEndsOfAStackList)
{
    PWWidget *root = NewRoot(400, 1000);
    std::vector<Focusable *> items;
    PWStackList *list = NewList(root, 3, &items);
    list->Paginate(1000);
    root->SetFocus(items[0]);
    bool handled;
    // {key, focus after}
    const struct {
        int32_t key;
        int index;
    } steps[] = {{kPWKeyUp, 0}, {kPWKeyDown, 1}, {kPWKeyDown, 2}, {kPWKeyDown, 2}, {kPWKeyUp, 1}};
    for (const auto &s : steps) {
        root->DispatchKey(s.key, 0, &handled);
        EXPECT_EQ(root->GetRootFocus(), items[s.index]);
    }
    delete root;
}

TEST(Widgets, BoxPanelStacksAndPagerSwitches)
{
    PWWidget *root = NewRoot(400, 300);
    PWBoxPanel *box = new PWBoxPanel(root);
    PWWidget *a = new PWWidget(box);
    a->SetSize(30, 12);
    PWWidget *b = new PWWidget(box);
    b->SetSize(20, 8);
    root->ClearLayoutPass();
    root->Layout();
    EXPECT_EQ(a->Left(), 6);
    EXPECT_EQ(a->Top(), 6);
    EXPECT_EQ(b->Left(), 6);
    EXPECT_EQ(b->Top(), 18);

    PWPager *pager = new PWPager(root);
    Focusable *p1 = new Focusable(nullptr), *p2 = new Focusable(nullptr), *p3 = new Focusable(nullptr);
    pager->AddPage(p1);
    pager->AddPage(p2);
    pager->AddPage(p3);
    EXPECT_EQ(pager->GetCurrentPage(), p1);
    EXPECT_FLOAT_EQ(p1->GetFadeRate(), 1.0f);
    EXPECT_FLOAT_EQ(p2->GetOpacity(), 0.0f);
    pager->ShowNextPage(0.5f);  // at least rate 1
    EXPECT_EQ(pager->GetCurrentPage(), p2);
    EXPECT_FLOAT_EQ(p2->GetFadeRate(), 1.0f);
    EXPECT_FLOAT_EQ(p1->GetFadeRate(), -1.0f);
    pager->ShowNextPage(4);
    pager->ShowNextPage(4);
    EXPECT_EQ(pager->GetCurrentPage(), p1);  // wrapped
    delete p1;  // the pager forgets a deleted page
    EXPECT_EQ(pager->GetCurrentPage(), nullptr);
    delete root;
}

TEST(ValueControls, ValuesClampNotifyAndShow)
{
    PWWidget *root = NewRoot(400, 300);
    PWSlider *plain = new PWSlider(root, PWString("level"), 0);
    Counter counter;
    plain->AddListener(&counter);
    plain->SetValue(5);
    EXPECT_FLOAT_EQ(plain->GetValue(), 1.0f);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.argument, static_cast<PWWidget *>(plain));
    EXPECT_FLOAT_EQ(counter.value, 1.0f);

    struct Case {
        int mode;
        bool log;
        float low, high, value;
        float stored;
        const char *shown;
    } cases[] = {
        // Two decimals through the framework's number text, which drops
        // trailing zeros and cuts the rest.
        {1, true, 1, 1000, 100, 2.0f, "100"},
        {2, false, 0, 10, 2.5f, 2.5f, "2:30"},
        {0, false, 0, 100, 42.9f, 42.9f, "42"},
        {1, false, 0, 1, 0.75f, 0.75f, "0.75"},
    };
    for (const Case &c : cases) {
        PWSlider *s = new PWSlider(root, PWString(""), c.mode);
        s->SetLogarithmic(c.log);
        s->SetRange(c.low, c.high);
        s->SetValue(c.value);
        EXPECT_NEAR(s->GetStoredValue(), c.stored, 1e-5) << c.shown;
        EXPECT_NEAR(s->GetValue(), c.value, 1e-3) << c.shown;
        EXPECT_STREQ(s->GetValueLabel()->GetText().Text(), c.shown);
    }
    delete root;
}

TEST(ValueControls, SliderPressesAndSteps)
{
    PWWidget *root = NewRoot(400, 300);
    PWSlider *s = new PWSlider(root, PWString(""), 1);
    s->SetSize(72, 20);  // a 60-pixel track
    s->MouseDown(36, 10, 1);
    EXPECT_NEAR(s->GetValue(), 0.5f, 1e-6);
    EXPECT_EQ(root->GetRootFocus(), s);
    bool handled;
    root->DispatchKey('+', 0, &handled);
    EXPECT_NEAR(s->GetValue(), 0.5f + 0.5f / 30, 1e-6);
    root->DispatchKey(kPWKeyLeft, 0, &handled);
    EXPECT_NEAR(s->GetValue(), 0.5f, 1e-6);

    // Tracks narrower than 42 pixels: presses leave the value alone.
    for (int width : {41, 30, 12, 5}) {
        PWSlider *narrow = new PWSlider(root, PWString(""), 1);
        narrow->SetSize(width, 20);
        narrow->SetValue(0.25f);
        narrow->MouseDown(width / 2 > 0 ? width / 2 : 1, 10, 1);
        EXPECT_FLOAT_EQ(narrow->GetValue(), 0.25f) << width;
        EXPECT_STREQ(narrow->GetValueLabel()->GetText().Text(), "0.25");
    }
    delete root;
}

TEST(ValueControls, KnobWrapsAndColourWheelPicks)
{
    PWWidget *root = NewRoot(400, 300);
    PWKnob *knob = new PWKnob(root, PWString(""));
    knob->SetRange(0, 6);
    knob->SetValue(6);
    root->SetFocus(knob);
    bool handled;
    root->DispatchKey('+', 0, &handled);
    EXPECT_NEAR(knob->GetValue(), 0.1f, 1e-5);  // minimum plus one step
    knob->SetValue(0);
    root->DispatchKey('-', 0, &handled);
    EXPECT_NEAR(knob->GetValue(), 5.9f, 1e-5);  // maximum minus one step
    knob->MouseDown(20, 30, 1);                  // straight below the centre
    EXPECT_NEAR(knob->GetValue(), 1.5f, 1e-5);

    PWColorControl *colour = new PWColorControl(root, PWString("tint"));
    float h, s, l;
    colour->GetHSL(&h, &s, &l);
    EXPECT_FLOAT_EQ(h, 1);
    EXPECT_FLOAT_EQ(s, 0);
    EXPECT_FLOAT_EQ(l, 0.5f);
    const int32_t radius = colour->HueSlider()->Top() / 2;
    ASSERT_GT(radius, 2);
    // Below the centre at half the radius (the bottom of the rim lies under
    // the hue slider's value label, which takes presses there), then on the
    // rim to the right of the centre.
    const int32_t cx = colour->Width() / 2;
    EXPECT_EQ(colour->MouseDown(cx, radius + radius / 2, 1), colour);
    colour->GetHSL(&h, &s, &l);
    EXPECT_NEAR(h, 0.25f, 1e-5);
    EXPECT_NEAR(s, (radius / 2) / (float)radius, 1e-5);
    EXPECT_EQ(colour->MouseDown(cx + radius, radius, 1), colour);
    colour->GetHSL(&h, &s, &l);
    EXPECT_NEAR(h, 0.0f, 1e-5);
    EXPECT_NEAR(s, 1.0f, 1e-5);
    EXPECT_EQ(colour->MouseDown(colour->Width() / 2 + radius + 1, radius, 1), nullptr);  // outside the rim
    EXPECT_EQ(colour->FirstFocusable(), colour->HueSlider());
    // A slider's change tells the colour control's listeners too.
    Counter counter;
    colour->AddListener(&counter);
    colour->LightnessSlider()->SetValue(0.3f);
    EXPECT_EQ(counter.count, 1);
    EXPECT_EQ(counter.argument, static_cast<PWWidget *>(colour));
    delete root;
}

TEST(Buttons, ImageButtonPressFlashAndAlternate)
{
    RecordingRenderer r(200, 200);
    PWWidget *root = NewRoot(200, 200);
    PWImageButton *b = new PWImageButton(root, PWString(""), nullptr);
    PWMemoryImage *face = new PWMemoryImage();
    face->Allocate(4, 4, 32);
    b->NormalImage()->CopyFrom(face);
    face->Release();
    b->MoveTo(20, 30);
    b->SetSize(40, 40);
    b->SetValue(1);  // no alternate: the normal image
    EXPECT_EQ(b->MouseDown(5, 5, 1), b);
    for (int frame = 0; frame < 6; ++frame) {
        r.Forget();
        r.Frame(root, frame * 16);
        ASSERT_GE(r.quads.size(), 1u);  // the button first, then its (empty) label
        const double inset = frame < 5 ? 3 : 0;  // five frames of flash
        EXPECT_NEAR(r.quads[0].left, 20 + inset, 0.01) << frame;
        EXPECT_NEAR(r.quads[0].bottom, 70 - inset, 0.01) << frame;
        EXPECT_NE(r.quads[0].texture, 0);
    }
    delete root;
}

// A choice button of three items at (100, 100).
PWChoiceButton *NewModeChoice(PWWidget *root)
{
    PWChoiceButton *c = new PWChoiceButton(root, PWString("mode"));
    c->MoveTo(100, 100);
    c->AddItem("one", "cmd1");
    c->AddItem("two", "cmd2");
    c->AddItem("three", "cmd3");
    return c;
}

TEST(Buttons, ChoiceButtonKeysPressesAndEmptyRows)
{
    PWWidget *root = NewRoot(400, 300);
    PWChoiceButton *c = NewModeChoice(root);
    EXPECT_EQ(c->SelectedIndex(), 0);
    EXPECT_FLOAT_EQ(c->GetMaximum(), 2);
    root->SetFocus(c);
    bool handled;
    RecordingRenderer r(400, 300);
    root->DispatchKey(kPWKeyRight, 0, &handled);  // opens
    EXPECT_TRUE(c->IsOpen());
    for (int i = 1; i <= 10; ++i)
        r.Frame(root, 16 * i);  // the list fades in
    root->DispatchKey(kPWKeyDown, 0, &handled);
    root->DispatchKey(kPWKeyDown, 0, &handled);
    root->DispatchKey(kPWKeyDown, 0, &handled);  // stays on the last
    EXPECT_EQ(c->SelectedIndex(), 2);
    root->DispatchKey(kPWKeyEscape, 0, &handled);  // back to the saved index
    EXPECT_EQ(c->SelectedIndex(), 0);
    EXPECT_FALSE(c->IsOpen());
    EXPECT_STREQ(c->GetItemText()->GetText().Text(), "one");

    // Open by a press, then press the second row.
    EXPECT_EQ(c->MouseDown(5, 5, 1), c);
    for (int i = 11; i <= 20; ++i)
        r.Frame(root, 16 * i);
    PWBoxPanel *list = c->GetList();
    const int32_t row = list->Height() / 3;
    PWWidget *picked = c->MouseDown(list->Left() + 5, list->Top() + row + row / 2, 1);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ(c->SelectedIndex(), 1);
    EXPECT_STREQ(picked->GetName().Text(), "cmd2");

    // Committing with the right arrow returns the item.
    root->DispatchKey(kPWKeyRight, 0, &handled);
    for (int i = 21; i <= 30; ++i)
        r.Frame(root, 16 * i);
    root->DispatchKey(kPWKeyDown, 0, &handled);
    PWWidget *committed = root->DispatchKey(kPWKeyRight, 0, &handled);
    ASSERT_NE(committed, nullptr);
    EXPECT_STREQ(committed->GetName().Text(), "cmd3");

    // Items too small for a pixel each: no row is hit, nothing divides by 0.
    PWChoiceButton *blank = new PWChoiceButton(root, PWString(""));
    for (int i = 0; i < 8; ++i)
        blank->AddItem("", "x");
    blank->GetList()->SetSize(0, 0);
    EXPECT_EQ(blank->MouseDown(5, 5, 1), blank);  // opens
    EXPECT_TRUE(blank->IsOpen());
    EXPECT_EQ(blank->MouseDown(5, 5, 1), nullptr);
    delete root;
}

// A press handed straight to an open choice button, at any point: a row
// worked out past the ends of the coordinates hits no item.
TEST(Buttons, ChoiceButtonPressedAnywhereHitsOnlyItsRows)
{
    RecordingRenderer r(400, 300);
    PWWidget *root = NewRoot(400, 300);
    PWChoiceButton *c = NewModeChoice(root);
    EXPECT_EQ(c->MouseDown(5, 5, 1), c);  // opens
    for (int i = 1; i <= 10; ++i)
        r.Frame(root, 16 * i);
    ASSERT_TRUE(c->IsOpen());
    ASSERT_LT(c->GetList()->Top(), 0);  // the list reaches above the button
    const int32_t points[][2] = {{5, INT_MAX}, {5, INT_MAX - 1}, {INT_MIN, INT_MAX},
                                 {INT_MAX, INT_MIN}, {5, INT_MIN}, {5, 100000}};
    for (const auto &p : points) {
        EXPECT_EQ(c->MouseDown(p[0], p[1], 1), nullptr) << p[0] << ", " << p[1];
        EXPECT_TRUE(c->IsOpen());
    }
    // The top row still takes a press at the list's top edge.
    PWWidget *top = c->MouseDown(5, c->GetList()->Top(), 1);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(top->GetName().Text(), "cmd1");
    delete root;
}

// A control's inner widgets may be cleared or deleted from outside; the
// control then does without them.
TEST(ValueControls, ClearedOrDeletedInnerWidgetsAreDoneWithout)
{
    RecordingRenderer r(400, 300);
    enum Case { kSliderClear, kValueLabel, kLabel, kHue, kSaturation, kLightness, kColourClear, kList, kItemText, kCount };
    for (int c = 0; c < kCount; ++c) {
        PWWidget *root = NewRoot(400, 300);
        PWSlider *slider = new PWSlider(root, PWString("level"), 1);
        PWColorControl *colour = new PWColorControl(root, PWString("tint"));
        colour->MoveTo(200, 50);
        PWChoiceButton *choice = new PWChoiceButton(root, PWString("mode"));
        choice->MoveTo(100, 200);
        choice->AddItem("one", "cmd1");
        r.Frame(root, 16);
        switch (c) {
        case kSliderClear: slider->Clear(); break;
        case kValueLabel: delete slider->GetValueLabel(); break;
        case kLabel: delete slider->GetLabel(); break;
        case kHue: delete colour->HueSlider(); break;
        case kSaturation: delete colour->SaturationSlider(); break;
        case kLightness: delete colour->LightnessSlider(); break;
        case kColourClear: colour->Clear(); break;
        case kList: delete choice->GetList(); break;
        default: delete choice->GetItemText(); break;
        }
        bool handled;
        slider->SetValue(0.5f);
        slider->PlaceLabel(1, 4);
        root->SetFocus(slider);
        root->DispatchKey('+', 0, &handled);
        EXPECT_NEAR(slider->GetValue(), 0.5f + 0.5f / 30, 1e-6) << c;
        colour->SetHSL(0.5f, 0.5f, 0.5f);
        float h, s, l;
        colour->GetHSL(&h, &s, &l);
        colour->SetName("tint");
        colour->PlaceLabel(4, 2);
        colour->MouseDown(40, 20, 1);
        root->SetFocus(colour);
        root->DispatchKey(kPWKeyDown, 0, &handled);
        choice->AddItem("two", "cmd2");
        choice->SetValue(1);
        choice->PlaceLabel(3, 0);
        choice->MouseDown(5, 5, 1);
        root->SetFocus(choice);
        root->DispatchKey(kPWKeyRight, 0, &handled);
        root->DispatchKey(kPWKeyDown, 0, &handled);
        root->DispatchKey(kPWKeyRight, 0, &handled);
        for (int i = 2; i < 6; ++i)
            r.Frame(root, 16 * i);
        slider->SetLabelText(PWString("again"));
        EXPECT_STREQ(slider->GetLabelText().Text(), "again");
        delete root;
    }
}

// A listener that deletes the control it hears: the change that told it ends
// there, and the press or key reports no widget.
struct Deleter : public PWListener {
    PWWidget *victim = nullptr;
    void ReceiveMessage(uint32_t code, void *, PWBroadcaster *) override
    {
        if (code == kPWMessageControlChanged && victim) {
            PWWidget *w = victim;
            victim = nullptr;
            delete w;
        }
    }
};

TEST(ValueControls, AControlDeletedByItsOwnNotification)
{
    enum Case { kSliderKey, kSliderPress, kSliderSet, kKnobKey, kKnobPress, kWheelPress, kWheelSet, kChoiceKey, kCount };
    for (int c = 0; c < kCount; ++c) {
        PWWidget *root = NewRoot(400, 300);
        new Focusable(root);
        PWControl *control = nullptr;
        Deleter deleter;
        Counter after;  // linked after the deleter: not called once the control is gone
        switch (c) {
        case kSliderKey:
        case kSliderPress:
        case kSliderSet: control = new PWSlider(root, PWString("s"), 0); break;
        case kKnobKey:
        case kKnobPress: control = new PWKnob(root, PWString("k")); break;
        case kWheelPress:
        case kWheelSet: control = new PWColorControl(root, PWString("c")); break;
        default: {
            PWChoiceButton *choice = new PWChoiceButton(root, PWString("c"));
            choice->AddItem("one", "1");
            choice->AddItem("two", "2");
            choice->SetOpen(true);
            control = choice;
            break;
        }
        }
        control->SetRange(0, 100);
        control->AddListener(&deleter);
        control->AddListener(&after);
        deleter.victim = control;
        root->SetFocus(control);
        bool handled = false;
        PWWidget *result = nullptr;  // what a press or key reports
        switch (c) {
        case kSliderKey:
        case kKnobKey: result = root->DispatchKey('+', 0, &handled); break;
        case kChoiceKey: result = root->DispatchKey(kPWKeyEscape, 0, &handled); break;  // back to the saved item
        case kSliderPress: result = control->MouseDown(36, 10, 1); break;
        case kKnobPress: result = control->MouseDown(20, 30, 1); break;
        case kWheelPress: {
            PWColorControl *wheel = static_cast<PWColorControl *>(control);
            const int32_t radius = wheel->HueSlider()->Top() / 2;
            result = control->MouseDown(wheel->Width() / 2, radius + radius / 2, 1);
            break;
        }
        case kWheelSet: static_cast<PWColorControl *>(control)->SetHSL(0.2f, 0.3f, 0.4f); break;
        default: control->SetValue(50); break;
        }
        EXPECT_EQ(result, nullptr) << c;
        EXPECT_EQ(deleter.victim, nullptr) << c;
        EXPECT_EQ(after.count, 0) << c;
        EXPECT_EQ(root->CountChildren(), 1) << c;
        EXPECT_NE(root->GetRootFocus(), static_cast<PWWidget *>(control));
        delete root;
    }
}

const ::testing::Environment *const gShutdown = ::testing::AddGlobalTestEnvironment(new ShutdownEnvironment);

}  // namespace
