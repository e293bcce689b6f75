// The Direct3D 9 renderer: its device, frames, viewport and matrices, lights
// and render state. Textures and programs are in PWD3D9RendererTextures.cpp,
// buffers and drawing in PWD3D9RendererDrawing.cpp.
#include "graphics/PWD3D9Renderer.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWD3D9Device.h"
#include "graphics/PWD3D9RendererParts.h"

namespace {

// Converts the degree angles that SetSpotLight receives into the radians Direct3D lights take.
constexpr float kPi = 3.14159265358979323846f;

// Render states that hold floats take the float's raw bits in a DWORD, so the four bytes are
// copied rather than converted. For example, 1.0f is sent as 0x3F800000, not as 1.
DWORD FloatBits(float value)
{
    DWORD bits;
    memcpy(&bits, &value, 4);
    return bits;
}

// Maps each 0–255 channel onto 0.0–1.0, as D3DLIGHT9 colours need: 255 gives 1.0 and 51 gives 0.2.
D3DCOLORVALUE ColourValue(const PWColor32 &c)
{
    return D3DCOLORVALUE{c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f};
}

// D3DCOLOR keeps alpha in the top byte, so the channels are reordered here, not copied in memory
// order.
D3DCOLOR Argb(const PWColor32 &c) { return D3DCOLOR_ARGB(c.alpha, c.red, c.green, c.blue); }

// Code 0 never arrives here, because SetStageSide skips it to leave an argument unchanged. Code 2
// and any unknown code select the vertex diffuse colour.
DWORD StageArgument(int32_t code)
{
    switch (code) {
    case 1: return D3DTA_TFACTOR;
    case 3: return D3DTA_TEXTURE;
    case 4: return D3DTA_CURRENT;
    default: return D3DTA_DIFFUSE;
    }
}

// Code 0 and any unknown code pass the first argument through unchanged.
DWORD StageOperation(int32_t code)
{
    switch (code) {
    case 1: return D3DTOP_MODULATE;
    case 2: return D3DTOP_ADD;
    case 3: return D3DTOP_SUBTRACT;
    case 4: return D3DTOP_LERP;
    default: return D3DTOP_SELECTARG1;
    }
}

}  // namespace

void PWD3D9Texture::ReleaseDeviceObject() { ReleaseOne(&fTexture); }

void PWD3D9Buffer::ReleaseDeviceObject()
{
    // Each of the two is released separately, because CreateDeviceBuffer fills only one of them,
    // depending on the format.
    ReleaseOne(&fVertices);
    ReleaseOne(&fIndices);
}

// The base class records the format first, and the fixed-function format is then derived from it.
// Two-dimensional XY positions still use the XYZ layout. Only the highest texture flag counts, and
// TexN means N+1 coordinate sets: a format with Tex0 and Tex1 gives D3DFVF_TEX2.
void PWD3D9Buffer::SetVertexFormat(uint32_t format)
{
    PWRenderBuffer::SetVertexFormat(format);
    DWORD fvf = 0;
    if (format & (kPWVtxXYZ | kPWVtxXY))
        fvf |= D3DFVF_XYZ;
    if (format & kPWVtxNormal)
        fvf |= D3DFVF_NORMAL;
    if (format & kPWVtxColour)
        fvf |= D3DFVF_DIFFUSE;
    if (format & kPWVtxTex3)
        fvf |= D3DFVF_TEX4;
    else if (format & kPWVtxTex2)
        fvf |= D3DFVF_TEX3;
    else if (format & kPWVtxTex1)
        fvf |= D3DFVF_TEX2;
    else if (format & kPWVtxTex0)
        fvf |= D3DFVF_TEX1;
    // CreateDeviceBuffer sizes the vertex buffer by this format, and BindBuffer passes it to
    // SetFVF.
    fFVF = fvf;
}

void PWD3D9Geometry::ReleaseDeviceObject() { ReleaseOne(&fVertices); }

// The renderer cannot draw until SetDevice hands it a device; until then every device call is
// skipped.
PWD3D9Renderer::PWD3D9Renderer()
    : fSmooth(false),
      fWrap(true),
      fCaps(),
      fWindow(nullptr),
      fSavedTarget(nullptr),
      fDevice(nullptr),
      fCallerOwned(false),
      fScaleX(1.0f),
      fScaleY(1.0f),
      fOffsetX(0.0f),
      fOffsetY(0.0f),
      fLights(),
      fSavedBounds{0, 0, 0, 0},
      fBoundStreams{},
      fViewportEmpty(false)
{
    fNativePalette = true;
}

PWD3D9Renderer::~PWD3D9Renderer()
{
    // The held surface belongs to the device, so it is released together with the renderer.
    // SetDevice also releases it whenever the device changes.
    ReleaseOne(&fSavedTarget);
    ReleaseOwnedResources();
}

void PWD3D9Renderer::SetDevice(IDirect3DDevice9 *device, HWND window, bool callerOwned)
{
    // Device objects belong to the device being replaced, so they are released only while one is
    // held.
    if (fDevice)
        ReleaseDeviceObjects();
    ReleaseOne(&fSavedTarget);
    fDevice = device;
    fWindow = window;
    fCallerOwned = callerOwned;
    // Info and caps are cleared before the null check, so a null device leaves both zeroed and the
    // description empty of values.
    fInfo.Clear();
    memset(&fCaps, 0, sizeof fCaps);
    if (!device)
        return;
    device->GetDeviceCaps(&fCaps);
    fInfo.maxTextureWidth = (int32_t)fCaps.MaxTextureWidth;
    fInfo.maxTextureHeight = (int32_t)fCaps.MaxTextureHeight;
    fInfo.maxVolumeExtent = (int32_t)fCaps.MaxVolumeExtent;
    fInfo.maxTextureStages = (int32_t)fCaps.MaxTextureBlendStages;
    // The capability bits start from a fixed base. A pixel or vertex shader of major version 2 or
    // more each adds one bit, and 1.x adds none.
    uint32_t bits = 0x445;
    if (D3DSHADER_VERSION_MAJOR(fCaps.PixelShaderVersion) > 1)
        bits |= 0x80;
    if (D3DSHADER_VERSION_MAJOR(fCaps.VertexShaderVersion) > 1)
        bits |= 0x100;
    if (fCaps.TextureCaps & 0x1)
        bits |= 0x200;
    fInfo.capabilities = bits;
    fInfo.apiVersion = 0;
    // Smoothing and wrapping go back to their defaults with each new device.
    fSmooth = false;
    fWrap = true;
    Describe(&fInfo.description);
}

// A plain text dump of the stored caps, one field per line. Before any device is set, every number
// in it reads 0.
void PWD3D9Renderer::Describe(PWString *out)
{
    const D3DCAPS9 &c = fCaps;
    out->Clear();
    out->Append("DirectX\n");
    out->AppendFormat("DeviceType: 0x%X\n", (unsigned)c.DeviceType);
    out->AppendFormat("Caps:  0x%X\n", (unsigned)c.Caps);
    out->AppendFormat("Caps2: 0x%X\n", (unsigned)c.Caps2);
    out->AppendFormat("Caps3: 0x%X\n", (unsigned)c.Caps3);
    out->AppendFormat("PresentationIntervals: 0x%X\n", (unsigned)c.PresentationIntervals);
    out->AppendFormat("MaxPointSize:  %f\n", (double)c.MaxPointSize);
    out->AppendFormat("CursorCaps:    0x%X\n", (unsigned)c.CursorCaps);
    out->AppendFormat("DevCaps:       0x%X\n", (unsigned)c.DevCaps);
    out->AppendFormat("DevCaps2:      0x%X\n", (unsigned)c.DevCaps2);
    out->AppendFormat("RasterCaps:    0x%X\n", (unsigned)c.RasterCaps);
    out->AppendFormat("ZCmpCaps:      0x%X\n", (unsigned)c.ZCmpCaps);
    out->AppendFormat("AlphaCmpCaps:  0x%X\n", (unsigned)c.AlphaCmpCaps);
    out->AppendFormat("ShadeCaps:     0x%X\n", (unsigned)c.ShadeCaps);
    out->AppendFormat("SrcBlendCaps:  0x%X\n", (unsigned)c.SrcBlendCaps);
    out->AppendFormat("DestBlendCaps: 0x%X\n", (unsigned)c.DestBlendCaps);
    out->AppendFormat("LineCaps:      0x%X\n", (unsigned)c.LineCaps);
    out->AppendFormat("StencilCaps:   0x%X\n", (unsigned)c.StencilCaps);
    out->AppendFormat("TextureCaps:   0x%X\n", (unsigned)c.TextureCaps);
    out->AppendFormat("TextureFilterCaps:    0x%X\n", (unsigned)c.TextureFilterCaps);
    out->AppendFormat("TextureOpCaps:        0x%X\n", (unsigned)c.TextureOpCaps);
    out->AppendFormat("VertexProcessingCaps: 0x%X\n", (unsigned)c.VertexProcessingCaps);
    out->AppendFormat("PixelShaderVersion:   0x%X\n", (unsigned)c.PixelShaderVersion);
    out->AppendFormat("VertexShaderVersion:  0x%X\n", (unsigned)c.VertexShaderVersion);
    out->AppendFormat("PrimitiveMiscCaps:    0x%X\n", (unsigned)c.PrimitiveMiscCaps);
    out->AppendFormat("Max Texture Sizes:    %d, %d, %d\n", (int)c.MaxTextureWidth, (int)c.MaxTextureHeight,
                      (int)c.MaxVolumeExtent);
    out->AppendFormat("MaxTextureBlendStages:   %d\n", (int)c.MaxTextureBlendStages);
    out->AppendFormat("MaxSimultaneousTextures: %d\n", (int)c.MaxSimultaneousTextures);
    out->AppendFormat("MaxStreams:        %d\n", (int)c.MaxStreams);
    out->AppendFormat("MaxStreamStride:   %d\n", (int)c.MaxStreamStride);
    out->AppendFormat("MaxPrimitiveCount: %d\n", (int)c.MaxPrimitiveCount);
    out->AppendFormat("MaxVertexIndex:    %d\n", (int)c.MaxVertexIndex);
}

void PWD3D9Renderer::Clear(const PWColor32 *colour)
{
    // Direct3D clears the current viewport. When the last viewport came out empty,
    // SetDeviceViewport left the previous one on the device, so a clear here would hit the wrong
    // area.
    if (!fDevice || fViewportEmpty)
        return;
    const PWColor32 c = colour ? *colour : fClearColor;
    // Only the colour target is cleared; depth is cleared by SetDepthTest. Alpha is forced to
    // opaque, whatever the colour given. A null colour uses fClearColor.
    fDevice->Clear(0, nullptr, D3DCLEAR_TARGET, D3DCOLOR_ARGB(0xFF, c.red, c.green, c.blue), 1.0f, 0);
}

bool PWD3D9Renderer::BeginDrawing(uint32_t flags)
{
    if (!fDevice)
        return false;
    return PWRenderer::BeginDrawing(flags);
}

// ---- frames ----

int PWD3D9Renderer::DeviceBeginFrame()
{
    HRESULT result = D3D_OK;
    // A caller-owned device has its scene bracketed by the caller, so BeginScene here, and
    // EndScene and Present in DeviceEndFrame, happen only for the port's own device.
    if (!fCallerOwned)
        result = fDevice->BeginScene();
    // Each frame starts from the same state: alpha blending, no culling, no depth writes, and a
    // point scale of A = 1, B = C = 0. SetPointSize depends on that point scale.
    SetBlendMode(kPWBlendAlpha);
    fDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    fDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    fDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    fDevice->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(1.0f));
    fDevice->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
    fDevice->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(0.0f));
    fDevice->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    // All four stages read two texture coordinates through their texture matrix; CommitMatrices
    // lays those matrices out to match.
    for (DWORD stage = 0; stage < 4; stage++)
        fDevice->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    BackEndSetup();
    // Only a failed BeginScene is reported, and the state above is still set in that case.
    return FAILED(result) ? kPWErrDirect3D : 0;
}

int PWD3D9Renderer::BackEndSetup()
{
    // With a caller's device, the caller's current projection becomes the top of the camera stack,
    // so drawing lines up with the caller's scene.
    if (fCallerOwned) {
        D3DMATRIX projection;
        if (SUCCEEDED(fDevice->GetTransform(D3DTS_PROJECTION, &projection)))
            memcpy(Top(kPWStackCamera).m, &projection, sizeof projection);
        MarkDirty(kPWStackCamera);
    } else {
        LoadIdentity(kPWStackCamera);
    }
    // Direct3D samples pixel centres half a pixel away from the renderer's grid.
    int32_t size[2];
    GetSize(size, true);
    if (size[0] > 0 && size[1] > 0)
        Translate(kPWStackCamera, -1.0f / size[0], 1.0f / size[1], 0.0f);
    return 0;
}

void PWD3D9Renderer::DeviceEndFrame()
{
    // EndScene and Present run only for the port's own device, since the caller presents its own.
    // Present shows the whole back buffer.
    if (fCallerOwned || !fDevice)
        return;
    fDevice->EndScene();
    fDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

// ---- viewport and matrices ----

void PWD3D9Renderer::SetDeviceViewport(const PWRect *r)
{
    // The requested rectangle is clipped to the target, 0..bw by 0..bh. The part that falls
    // outside is made up for in the projection.
    const int32_t bw = fBounds.right - fBounds.left, bh = fBounds.bottom - fBounds.top;
    const int32_t x0 = r->left > 0 ? r->left : 0, y0 = r->top > 0 ? r->top : 0;
    const int32_t x1 = r->right < bw ? r->right : bw, y1 = r->bottom < bh ? r->bottom : bh;
    const int32_t cw = x1 - x0, ch = y1 - y0;
    // Entirely off the target: nothing is drawn until a viewport shows some of it.
    fViewportEmpty = cw <= 0 || ch <= 0;
    if (fViewportEmpty)
        return;
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    // Scale is the full size divided by the visible size. Offset moves the centre of the full
    // rectangle to its place in the visible one's clip space, with y flipped because clip y points
    // up. For r.left = −200, r.right = 200 and bw = 200, cw is 200, so fScaleX = 2 and fOffsetX =
    // −(0 + 200 + 200 − 200) / 200 = −1.
    fScaleX = cw < w ? (float)w / cw : 1.0f;
    fScaleY = ch < h ? (float)h / ch : 1.0f;
    fOffsetX = -(float)(x0 + x1 - r->left - r->right) / cw;
    fOffsetY = (float)(y0 + y1 - r->top - r->bottom) / ch;
    // The projection has to be rebuilt with the new compensation on the next CommitMatrices.
    MarkDirty(kPWStackCamera);
    if (fDevice) {
        D3DVIEWPORT9 viewport = {(DWORD)x0, (DWORD)y0, (DWORD)cw, (DWORD)ch, 0.0f, 1.0f};
        fDevice->SetViewport(&viewport);
    }
}

void PWD3D9Renderer::CommitMatrices()
{
    if (fDevice) {
        // Only dirty stacks are uploaded. The base class's CommitMatrices runs after the device is
        // updated.
        if (IsStackDirty(kPWStackCamera)) {
            // Column-major: row r of M is m[r], m[4 + r], m[8 + r], m[12 + r].
            const float *m = Top(kPWStackCamera).m;
            float p[16];
            // For the port's own device, depth from −1..1 is mapped to 0..1 as z·0.5 + 0.5·w. With
            // a caller-owned device, both factors are 0.
            const float zScale = fCallerOwned ? 0.0f : 0.5f, zOffset = fCallerOwned ? 0.0f : 0.5f;
            for (int c = 0; c < 4; c++) {
                const float x = m[c * 4], y = m[c * 4 + 1], z = m[c * 4 + 2], w = m[c * 4 + 3];
                // Each column is multiplied on the left by the compensation. With scale 2, offset
                // −1 and w = 1, clip x = 1 stays 1 and x = −1 becomes −3, so the full viewport's
                // right edge lands on the visible right edge.
                p[c * 4] = fScaleX * x + fOffsetX * w;
                p[c * 4 + 1] = fScaleY * y + fOffsetY * w;
                // Near maps to depth 0, far to 1: the default depth compare
                // and a buffer cleared to 1 then keep the nearer surface.
                p[c * 4 + 2] = zScale * z + zOffset * w;
                p[c * 4 + 3] = w;
            }
            // Direct3D multiplies row vectors: its row-major matrix is the
            // transpose, which has the same memory layout.
            fDevice->SetTransform(D3DTS_PROJECTION, reinterpret_cast<const D3DMATRIX *>(p));
        }
        if (IsStackDirty(kPWStackModel))
            fDevice->SetTransform(D3DTS_WORLD, reinterpret_cast<const D3DMATRIX *>(Top(kPWStackModel).m));
        for (int i = 0; i < 4; i++) {
            if (!IsStackDirty(kPWStackTexture0 + i))
                continue;
            float t[16];
            memcpy(t, Top(kPWStackTexture0 + i).m, sizeof t);
            // Two-dimensional coordinates: the translation moves to the third row.
            t[8] = t[12];
            t[9] = t[13];
            t[10] = t[15];
            for (int k = 11; k < 16; k++)
                t[k] = 0.0f;
            fDevice->SetTransform((D3DTRANSFORMSTATETYPE)(D3DTS_TEXTURE0 + i), reinterpret_cast<const D3DMATRIX *>(t));
        }
    }
    PWRenderer::CommitMatrices();
}

// ---- state ----

void PWD3D9Renderer::SetDepthTest(bool on, bool clear)
{
    if (!fDevice)
        return;
    // Turning the test off leaves depth writes as they were. DeviceBeginFrame turns them off again
    // at the start of each frame.
    if (!on) {
        fDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
        return;
    }
    fDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    fDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    // The depth buffer is cleared to 1, the far end, so any surface drawn afterwards passes the
    // default compare.
    if (clear)
        fDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

void PWD3D9Renderer::SetLighting(bool on)
{
    if (!fDevice)
        return;
    fDevice->SetRenderState(D3DRS_LIGHTING, on);
    // Renormalising keeps lighting steady under a model matrix that scales. The ambient level and
    // specular highlights are set only when lighting is turned on.
    if (on) {
        fDevice->SetRenderState(D3DRS_AMBIENT, 0xFF666666);
        fDevice->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        fDevice->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    }
}

void PWD3D9Renderer::EnableLight(int32_t n, bool on)
{
    // Only lights 0 to 3 are handled, matching fLights; other indices are ignored.
    if (fDevice && n >= 0 && n < 4)
        fDevice->LightEnable((DWORD)n, on);
}

void PWD3D9Renderer::SetPointLight(int32_t n, const PWVector3 *position, float attenuation)
{
    // The light is only stored in fLights here; it reaches the device and is enabled in
    // SetLightColors.
    if (n < 0 || n >= 4 || !position)
        return;
    D3DLIGHT9 &l = fLights[n];
    l.Type = D3DLIGHT_POINT;
    l.Position = D3DVECTOR{position->x, position->y, position->z};
    // The range is made as large as possible while its square still fits in a float. Falloff then
    // follows 1 / (1 + attenuation·d) alone.
    l.Range = sqrtf(FLT_MAX);
    l.Falloff = 1.0f;
    l.Attenuation0 = 1.0f;
    l.Attenuation1 = attenuation;
    l.Attenuation2 = 0.0f;
}

void PWD3D9Renderer::SetSpotLight(int32_t n, const PWVector3 *position, const PWVector3 *target, float outer,
                                  float inner, float attenuation)
{
    if (n < 0 || n >= 4 || !position || !target)
        return;
    D3DLIGHT9 &l = fLights[n];
    l.Type = D3DLIGHT_SPOT;
    l.Position = D3DVECTOR{position->x, position->y, position->z};
    // The direction runs from the position to the target and is not normalised.
    l.Direction = D3DVECTOR{target->x - position->x, target->y - position->y, target->z - position->z};
    // Inner and outer cone angles arrive in degrees: 90 becomes π/2.
    l.Theta = inner * 2.0f * kPi / 360.0f;
    l.Phi = outer * 2.0f * kPi / 360.0f;
    l.Range = sqrtf(FLT_MAX);
    l.Falloff = 1.0f;
    l.Attenuation0 = 1.0f;
    l.Attenuation1 = attenuation;
    l.Attenuation2 = 0.0f;
}

void PWD3D9Renderer::SetDirectionalLight(int32_t n, const PWVector3 *direction)
{
    if (n < 0 || n >= 4 || !direction)
        return;
    D3DLIGHT9 &l = fLights[n];
    l.Type = D3DLIGHT_DIRECTIONAL;
    float length = sqrtf(direction->x * direction->x + direction->y * direction->y + direction->z * direction->z);
    // A zero vector is kept as zero rather than divided by zero.
    if (length <= 0.0f)
        length = 1.0f;
    l.Direction = D3DVECTOR{direction->x / length, direction->y / length, direction->z / length};
    l.Attenuation0 = 1.0f;
    l.Attenuation1 = 0.0f;
    l.Attenuation2 = 0.0f;
}

void PWD3D9Renderer::SetLightColors(int32_t n, const PWColor32 *diffuse, const PWColor32 *specular,
                                    const PWColor32 *ambient)
{
    // The light's type and position must have been stored already by one of the three Set…Light
    // calls; fLights starts zeroed.
    if (n < 0 || n >= 4 || !fDevice)
        return;
    D3DLIGHT9 &l = fLights[n];
    const PWColor32 white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    // Null colours default to white diffuse, white specular and black ambient.
    l.Diffuse = ColourValue(diffuse ? *diffuse : white);
    l.Specular = ColourValue(specular ? *specular : white);
    l.Ambient = ColourValue(ambient ? *ambient : black);
    fDevice->SetLight((DWORD)n, &l);
    fDevice->LightEnable((DWORD)n, TRUE);
}

void PWD3D9Renderer::SetPointSize(float size)
{
    // Unchanged sizes are skipped. fPointSize is updated even when nothing is sent to the device.
    if (size == fPointSize)
        return;
    fPointSize = size;
    // With the point scale set in DeviceBeginFrame, Direct3D multiplies the point size by the
    // viewport height, so the size is sent relative to the height. A size of 10 at height 500
    // sends 0.04.
    const int32_t height = fViewport.bottom - fViewport.top;
    if (fDevice && height > 0)
        fDevice->SetRenderState(D3DRS_POINTSIZE, FloatBits(size * 2.0f / height));
}

void PWD3D9Renderer::SetColorMask(bool red, bool green, bool blue, bool alpha)
{
    if (fDevice)
        fDevice->SetRenderState(D3DRS_COLORWRITEENABLE, (red ? 1 : 0) | (green ? 2 : 0) | (blue ? 4 : 0) |
                                                            (alpha ? 8 : 0));
}

void PWD3D9Renderer::SetBlendMode(int32_t mode)
{
    if (!fDevice)
        return;
    // Mode 0 only turns blending off. It and any mode above 6 reach the default case and keep the
    // previous blend factors.
    fDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, mode != 0);
    DWORD source, destination;
    switch (mode) {
    case 1:
    case 2: source = D3DBLEND_SRCALPHA, destination = D3DBLEND_INVSRCALPHA; break;
    case 3: source = D3DBLEND_ONE, destination = D3DBLEND_INVSRCCOLOR; break;
    case 4: source = D3DBLEND_SRCCOLOR, destination = D3DBLEND_INVSRCCOLOR; break;
    case 5: source = D3DBLEND_SRCALPHA, destination = D3DBLEND_ONE; break;
    case 6: source = D3DBLEND_ZERO, destination = D3DBLEND_INVSRCALPHA; break;
    default: return;
    }
    fDevice->SetRenderState(D3DRS_SRCBLEND, source);
    fDevice->SetRenderState(D3DRS_DESTBLEND, destination);
}

void PWD3D9Renderer::SetStageColor(int32_t, PWColor32 colour)
{
    if (fDevice)
        fDevice->SetRenderState(D3DRS_TEXTUREFACTOR, Argb(colour));
}

// One side (alpha or colour) of a stage: the operation, then each argument given.
static void SetStageSide(IDirect3DDevice9 *device, int32_t stage, const D3DTEXTURESTAGESTATETYPE states[4],
                         DWORD operation, int32_t arg1, int32_t arg2, int32_t arg3)
{
    device->SetTextureStageState((DWORD)stage, states[0], operation);
    // An argument code of 0 leaves that argument as it was. The third argument goes to ARG0, which
    // LERP uses as its weight.
    const int32_t args[3] = {arg1, arg2, arg3};
    for (int i = 0; i < 3; i++)
        if (args[i])
            device->SetTextureStageState((DWORD)stage, states[i + 1], StageArgument(args[i]));
}

int PWD3D9Renderer::SetStageAlphaOp(int32_t stage, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3)
{
    static const D3DTEXTURESTAGESTATETYPE kAlpha[4] = {D3DTSS_ALPHAOP, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2,
                                                       D3DTSS_ALPHAARG0};
    if (fDevice && stage >= 0 && stage < 4)
        SetStageSide(fDevice, stage, kAlpha, StageOperation(op), arg1, arg2, arg3);
    return kPWErrUnimplemented;
}

int PWD3D9Renderer::SetStageColorOp(int32_t stage, int32_t op, int32_t arg1, int32_t arg2, int32_t arg3)
{
    static const D3DTEXTURESTAGESTATETYPE kColour[4] = {D3DTSS_COLOROP, D3DTSS_COLORARG1, D3DTSS_COLORARG2,
                                                        D3DTSS_COLORARG0};
    if (!fDevice || stage < 0 || stage >= 4)
        return kPWErrUnimplemented;
    DWORD operation = StageOperation(op);
    // Op 4 with arg3 from 1 to 4 uses the blend operation that takes that alpha as weight. For
    // example, arg3 3 gives D3DTOP_BLENDTEXTUREALPHA, and arg3 is cleared so ARG0 is left alone.
    if (op == 4 && arg3 >= 1 && arg3 <= 4) {
        // The blend's weight names the alpha it takes instead of a third argument.
        static const DWORD kBlends[] = {D3DTOP_BLENDFACTORALPHA, D3DTOP_BLENDDIFFUSEALPHA, D3DTOP_BLENDTEXTUREALPHA,
                                        D3DTOP_BLENDCURRENTALPHA};
        operation = kBlends[arg3 - 1];
        arg3 = 0;
    }
    SetStageSide(fDevice, stage, kColour, operation, arg1, arg2, arg3);
    return kPWErrUnimplemented;
}

int PWD3D9Renderer::ReadPixels(PWPixMap *, const PWRect *, const PWRect *) { return kPWErrUnimplemented; }

intptr_t PWD3D9Renderer::PushConstantColor(const PWColor32 *colour)
{
    if (!fDevice)
        return -1;
    if (colour) {
        // Stage 0 multiplies its first argument by the texture factor. That argument is the
        // texture if stage 0 has one, and the vertex colour if not.
        const DWORD first = fStages[0].texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE;
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        fDevice->SetRenderState(D3DRS_TEXTUREFACTOR, Argb(*colour));
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, first);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, first);
    } else {
        // Without a colour, stage 0 passes its first argument through unchanged.
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    }
    // Stage 1 is disabled in both cases, so only stage 0 decides the result.
    fDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    fDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    return -1;
}

void PWD3D9Renderer::PopConstantColor(intptr_t)
{
    if (!fDevice)
        return;
    // Stage 0 goes back to showing the texture alone; stage 1 stays disabled.
    fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
}
