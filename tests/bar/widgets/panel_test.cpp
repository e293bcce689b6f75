// The default skin, lazy image loads through the file system and the preset
// panel: page stack, keys, presses, arrows, path text, the idle return, and a
// seeded random run that checks after every step that each pointer the tree
// holds names a live widget of it.
#include <gtest/gtest.h>

#include <windows.h>

#include <limits.h>
#include <math.h>
#include <stdlib.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "bar/widgets/PWPresetPanel.h"
#include "framework/core/PWErrorCode.h"
#include "framework/core/PWTimer.h"
#include "framework/files/PWFileSystem.h"
#include "graphics/PWFileImages.h"
#include "tests/bar/widgets/widget_test_support.h"
#include "tests/tools/pwhang.h"

namespace {

PWPath SkinFolder()
{
    const char *root = getenv("PW_SOURCE_DIR");
    std::string native = std::string("Z:") + (root ? root : "/") + "/bar/widgets/skin";
    for (char &c : native)
        if (c == '/')
            c = '\\';
    PWPath path;
    path.SetFromNativeText(native.c_str());
    return path;
}

struct Panel {
    PWWidget *root;
    PWPresetPanel *panel;
    RecordingRenderer r;
    uint32_t now = 0;  // milliseconds, wrapping as a 32-bit tick count does

    explicit Panel(int32_t height, bool presets = true) : r(800, 600)
    {
        PWInstallFileSystemImages();
        PWFileSystem::Create();
        root = new PWWidget(nullptr);
        root->SetSize(800, height);
        root->GetTimer()->SetSmoothing(0);
        root->SetSkinFolder(SkinFolder());
        panel = new PWPresetPanel(root, 7, 8, presets);
        Frame(16);
    }
    ~Panel() { delete root; }
    void Frame(uint32_t step)
    {
        now += step;
        r.Frame(root, (int32_t)now);
    }
    // Lets fades and slides finish: 0.8 s of frames.
    void Settle()
    {
        for (int i = 0; i < 50; ++i)
            Frame(16);
    }
    PWImageButton *Item(const char *label)
    {
        PWString command("run ");
        command.Append(label);
        return panel->CreateItemButton(PWPath(), PWString(label), command, 1, true);
    }
    PWWidget *Key(int32_t key)
    {
        bool handled = false;
        return root->DispatchKey(key, 0, &handled);
    }
    // Item A pressed, answered by item B on a second page; returns A.
    PWImageButton *TwoLevels()
    {
        PWImageButton *a = Item("A");
        Settle();
        root->SetFocus(a);
        Key(kPWKeyRight);
        Item("B");
        Settle();
        return a;
    }
};

TEST(WidgetSkin, DefaultFolderLoadsAndTints)
{
    Panel p(600);
    PWWidgetSkin *skin = p.root->GetSkin();
    ASSERT_NE(skin, nullptr);
    EXPECT_EQ(skin->Face()->GetPixMap()->width, 64);
    EXPECT_EQ(skin->TintedFace()->GetPixMap()->width, 64);
    EXPECT_EQ(skin->Pattern()->GetPixMap()->width, 32);
    EXPECT_EQ(skin->GetPixMap()->width, 10);  // the more-arrow
    EXPECT_EQ(skin->GetPixMap()->height, 20);
    // Tinting multiplies the face by the pattern stretched over it: the
    // centre's blue (255 in the pattern) is kept, red is scaled down.
    const uint8_t *face = skin->Face()->PixelAddress(32, 60);
    const uint8_t *tinted = skin->TintedFace()->PixelAddress(32, 60);
    EXPECT_EQ(tinted[0], face[0]);
    EXPECT_LT(tinted[2], face[2]);
    // Every widget of the tree sees the root's skin; names resolve in it.
    EXPECT_EQ(p.panel->BackButton()->GetSkin(), skin);
    PWPath resolved;
    p.panel->ResolvePath("Library/1.png", &resolved);
    EXPECT_TRUE(resolved.IsFile());
}

TEST(ImageButton, PendingLoadsAreRetriedUntilDecoded)
{
    Panel p(600);
    PWImageButton *b = p.Item("img");
    PWPath path;
    p.panel->ResolvePath("Library/3.png", &path);
    b->SetImagePath(path);
    ASSERT_TRUE(b->HasPending());
    int frames = 0;
    while (b->HasPending() && frames < (int)(kPWHangGuardMs / 2)) {
        p.Frame(16);
        if (b->HasPending())
            Sleep(2);
        ++frames;
    }
    EXPECT_FALSE(b->HasPending());
    EXPECT_EQ(b->NormalImage()->GetPixMap()->width, 25);
    // A path that cannot be decoded is dropped with its error; the image stays.
    PWPath missing;
    p.panel->ResolvePath("Library/none.png", &missing);
    b->SetImagePath(missing);
    int rc = kPWErrPending;
    for (unsigned long i = 0; i < kPWHangGuardMs / 2 && rc == kPWErrPending; ++i) {
        rc = b->LoadPending();
        if (rc == kPWErrPending)
            Sleep(2);
    }
    EXPECT_NE(rc, 0);
    EXPECT_FALSE(b->HasPending());
    EXPECT_EQ(b->NormalImage()->GetPixMap()->width, 25);
}

TEST(PresetPanel, StartsWithPresetsAtLevelOne)
{
    Panel p(600);
    EXPECT_EQ(p.panel->GetDepth(), 1);
    PWStackList *row = p.panel->GetPresetsRow();
    ASSERT_EQ(row->CountChildren(), 6);
    EXPECT_STREQ(row->ChildAt(2)->GetName().Text(), "Pellucidworks.ActivateUserConfig( 2 )");
    EXPECT_STREQ(row->ChildAt(5)->GetHelp().Text(), "Pellucidworks.SaveUserConfig( 5 )");
    EXPECT_STREQ(row->ChildAt(6)->GetName().Text(), "Pellucidworks.TogglePresetButton()");
    EXPECT_EQ(p.panel->BackButton()->GetTag(), 2);
    EXPECT_EQ(p.panel->HideButton()->GetTag(), 4);
    EXPECT_EQ(p.panel->PressPreset(3), row->ChildAt(3));
    EXPECT_EQ(p.panel->Width(), 150);
    EXPECT_EQ(p.panel->Height(), 600);
    EXPECT_EQ(p.panel->GetFrame().right, 800 - 10);  // right edge, 10 in
}

// Where a widget's top-left corner lands in the frame.
void FramePoint(PWWidget *w, int32_t *x, int32_t *y)
{
    *x = *y = 0;
    for (; w; w = w->GetParent()) {
        *x += w->Left();
        *y += w->Top();
    }
}

TEST(PresetPanel, DrawsItsSkinImagesOnTheSoftwareRenderer)
{
    Panel p(600);
    PWImageButton *hide = p.panel->HideButton();
    for (unsigned long i = 0; i < kPWHangGuardMs / 2 && hide->HasPending(); ++i) {
        p.Frame(16);
        Sleep(2);
    }
    ASSERT_FALSE(hide->HasPending());
    p.Settle();
    int32_t x, y;
    FramePoint(hide, &x, &y);
    PWImage *frame = p.r.GetFrameImage();
    // The hide image's cross, tinted and pulsing, lies over the cleared frame.
    const uint32_t centre = *reinterpret_cast<uint32_t *>(frame->PixelAddress(x + 15, y + 15)) & 0xFFFFFFu;
    EXPECT_NE(centre, 0u);
    const uint32_t outside = *reinterpret_cast<uint32_t *>(frame->PixelAddress(5, 5)) & 0xFFFFFFu;
    EXPECT_EQ(outside, 0u);
}

TEST(PresetPanel, PressThenAddOpensAPageAndBackRefocuses)
{
    Panel p(600);
    PWImageButton *a = p.Item("A");
    p.Item("X");
    p.Settle();
    p.root->SetFocus(a);
    EXPECT_EQ(p.Key(kPWKeyRight), a);  // pressed: the app runs its command
    EXPECT_STREQ(p.panel->GetPathText().Text(), "A");
    PWImageButton *b = p.Item("B");
    p.Item("B2");
    p.Item("B3");
    EXPECT_EQ(p.panel->GetDepth(), 2);
    EXPECT_EQ(p.panel->GetCurrentPage()->CountChildren(), 3);
    p.Settle();
    p.root->SetFocus(b);
    EXPECT_EQ(p.Key(kPWKeyRight), b);
    PWImageButton *c = p.Item("C");
    p.Item("C2");
    EXPECT_EQ(p.panel->GetDepth(), 3);
    p.Settle();
    p.root->SetFocus(c);
    EXPECT_EQ(p.Key(kPWKeyRight), c);
    EXPECT_STREQ(p.panel->GetPathText().Text(), "A > B > C");

    p.Key(kPWKeyLeft);
    EXPECT_EQ(p.panel->GetDepth(), 2);
    EXPECT_EQ(p.root->GetRootFocus(), b);
    p.Key(kPWKeyLeft);
    EXPECT_EQ(p.panel->GetDepth(), 1);
    EXPECT_EQ(p.root->GetRootFocus(), a);
    EXPECT_EQ(p.panel->GetPages().Count(), 3);  // kept for reuse
    p.Key(kPWKeyLeft);  // at level 1 the panel hides
    EXPECT_FLOAT_EQ(p.panel->GetFadeRate(), -3.0f);
    EXPECT_EQ(p.panel->GetDepth(), 1);
}

TEST(PresetPanel, LongMenusPageAndArrowsFollow)
{
    // A panel whose page has 315 pixels: four 75-pixel items with 2 between.
    Panel probe(600);
    const int32_t rowBottom = probe.panel->GetPresetsRow()->GetFrame().bottom;
    Panel p(315 + 65 + rowBottom);
    for (int i = 0; i < 10; ++i)
        p.Item("i");
    p.Settle();
    PWMenuPage *page = p.panel->GetCurrentPage();
    ASSERT_EQ(page->CountPages(), 3);
    EXPECT_EQ(page->PageStart(1), 4);
    EXPECT_EQ(page->PageStart(2), 8);
    EXPECT_FLOAT_EQ(p.panel->DownArrow()->GetOpacity(), 1.0f);
    EXPECT_FLOAT_EQ(p.panel->UpArrow()->GetOpacity(), 0.3f);
    EXPECT_FLOAT_EQ(p.panel->BackButton()->GetOpacity(), 0.3f);
    p.panel->ScrollDown();
    p.panel->ScrollDown();
    EXPECT_EQ(page->GetCurrentPage(), 2);
    EXPECT_FLOAT_EQ(p.panel->DownArrow()->GetOpacity(), 0.3f);
    EXPECT_FLOAT_EQ(p.panel->UpArrow()->GetOpacity(), 1.0f);
    p.panel->ScrollHome();
    EXPECT_EQ(page->GetCurrentPage(), 0);
}

TEST(PresetPanel, IdleReturnEscapeAndOrientations)
{
    Panel p(600);
    p.TwoLevels();
    ASSERT_EQ(p.panel->GetDepth(), 2);
    p.Frame(34000);
    EXPECT_EQ(p.panel->GetDepth(), 2);
    p.Frame(40000);  // drawn again 40 s later
    EXPECT_EQ(p.panel->GetDepth(), 1);

    p.Key(kPWKeyEscape);
    EXPECT_FLOAT_EQ(p.panel->GetFadeRate(), -3.0f);

    struct Case {
        int t, x, y, w, h;
    } cases[] = {{2, 10, 0, 150, 600}, {4, 0, 60, 800, 75}, {3, 0, 600 - 75 - 60, 800, 75}};
    for (const Case &c : cases) {
        p.panel->SetOrientation(c.t);
        p.root->ClearLayoutPass();
        p.root->Layout();
        EXPECT_EQ(p.panel->Left(), c.x) << c.t;
        EXPECT_EQ(p.panel->Top(), c.y) << c.t;
        EXPECT_EQ(p.panel->Width(), c.w) << c.t;
        EXPECT_EQ(p.panel->Height(), c.h) << c.t;
    }
}

TEST(PresetPanel, LockedAndCompactPanelsIgnoreChanges)
{
    Panel p(600);
    p.panel->SetLocked(true);
    PWWidget *loose = new PWWidget(p.panel);  // refused: the caller keeps it
    EXPECT_EQ(loose->GetParent(), nullptr);
    delete loose;
    p.panel->SetLocked(false);
    p.Item("A");
    p.panel->SetCompact(true);
    p.panel->PushPage();
    EXPECT_EQ(p.panel->GetDepth(), 1);
    p.panel->Clear();
    EXPECT_EQ(p.panel->GetCurrentPage()->CountChildren(), 0);
}

// A page keeps whatever had the focus as its opener: a widget outside the
// page, or an item of a deeper page that page reuse clears. Deleting it and
// then going back, by a press or by the idle return, refocuses the page.
TEST(PresetPanel, DeletedOpenersAreForgottenWhereverTheyLay)
{
    for (bool inDeeperPage : {false, true}) {
        for (bool idle : {false, true}) {
            Panel p(600);
            PWImageButton *a = p.Item("A");
            p.Settle();
            if (inDeeperPage) {
                p.root->SetFocus(a);
                p.Key(kPWKeyRight);
                PWImageButton *b = p.Item("B");
                p.Key(kPWKeyLeft);
                ASSERT_EQ(p.panel->GetDepth(), 1);
                p.root->SetFocus(b);
                p.panel->PushPage();  // reuses b's page: b is deleted
            } else {
                PWImageButton *outside = new PWImageButton(p.root, PWString("out"), nullptr);
                p.root->SetFocus(outside);
                p.panel->PushPage();
                delete outside;
            }
            ASSERT_EQ(p.panel->GetDepth(), 2);
            if (idle)
                p.Frame(40000);
            else
                p.panel->PopPage(true);
            EXPECT_EQ(p.panel->GetDepth(), 1) << inDeeperPage << idle;
            EXPECT_EQ(p.panel->GetCurrentPage()->GetOpener(), nullptr);
            EXPECT_EQ(p.root->GetRootFocus(), a) << inDeeperPage << idle;
            p.Settle();
        }
    }
}

// The extra widget is the panel's sibling: deleting it, with the panel in
// the tree or taken out of it, leaves the panel without one.
TEST(PresetPanel, ADeletedSiblingExtraWidgetIsForgotten)
{
    for (bool panelDetached : {false, true}) {
        Panel p(600);
        PWWidget *extra = new PWImageButton(p.root, PWString("extra"), nullptr);
        p.panel->SetExtraWidget(extra);
        p.panel->SetOrientation(1);  // anchored beside the panel
        p.Settle();
        if (panelDetached)
            p.root->RemoveChild(p.panel);
        delete extra;
        p.panel->PushPage();  // disables the extra widget when there is one
        EXPECT_EQ(p.panel->GetDepth(), 2);
        p.panel->SetOrientation(2);
        PWPath none;
        p.panel->SetTitle(none, PWString("t"));
        if (panelDetached) {
            delete p.panel;
        } else {
            p.Settle();
            p.root->MouseDown(700, 300, 1);
        }
    }
}

// Compact mode ignores going back, but the idle return still ends at the
// first page, and the draw returns.
TEST(PresetPanel, IdleReturnEndsInCompactMode)
{
    Panel p(600);
    PWImageButton *a = p.TwoLevels();
    ASSERT_EQ(p.panel->GetDepth(), 2);
    p.panel->SetCompact(true);
    p.panel->PopPage(true);
    EXPECT_EQ(p.panel->GetDepth(), 2);
    p.Frame(40000);
    EXPECT_EQ(p.panel->GetDepth(), 1);
    EXPECT_EQ(p.root->GetRootFocus(), a);
}

// The panel's own parts may be deleted from outside; every later operation
// does without them.
TEST(PresetPanel, DeletedPartsAreDoneWithout)
{
    enum Part { kUp, kDown, kBack, kHide, kArrows, kTitle, kRow, kPresetsTitle, kToggle, kCount };
    for (int part = 0; part < kCount; ++part) {
        Panel p(600);
        PWImageButton *a = p.Item("A");
        p.Item("B");
        p.Settle();
        PWWidget *victim = nullptr;
        switch (part) {
        case kUp: victim = p.panel->UpArrow(); break;
        case kDown: victim = p.panel->DownArrow(); break;
        case kBack: victim = p.panel->BackButton(); break;
        case kHide: victim = p.panel->HideButton(); break;
        case kArrows: victim = p.panel->UpArrow()->GetParent(); break;
        case kTitle: victim = p.panel->TitleImage(); break;
        case kRow: victim = p.panel->GetPresetsRow(); break;
        case kToggle: victim = p.panel->GetPresetsRow()->ChildAt(6); break;
        default:
            for (int32_t i = 1; i <= p.panel->CountChildren(); ++i)
                if (dynamic_cast<PWTextWidget *>(p.panel->ChildAt(i)))
                    victim = p.panel->ChildAt(i);
            break;
        }
        ASSERT_NE(victim, nullptr) << part;
        delete victim;
        p.root->SetFocus(a);
        p.Key(kPWKeyRight);
        p.Item("C");
        EXPECT_EQ(p.panel->GetDepth(), 2) << part;
        for (int t = 1; t <= 5; ++t) {
            p.panel->SetOrientation(t);
            p.Frame(16);
        }
        p.panel->SetOrientation(1);
        for (int n = 1; n <= 6; ++n)
            p.panel->PressPreset(n);
        p.panel->SetTitleEnabled(true);
        p.panel->SetCompact(true);
        p.panel->SetCompact(false);
        p.panel->ScrollDown();
        p.panel->ScrollHome();
        for (int y = 5; y < 600; y += 40)
            p.root->MouseDown(720, y, 1);
        p.Key(kPWKeyLeft);
        p.Settle();
        p.Frame(40000);
        EXPECT_EQ(p.panel->GetDepth(), 1) << part;
    }
}

// A page of presets filled, shown and cleared as the panel does at every
// change of folder: twice the presets, about twice the widgets visited.
TEST(PresetPanel, PagesFillAndClearInLinearVisits)
{
    uint64_t visits[2];
    for (int size = 0; size < 2; ++size) {
        const int32_t n = 1000 * (size + 1);
        Panel p(600);
        const uint64_t start = PWWidget::VisitCount();
        for (int round = 0; round < 2; ++round) {
            p.panel->Clear();
            for (int32_t i = 0; i < n; ++i)
                p.panel->CreateItemButton(PWPath(), PWString(), PWString("load"), 1, false);
            ASSERT_EQ(p.panel->GetCurrentPage()->CountChildren(), n);
            p.Frame(16);
        }
        p.panel->Clear();
        visits[size] = PWWidget::VisitCount() - start;
        EXPECT_EQ(p.panel->GetCurrentPage()->CountChildren(), 0);
    }
    EXPECT_LT((double)visits[1], 2.6 * (double)visits[0]) << visits[0] << " then " << visits[1];
}

// Every pointer the tree holds names a widget of the tree. The tree in
// order, so that a seed picks the same widgets on every run.
void CollectTree(PWWidget *w, std::vector<PWWidget *> *all)
{
    all->push_back(w);
    for (int32_t i = 1; i <= w->CountChildren(); ++i)
        CollectTree(w->ChildAt(i), all);
}

void ExpectLive(PWWidget *root, PWPresetPanel *panel, int step)
{
    std::vector<PWWidget *> order;
    CollectTree(root, &order);
    const std::set<PWWidget *> all(order.begin(), order.end());
    auto inTreeOrNull = [&](PWWidget *w) { return !w || all.count(w) != 0; };
    for (PWWidget *w : all) {
        ASSERT_EQ(w->GetDepthList().Count(), w->CountChildren()) << step;
        for (int32_t i = 1; i <= w->CountChildren(); ++i)
            ASSERT_EQ(w->ChildAt(i)->GetParent(), w) << step;
        for (int32_t i = 1; i <= w->GetDepthList().Count(); ++i)
            ASSERT_TRUE(w->GetChildren().Find(w->GetDepthList().Get(i))) << step;
        if (PWWidget *t = w->GetAnchorTarget()) {
            ASSERT_TRUE(all.count(t)) << step;
            ASSERT_TRUE(t == w->GetParent() || t->GetParent() == w->GetParent()) << step;
        }
        ASSERT_TRUE(w->GetTimer() == root->GetTimer()) << step;
        ASSERT_TRUE(all.count(w->GetFadeTarget())) << step;
        if (PWControl *c = dynamic_cast<PWControl *>(w)) {
            ASSERT_TRUE(inTreeOrNull(c->GetLabel())) << step;
        }
        if (PWSlider *s = dynamic_cast<PWSlider *>(w)) {
            ASSERT_TRUE(inTreeOrNull(s->GetValueLabel())) << step;
        }
        if (PWColorControl *c = dynamic_cast<PWColorControl *>(w)) {
            ASSERT_TRUE(inTreeOrNull(c->HueSlider()) && inTreeOrNull(c->SaturationSlider()) &&
                        inTreeOrNull(c->LightnessSlider()))
                << step;
        }
        if (PWChoiceButton *c = dynamic_cast<PWChoiceButton *>(w)) {
            ASSERT_TRUE(inTreeOrNull(c->GetList()) && inTreeOrNull(c->GetItemText())) << step;
        }
    }
    ASSERT_TRUE(inTreeOrNull(root->GetRootFocus())) << step;
    ASSERT_TRUE(inTreeOrNull(panel->GetCurrentPage())) << step;
    PWWidget *parts[] = {panel->UpArrow(), panel->DownArrow(), panel->BackButton(), panel->HideButton(),
                         panel->TitleImage(), panel->GetPresetsRow()};
    for (PWWidget *part : parts)
        ASSERT_TRUE(inTreeOrNull(part)) << step;
    for (int32_t i = 1; i <= panel->GetPages().Count(); ++i) {
        PWMenuPage *page = static_cast<PWMenuPage *>(panel->GetPages().Get(i));
        ASSERT_TRUE(all.count(page)) << step;
        ASSERT_TRUE(inTreeOrNull(page->GetOpener())) << step;
    }
}

// Deletes the control that tells it of a change, inside the notification.
struct DeleteOnChange : public PWListener {
    void ReceiveMessage(uint32_t code, void *argument, PWBroadcaster *) override
    {
        if (code == kPWMessageControlChanged)
            delete static_cast<PWWidget *>(argument);
    }
};

int32_t StormSetting(const char *name, int32_t fallback)
{
    const char *text = getenv(name);
    return text && atoi(text) > 0 ? atoi(text) : fallback;
}

// An application storm: random keys, presses, items and controls inside and
// beside the panel, deletions, clears and removals of any widget but the root
// and the panel (its parts, pages and the controls' inner widgets too),
// removed widgets focused, put back elsewhere or deleted, controls deleted by
// their own change notice, focus moves, extreme values, presses and keys
// handed straight to any widget at any point (disabled, hidden, open or
// closed), compact switches, idle jumps and the millisecond clock running
// past 2^31 and 2^32. The freed-block poison makes any read of a deleted
// widget fault; after every step each pointer the tree shows must name a
// live widget of it. PW_WIDGET_STORM_SEEDS and PW_WIDGET_STORM_STEPS make
// the run longer.
TEST(PresetPanel, SeededRandomRunKeepsEveryPointerLive)
{
    const uint32_t seeds = (uint32_t)StormSetting("PW_WIDGET_STORM_SEEDS", 8);
    const int steps = StormSetting("PW_WIDGET_STORM_STEPS", 400);
    for (uint32_t seed = 1; seed <= seeds; ++seed) {
        DeleteOnChange deleter;  // outlives the tree
        Panel p(600);
        std::mt19937 random(seed);
        auto pick = [&](int32_t n) { return (int32_t)(random() % (uint32_t)n); };
        std::vector<PWWidget *> detached;
        const int32_t keys[] = {kPWKeyLeft, kPWKeyRight, kPWKeyUp, kPWKeyDown, kPWKeyEscape, '+', '-', '='};
        const float values[] = {NAN, INFINITY, -INFINITY, 1e30f, -1e30f, 0.5f, 3.0f};
        const int32_t coordinates[] = {INT_MIN, INT_MIN + 1, -100000, -1, 0, 1, 5, 15, 40, 100000, INT_MAX - 1,
                                       INT_MAX};
        // Any point, near the widget or at the ends of the coordinates.
        auto coordinate = [&]() { return pick(2) ? coordinates[pick(12)] : pick(200) - 50; };
        int step = 0;
        // A new control in the panel (its current page) or beside it.
        auto addControl = [&](PWWidget *parent) {
            PWControl *c = nullptr;
            switch (pick(5)) {
            case 0: c = new PWSlider(parent, PWString("s"), pick(3)); break;
            case 1: c = new PWKnob(parent, PWString("k")); break;
            case 2: c = new PWColorControl(parent, PWString("c")); break;
            case 3: {
                PWChoiceButton *choice = new PWChoiceButton(parent, PWString("ch"));
                choice->AddItem("one", "1");
                choice->AddItem("two", "2");
                c = choice;
                break;
            }
            default: c = p.Item("x"); break;
            }
            if (!c->GetParent()) {
                delete c;  // a locked panel refuses it
                return;
            }
            if (pick(3) == 0)
                c->AddListener(&deleter);
            if (parent == p.root && pick(2) == 0)
                p.panel->SetExtraWidget(c);
        };
        for (; step < steps; ++step) {
            std::vector<PWWidget *> tree;
            CollectTree(p.root, &tree);
            // Any widget but the root and the panel.
            std::vector<PWWidget *> others;
            for (PWWidget *w : tree)
                if (w != p.root && w != p.panel)
                    others.push_back(w);
            PWWidget *any = others.empty() ? nullptr : others[pick((int32_t)others.size())];
            std::vector<PWControl *> controls, choices;
            for (PWWidget *w : others) {
                if (PWControl *c = dynamic_cast<PWControl *>(w))
                    controls.push_back(c);
                if (PWChoiceButton *c = dynamic_cast<PWChoiceButton *>(w))
                    choices.push_back(c);
            }
            switch (pick(22)) {
            case 0:
            case 1: p.Key(keys[pick(8)]); break;
            case 2:
            case 3: p.root->MouseDown(pick(800), pick(600), 1); break;
            case 4: addControl(p.panel); break;
            case 5: addControl(pick(4) == 0 ? p.root : p.panel); break;
            case 6: delete any; break;
            case 7:
                if (any)
                    any->Clear();
                break;
            case 8:
                if (any) {
                    any->GetParent()->RemoveChild(any);
                    detached.push_back(any);
                }
                break;
            case 9: p.root->SetFocus(tree[pick((int32_t)tree.size())]); break;
            case 10:
                if (PWControl *c = dynamic_cast<PWControl *>(any)) {
                    if (pick(3) == 0)
                        c->SetRange(values[pick(7)], values[pick(7)]);
                    else
                        c->SetValue(values[pick(7)]);
                }
                break;
            case 11: p.panel->SetCompact(pick(2) == 0); break;
            case 12: p.Frame(36000 + pick(10000)); break;
            case 13:
                switch (pick(8)) {
                case 0: p.panel->PushPage(); break;
                case 1: p.panel->PopPage(pick(2) == 0); break;
                case 2: p.panel->SetOrientation(1 + pick(5)); break;
                case 3: p.panel->PressPreset(pick(8)); break;
                case 4: p.panel->SetTitleEnabled(pick(2) == 0); break;
                case 5: p.panel->ScrollDown(); break;
                case 6: p.panel->SetLocked(pick(4) == 0); break;
                default: p.panel->Clear(); break;
                }
                break;
            case 14: p.panel->Show(true); break;
            case 15: {
                // A few presses in a row, so that the first may open what the next ones hit.
                if (controls.empty() || pick(3) == 0) {
                    if (any)
                        any->MouseDown(coordinate(), coordinate(), 1 + pick(2));
                    break;
                }
                // Choice buttons the more often: their lists reach past them.
                PWControl *target = !choices.empty() && pick(2) ? choices[pick((int32_t)choices.size())]
                                                                : controls[pick((int32_t)controls.size())];
                PWBroadcaster::Guard alive(target);
                for (int press = pick(3); press >= 0 && !alive.Gone(); --press)
                    target->MouseDown(coordinate(), coordinate(), 1 + pick(2));
                break;
            }
            case 16:
                if (any) {
                    bool handled = false;
                    any->HandleKey(keys[pick(8)], 0, &handled);
                }
                break;
            case 17:
                if (any) {
                    switch (pick(5)) {
                    case 0: any->SetDisabled(pick(2) == 0); break;
                    case 1: any->Show(pick(2) == 0); break;
                    case 2: any->Fade(pick(2) ? 5.0f : -5.0f); break;
                    case 3: any->SetDepth(pick(3) - 1); break;
                    default:
                        if (PWChoiceButton *c = dynamic_cast<PWChoiceButton *>(any))
                            c->SetOpen(pick(2) == 0);
                        break;
                    }
                }
                break;
            case 18:
                // A removed widget: focused from the tree, put back anywhere, or deleted.
                if (!detached.empty()) {
                    const int32_t k = pick((int32_t)detached.size());
                    PWWidget *w = detached[k];
                    switch (pick(3)) {
                    case 0: p.root->SetFocus(w); break;
                    case 1:
                        w->SetParent(tree[pick((int32_t)tree.size())]);
                        if (w->GetParent())
                            detached.erase(detached.begin() + k);
                        break;
                    default:
                        detached.erase(detached.begin() + k);
                        delete w;
                        break;
                    }
                }
                break;
            case 19:
                // The clock just short of a wrap of its signed or unsigned range.
                p.Frame((pick(2) ? 0x7FFFFFFFu : 0xFFFFFFFFu) - p.now - (uint32_t)pick(40));
                break;
            case 20: p.Frame(0x80000000u + (uint32_t)pick(1000)); break;
            default: p.Frame(pick(700)); break;
            }
            ExpectLive(p.root, p.panel, step);
            if (HasFatalFailure()) {
                ADD_FAILURE() << "seed " << seed;
                return;
            }
        }
        for (PWWidget *w : detached)
            delete w;
    }
}

const ::testing::Environment *const gShutdown = ::testing::AddGlobalTestEnvironment(new ShutdownEnvironment);

}  // namespace
