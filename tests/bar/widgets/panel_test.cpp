// The default skin, lazy image loads through the file system and the preset
// panel: page stack, keys, presses, arrows, path text, the idle return, and a
// seeded random run that checks after every step that each pointer the tree
// holds names a live widget of it.
#include <gtest/gtest.h>

#include <windows.h>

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
    int32_t now = 0;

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
    void Frame(int32_t step)
    {
        now += step;
        r.Frame(root, now);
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
    while (b->HasPending() && frames < 500) {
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
    for (int i = 0; i < 500 && rc == kPWErrPending; ++i) {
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
    for (int i = 0; i < 500 && hide->HasPending(); ++i) {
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
    PWImageButton *a = p.Item("A");
    p.Settle();
    p.root->SetFocus(a);
    p.Key(kPWKeyRight);
    p.Item("B");
    p.Settle();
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

// Every pointer the tree holds names a widget of the tree.
void CollectTree(PWWidget *w, std::set<PWWidget *> *all)
{
    all->insert(w);
    for (int32_t i = 1; i <= w->CountChildren(); ++i)
        CollectTree(w->ChildAt(i), all);
}

void ExpectLive(PWWidget *root, PWPresetPanel *panel, int step)
{
    std::set<PWWidget *> all;
    CollectTree(root, &all);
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
    }
    if (PWWidget *f = root->GetRootFocus()) {
        ASSERT_TRUE(all.count(f)) << step;
    }
    ASSERT_TRUE(all.count(panel->GetCurrentPage())) << step;
    for (int32_t i = 1; i <= panel->GetPages().Count(); ++i) {
        PWMenuPage *page = static_cast<PWMenuPage *>(panel->GetPages().Get(i));
        ASSERT_TRUE(all.count(page)) << step;
        if (page->GetOpener()) {
            ASSERT_TRUE(all.count(page->GetOpener())) << step;
        }
    }
}

TEST(PresetPanel, SeededRandomRunKeepsEveryPointerLive)
{
    for (uint32_t seed = 1; seed <= 6; ++seed) {
        Panel p(600);
        std::mt19937 random(seed);
        std::vector<PWWidget *> detached;
        const int32_t keys[] = {kPWKeyLeft, kPWKeyRight, kPWKeyUp, kPWKeyDown, kPWKeyEscape, '+'};
        for (int step = 0; step < 400; ++step) {
            PWMenuPage *page = p.panel->GetCurrentPage();
            const int32_t n = page->CountChildren();
            PWWidget *item = n ? page->ChildAt(1 + (int32_t)(random() % n)) : nullptr;
            switch (random() % 9) {
            case 0:
            case 1:
                p.Key(keys[random() % 6]);
                break;
            case 2:
                p.root->MouseDown((int32_t)(random() % 800), (int32_t)(random() % 600), 1);
                break;
            case 3:
            case 4:
                p.Item("x");
                break;
            case 5:
                if (item) {
                    page->RemoveChild(item);
                    detached.push_back(item);
                }
                break;
            case 6:
                delete item;
                break;
            case 7:
                p.panel->Show(true);
                break;
            default:
                p.Frame((int32_t)(random() % 700));
                break;
            }
            ExpectLive(p.root, p.panel, step);
            if (HasFatalFailure())
                return;
        }
        for (PWWidget *w : detached)
            delete w;
    }
}

const ::testing::Environment *const gShutdown = ::testing::AddGlobalTestEnvironment(new ShutdownEnvironment);

}  // namespace
