// A software renderer that also records what the widget kit hands it: the
// textured and untextured quads with their colours (placed by the model
// matrix) and the primitive runs with their vertices.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "bar/widgets/PWWidget.h"
#include "graphics/PWRenderResource.h"
#include "graphics/PWSoftwareRenderer.h"

struct RecordedQuad {
    int32_t texture;
    double left, top, right, bottom;  // frame pixels
    PWColor32 colour;
};

struct RecordedRun {
    int32_t type;
    std::vector<float> xy;  // frame pixels, two per vertex
};

class RecordingRenderer : public PWSoftwareRenderer {
public:
    RecordingRenderer(int32_t width, int32_t height)
    {
        PWRect b = {0, 0, width, height};
        SetBounds(&b);
    }

    std::vector<RecordedQuad> quads;
    std::vector<RecordedRun> runs;

    void Frame(PWWidget *root, int32_t ms)
    {
        BeginDrawing(kPWDrawClear | kPWDrawDeviceFrame);
        root->DrawRoot(this, ms);
        EndDrawing();
    }
    void Forget()
    {
        quads.clear();
        runs.clear();
    }

    void DrawTexture(int32_t id, const PWDRect *rect, const PWColor32 *colour) override
    {
        // The model matrix holds the widget translations (after the 1/size
        // scale): map through it and back to frame pixels.
        const PWMatrix4 &m = TopMatrix(kPWStackModel);
        int32_t size[2];
        GetSize(size, true);
        RecordedQuad q;
        q.texture = id;
        q.left = Map(m, rect->left, rect->top, 0) * size[0];
        q.top = Map(m, rect->left, rect->top, 1) * size[1];
        q.right = Map(m, rect->right, rect->bottom, 0) * size[0];
        q.bottom = Map(m, rect->right, rect->bottom, 1) * size[1];
        q.colour = colour ? *colour : PWColor32::FromWord(0xFFFFFFFFu);
        quads.push_back(q);
        PWSoftwareRenderer::DrawTexture(id, rect, colour);
    }

    void DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool flag) override
    {
        RecordedRun run;
        run.type = type;
        PWRenderBuffer *b = BoundVertexBuffer();
        const PWMatrix4 &m = TopMatrix(kPWStackModel);
        int32_t size[2];
        GetSize(size, true);
        if (b && b->fAccess.position) {
            for (int32_t k = first; k < first + count; ++k) {
                const float *p = reinterpret_cast<const float *>(
                    reinterpret_cast<const uint8_t *>(b->fAccess.position) + (size_t)k * b->fAccess.stride);
                run.xy.push_back((float)(Map(m, p[0], p[1], 0) * size[0]));
                run.xy.push_back((float)(Map(m, p[0], p[1], 1) * size[1]));
            }
        }
        runs.push_back(run);
        PWSoftwareRenderer::DrawPrimitives(type, first, count, stride, flag);
    }

private:
    static double Map(const PWMatrix4 &m, double x, double y, int axis)
    {
        const float *f = reinterpret_cast<const float *>(&m);
        // Column-major 4 x 4 as the renderer keeps it.
        return f[axis] * x + f[4 + axis] * y + f[12 + axis];
    }
};

// Runs the shutdown list once the tests are done.
class ShutdownEnvironment : public ::testing::Environment {
public:
    void TearDown() override { PWObject::DeleteShutdownObjects(); }
};
