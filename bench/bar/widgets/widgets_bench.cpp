// A preset panel with three pages of ten items and the presets row drawn
// with DrawRoot on the software renderer, beside the same textured quads and
// rounded rectangles drawn straight through the renderer: the ratio is what
// the tree walk, layout and animation add to the drawing itself.
//
// And a menu page of many items (a folder of presets) filled, shown, cleared
// and filled again, beside the same buttons made without a parent and kept in
// a std::vector: the ratio is what the tree adds to making the buttons, and
// it stays the same at both sizes when filling and clearing are linear.
#include <stdio.h>
#include <string.h>

#include <vector>

#include "bar/widgets/PWPresetPanel.h"
#include "bench/bench_support.h"
#include "framework/core/PWTimer.h"
#include "graphics/PWRenderResource.h"
#include "graphics/PWSoftwareRenderer.h"

namespace {

struct Quad {
    int32_t texture;
    PWDRect rect;
    PWColor32 colour;
};

struct Run {
    int32_t type;
    std::vector<float> vertices;  // x, y, z and the colour word, per vertex
};

// Keeps what a frame drew, in frame pixels, for the straight replay.
class Recorder : public PWSoftwareRenderer {
public:
    bool recording = false;
    std::vector<Quad> quads;
    std::vector<Run> runs;
    std::vector<int> order;  // 0 a quad, 1 a run, as drawn

    void DrawTexture(int32_t id, const PWDRect *rect, const PWColor32 *colour) override
    {
        if (recording) {
            const float *m = TopMatrix(kPWStackModel).m;
            int32_t size[2];
            GetSize(size, true);
            Quad q;
            q.texture = id;
            q.rect = {(m[0] * rect->left + m[12]) * size[0], (m[5] * rect->top + m[13]) * size[1],
                      (m[0] * rect->right + m[12]) * size[0], (m[5] * rect->bottom + m[13]) * size[1]};
            q.colour = colour ? *colour : PWColor32::FromWord(0xFFFFFFFFu);
            quads.push_back(q);
            order.push_back(0);
        }
        PWSoftwareRenderer::DrawTexture(id, rect, colour);
    }
    void DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool flag) override
    {
        PWRenderBuffer *b = BoundVertexBuffer();
        if (recording && b && b->fAccess.colour) {
            const float *m = TopMatrix(kPWStackModel).m;
            int32_t size[2];
            GetSize(size, true);
            Run run;
            run.type = type;
            for (int32_t k = first; k < first + count; ++k) {
                const uint8_t *base = reinterpret_cast<const uint8_t *>(b->fAccess.position) + (size_t)k * b->fAccess.stride;
                const float *p = reinterpret_cast<const float *>(base);
                uint32_t word;
                memcpy(&word, b->fAccess.colour + (size_t)k * b->fAccess.stride, 4);
                run.vertices.push_back((m[0] * p[0] + m[12]) * size[0]);
                run.vertices.push_back((m[5] * p[1] + m[13]) * size[1]);
                run.vertices.push_back(0);
                float asFloat;
                memcpy(&asFloat, &word, 4);
                run.vertices.push_back(asFloat);
            }
            runs.push_back(run);
            order.push_back(1);
        }
        PWSoftwareRenderer::DrawPrimitives(type, first, count, stride, flag);
    }
};

void Replay(Recorder *r, const std::vector<Quad> &quads, const std::vector<Run> &runs, const std::vector<int> &order)
{
    r->SetLineWidth(1.0f);
    r->SetBlendMode(kPWBlendAlpha);
    r->SetOrthoCamera(1, true);
    int32_t size[2];
    r->GetSize(size, true);
    r->PushMatrix(kPWStackModel);
    r->LoadIdentity(kPWStackModel);
    r->Scale(kPWStackModel, 1.0f / size[0], 1.0f / size[1], 1.0f);
    size_t nextQuad = 0, nextRun = 0;
    for (int kind : order) {
        if (kind == 0) {
            const Quad &q = quads[nextQuad++];
            r->DrawTexture(q.texture, &q.rect, &q.colour);
            continue;
        }
        const Run &run = runs[nextRun++];
        const int32_t n = (int32_t)run.vertices.size() / 4;
        PWVertexAccess *a = nullptr;
        const int32_t id = r->LockVertices(kPWVtxXYZ | kPWVtxColour, n, &a);
        if (!id || !a)
            continue;
        for (int32_t k = 0; k < n && k < a->count; ++k) {
            float *p = reinterpret_cast<float *>(reinterpret_cast<uint8_t *>(a->position) + (size_t)k * a->stride);
            p[0] = run.vertices[4 * k];
            p[1] = run.vertices[4 * k + 1];
            p[2] = 0;
            memcpy(a->colour + (size_t)k * a->stride, &run.vertices[4 * k + 3], 4);
        }
        r->UnlockVertices(id);
        r->DrawVertexBuffer(run.type, id, 0, nullptr, 0, n, 0, false);
    }
    r->PopMatrix(kPWStackModel);
}

// Fills the panel's page with n item buttons, draws a frame, clears the page,
// fills it again and draws again; returns how many items the page held. The
// buttons have no label: a label's text is rendered through GDI, which under
// Wine costs several times the rest of a button and would hide the tree.
int32_t PageOfItems(PWWidget *root, PWPresetPanel *panel, Recorder *r, int32_t n, int32_t *now)
{
    int32_t held = 0;
    for (int round = 0; round < 2; ++round) {
        panel->Clear();
        for (int32_t i = 0; i < n; ++i)
            panel->CreateItemButton(PWPath(), PWString(), PWString("load"), 1, false);
        held += panel->GetCurrentPage()->CountChildren();
        r->BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame);
        root->DrawRoot(r, *now += 16);
        r->EndDrawing();
    }
    panel->Clear();
    return held;
}

// The same buttons, parentless, in a plain vector: made, deleted, made again.
int32_t VectorOfItems(int32_t n)
{
    std::vector<PWImageButton *> items;
    int32_t held = 0;
    for (int round = 0; round < 2; ++round) {
        for (PWImageButton *b : items)
            delete b;
        items.clear();
        for (int32_t i = 0; i < n; ++i) {
            PWImageButton *b = new PWImageButton(nullptr, PWString(), nullptr);
            b->SetMinSize(30, 30);
            b->SetMaxSize(128, 128);
            b->SetSize(75, 75);
            b->SetTag(1);
            b->SetName(PWString("load"));
            items.push_back(b);
        }
        held += (int32_t)items.size();
    }
    for (PWImageButton *b : items)
        delete b;
    return held;
}

void PageRows(Recorder *r)
{
    PWWidget *root = new PWWidget(nullptr);
    root->SetSize(800, 600);
    root->GetTimer()->SetSmoothing(0);
    PWPresetPanel *panel = new PWPresetPanel(root, 0, 0, true);
    int32_t now = 0;
    for (int32_t n : {15000, 30000}) {
        int32_t pageHeld = 0, vectorHeld = 0;
        const double ours = BestMilliseconds(2, [&] { pageHeld = PageOfItems(root, panel, r, n, &now); });
        const double reference = BestMilliseconds(2, [&] { vectorHeld = VectorOfItems(n); });
        char kernel[160];
        snprintf(kernel, sizeof kernel,
                 "menu page of %d items filled, shown, cleared, refilled vs the buttons in a std::vector", n);
        BenchRow(kernel, ours, reference, pageHeld == 2 * n && vectorHeld == 2 * n);
    }
    delete root;
}

}  // namespace

int main()
{
    Recorder r;
    PWRect bounds = {0, 0, 800, 600};
    r.SetBounds(&bounds);
    PWWidget *root = new PWWidget(nullptr);
    root->SetSize(800, 600);
    root->GetTimer()->SetSmoothing(0);
    PWPresetPanel *panel = new PWPresetPanel(root, 0, 0, true);
    PWImage *face = new PWMemoryImage();
    face->Allocate(64, 64, 32);
    memset(face->GetPixels(), 0x80, (size_t)face->GetRowBytes() * 64);
    for (int page = 0; page < 3; ++page) {
        PWImageButton *first = nullptr;
        for (int i = 0; i < 10; ++i) {
            PWImageButton *b = panel->CreateItemButton(PWPath(), PWString("item"), PWString("cmd"), 1, false);
            b->NormalImage()->CopyFrom(face);
            if (!first)
                first = b;
        }
        int32_t ms = 0;
        r.BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame);
        root->DrawRoot(&r, ms += 16);
        r.EndDrawing();
        root->SetFocus(first);
        bool handled;
        if (page < 2)
            root->DispatchKey(kPWKeyRight, 0, &handled);
    }
    face->Release();
    // Settle the fades and slides, then record one frame.
    int32_t now = 100;
    for (int i = 0; i < 200; ++i) {
        r.BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame);
        root->DrawRoot(&r, now += 16);
        r.EndDrawing();
    }
    r.recording = true;
    r.BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame);
    root->DrawRoot(&r, now += 16);
    r.EndDrawing();
    r.recording = false;
    const std::vector<Quad> quads = r.quads;
    const std::vector<Run> runs = r.runs;
    const std::vector<int> order = r.order;

    const int frames = 200;
    const double ours = BestMilliseconds(5, [&] {
        for (int i = 0; i < frames; ++i) {
            r.BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame);
            root->DrawRoot(&r, now += 16);
            r.EndDrawing();
        }
    }) / frames;
    std::vector<uint8_t> widgetPixels(r.GetFrameImage()->GetPixels(),
                                      r.GetFrameImage()->GetPixels() + (size_t)r.GetFrameImage()->GetRowBytes() * 600);
    const double reference = BestMilliseconds(5, [&] {
        for (int i = 0; i < frames; ++i) {
            r.BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame);
            Replay(&r, quads, runs, order);
            r.EndDrawing();
        }
    }) / frames;
    const bool same = memcmp(widgetPixels.data(), r.GetFrameImage()->GetPixels(), widgetPixels.size()) == 0;
    printf("%zu quads, %zu vertex runs a frame\n", quads.size(), runs.size());
    BenchRow("preset panel DrawRoot vs the same quads and rounded rects drawn straight (per frame)", ours, reference,
             same);
    delete root;
    PageRows(&r);
    PWObject::DeleteShutdownObjects();
    return BenchExitCode();
}
