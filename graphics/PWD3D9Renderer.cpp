#include "graphics/PWD3D9Renderer.h"

#include <float.h>
#include <math.h>
#include <string.h>

#include <d3dx9.h>

#include "framework/core/PWErrorCode.h"
#include "graphics/PWBlit.h"
#include "graphics/PWD3D9Device.h"
#include "graphics/PWImage.h"
#include "graphics/PWImageCodecs.h"

namespace {

// Resource table kind of cached geometry (after the base's four).
constexpr uint32_t kGeometryKind = 5;
constexpr float kPi = 3.14159265358979323846f;

DWORD FloatBits(float value)
{
    DWORD bits;
    memcpy(&bits, &value, 4);
    return bits;
}

template <class T>
void ReleaseOne(T **object)
{
    if (*object)
        (*object)->Release();
    *object = nullptr;
}

// Owns one reference to a device object (a vertex declaration or a shader).
class DeviceObjectHolder : public PWObject {
public:
    explicit DeviceObjectHolder(IUnknown *object) : fObject(object) {}
    ~DeviceObjectHolder() override
    {
        if (fObject)
            fObject->Release();
    }
    IUnknown *fObject;
};

D3DCOLORVALUE ColourValue(const PWColor32 &c)
{
    return D3DCOLORVALUE{c.red / 255.0f, c.green / 255.0f, c.blue / 255.0f, c.alpha / 255.0f};
}

D3DCOLOR Argb(const PWColor32 &c) { return D3DCOLOR_ARGB(c.alpha, c.red, c.green, c.blue); }

DWORD StageArgument(int32_t code)
{
    switch (code) {
    case 1: return D3DTA_TFACTOR;
    case 3: return D3DTA_TEXTURE;
    case 4: return D3DTA_CURRENT;
    default: return D3DTA_DIFFUSE;
    }
}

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
    ReleaseOne(&fVertices);
    ReleaseOne(&fIndices);
}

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
    fFVF = fvf;
}

void PWD3D9Geometry::ReleaseDeviceObject() { ReleaseOne(&fVertices); }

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
    ReleaseOne(&fSavedTarget);
    ReleaseOwnedResources();
}

void PWD3D9Renderer::SetDevice(IDirect3DDevice9 *device, HWND window, bool callerOwned)
{
    if (fDevice)
        ReleaseDeviceObjects();
    ReleaseOne(&fSavedTarget);
    fDevice = device;
    fWindow = window;
    fCallerOwned = callerOwned;
    fInfo.Clear();
    memset(&fCaps, 0, sizeof fCaps);
    if (!device)
        return;
    device->GetDeviceCaps(&fCaps);
    fInfo.maxTextureWidth = (int32_t)fCaps.MaxTextureWidth;
    fInfo.maxTextureHeight = (int32_t)fCaps.MaxTextureHeight;
    fInfo.maxVolumeExtent = (int32_t)fCaps.MaxVolumeExtent;
    fInfo.maxTextureStages = (int32_t)fCaps.MaxTextureBlendStages;
    uint32_t bits = 0x445;
    if (D3DSHADER_VERSION_MAJOR(fCaps.PixelShaderVersion) > 1)
        bits |= 0x80;
    if (D3DSHADER_VERSION_MAJOR(fCaps.VertexShaderVersion) > 1)
        bits |= 0x100;
    if (fCaps.TextureCaps & 0x1)
        bits |= 0x200;
    fInfo.capabilities = bits;
    fInfo.apiVersion = 0;
    fSmooth = false;
    fWrap = true;
    Describe(&fInfo.description);
}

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
    if (!fDevice || fViewportEmpty)
        return;
    const PWColor32 c = colour ? *colour : fClearColor;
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
    if (!fCallerOwned)
        result = fDevice->BeginScene();
    SetBlendMode(kPWBlendAlpha);
    fDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    fDevice->SetRenderState(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
    fDevice->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    fDevice->SetRenderState(D3DRS_POINTSCALE_A, FloatBits(1.0f));
    fDevice->SetRenderState(D3DRS_POINTSCALE_B, FloatBits(0.0f));
    fDevice->SetRenderState(D3DRS_POINTSCALE_C, FloatBits(0.0f));
    fDevice->SetRenderState(D3DRS_POINTSCALEENABLE, TRUE);
    for (DWORD stage = 0; stage < 4; stage++)
        fDevice->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_COUNT2);
    BackEndSetup();
    return FAILED(result) ? kPWErrDirect3D : 0;
}

int PWD3D9Renderer::BackEndSetup()
{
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
    if (fCallerOwned || !fDevice)
        return;
    fDevice->EndScene();
    fDevice->Present(nullptr, nullptr, nullptr, nullptr);
}

// ---- viewport and matrices ----

void PWD3D9Renderer::SetDeviceViewport(const PWRect *r)
{
    const int32_t bw = fBounds.right - fBounds.left, bh = fBounds.bottom - fBounds.top;
    const int32_t x0 = r->left > 0 ? r->left : 0, y0 = r->top > 0 ? r->top : 0;
    const int32_t x1 = r->right < bw ? r->right : bw, y1 = r->bottom < bh ? r->bottom : bh;
    const int32_t cw = x1 - x0, ch = y1 - y0;
    // Entirely off the target: nothing is drawn until a viewport shows some of it.
    fViewportEmpty = cw <= 0 || ch <= 0;
    if (fViewportEmpty)
        return;
    const int32_t w = r->right - r->left, h = r->bottom - r->top;
    fScaleX = cw < w ? (float)w / cw : 1.0f;
    fScaleY = ch < h ? (float)h / ch : 1.0f;
    fOffsetX = -(float)(x0 + x1 - r->left - r->right) / cw;
    fOffsetY = (float)(y0 + y1 - r->top - r->bottom) / ch;
    MarkDirty(kPWStackCamera);
    if (fDevice) {
        D3DVIEWPORT9 viewport = {(DWORD)x0, (DWORD)y0, (DWORD)cw, (DWORD)ch, 0.0f, 1.0f};
        fDevice->SetViewport(&viewport);
    }
}

void PWD3D9Renderer::CommitMatrices()
{
    if (fDevice) {
        if (IsStackDirty(kPWStackCamera)) {
            // Column-major: row r of M is m[r], m[4 + r], m[8 + r], m[12 + r].
            const float *m = Top(kPWStackCamera).m;
            float p[16];
            const float zScale = fCallerOwned ? 0.0f : 0.5f, zOffset = fCallerOwned ? 0.0f : 0.5f;
            for (int c = 0; c < 4; c++) {
                const float x = m[c * 4], y = m[c * 4 + 1], z = m[c * 4 + 2], w = m[c * 4 + 3];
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
    if (!on) {
        fDevice->SetRenderState(D3DRS_ZENABLE, FALSE);
        return;
    }
    fDevice->SetRenderState(D3DRS_ZENABLE, TRUE);
    fDevice->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
    if (clear)
        fDevice->Clear(0, nullptr, D3DCLEAR_ZBUFFER, 0, 1.0f, 0);
}

void PWD3D9Renderer::SetLighting(bool on)
{
    if (!fDevice)
        return;
    fDevice->SetRenderState(D3DRS_LIGHTING, on);
    if (on) {
        fDevice->SetRenderState(D3DRS_AMBIENT, 0xFF666666);
        fDevice->SetRenderState(D3DRS_NORMALIZENORMALS, TRUE);
        fDevice->SetRenderState(D3DRS_SPECULARENABLE, TRUE);
    }
}

void PWD3D9Renderer::EnableLight(int32_t n, bool on)
{
    if (fDevice && n >= 0 && n < 4)
        fDevice->LightEnable((DWORD)n, on);
}

void PWD3D9Renderer::SetPointLight(int32_t n, const PWVector3 *position, float attenuation)
{
    if (n < 0 || n >= 4 || !position)
        return;
    D3DLIGHT9 &l = fLights[n];
    l.Type = D3DLIGHT_POINT;
    l.Position = D3DVECTOR{position->x, position->y, position->z};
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
    l.Direction = D3DVECTOR{target->x - position->x, target->y - position->y, target->z - position->z};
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
    if (n < 0 || n >= 4 || !fDevice)
        return;
    D3DLIGHT9 &l = fLights[n];
    const PWColor32 white = {255, 255, 255, 255}, black = {0, 0, 0, 255};
    l.Diffuse = ColourValue(diffuse ? *diffuse : white);
    l.Specular = ColourValue(specular ? *specular : white);
    l.Ambient = ColourValue(ambient ? *ambient : black);
    fDevice->SetLight((DWORD)n, &l);
    fDevice->LightEnable((DWORD)n, TRUE);
}

void PWD3D9Renderer::SetPointSize(float size)
{
    if (size == fPointSize)
        return;
    fPointSize = size;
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
        const DWORD first = fStages[0].texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE;
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        fDevice->SetRenderState(D3DRS_TEXTUREFACTOR, Argb(*colour));
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, first);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, first);
    } else {
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    }
    fDevice->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    fDevice->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    return -1;
}

void PWD3D9Renderer::PopConstantColor(intptr_t)
{
    if (!fDevice)
        return;
    fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
}

// ---- textures ----

void PWD3D9Renderer::EnableTextureStage(int32_t n)
{
    if (!fDevice || n < 0 || n >= 4)
        return;
    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(fStages[n].texture);
    if (t && t->fTexture)
        fDevice->SetTexture((DWORD)n, t->fTexture);
    if (fStages[n].mode == 20) {
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
    }
}

void PWD3D9Renderer::DisableTextureStage(int32_t n)
{
    if (!fDevice || n < 0 || n >= 4 || !fStages[n].texture)
        return;
    fDevice->SetTexture((DWORD)n, nullptr);
    if (n == 0) {
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
        fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    } else {
        fDevice->SetTextureStageState((DWORD)n, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        fDevice->SetTextureStageState((DWORD)n, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }
}

void PWD3D9Renderer::ApplySamplerStates()
{
    const PWRenderTexture *t = fStages[0].texture;
    const bool smooth = !(t->fOptions & kPWTexNearest), wrap = (t->fOptions & kPWTexWrap) != 0;
    if (smooth != fSmooth) {
        const DWORD filter = smooth ? D3DTEXF_LINEAR : D3DTEXF_POINT;
        fDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, filter);
        fDevice->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
        fDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
    }
    if (wrap != fWrap) {
        const DWORD address = wrap ? D3DTADDRESS_WRAP : D3DTADDRESS_CLAMP;
        fDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, address);
        fDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, address);
    }
    fSmooth = smooth;
    fWrap = wrap;
}

int PWD3D9Renderer::CreateDeviceTexture(PWRenderTexture *texture, PWImage *image)
{
    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(texture);
    if (!t || !fDevice)
        return kPWErrDirect3D;
    t->ReleaseDeviceObject();
    int32_t width = t->fWidth, height = t->fHeight;
    if (fCaps.MaxTextureWidth && width > (int32_t)fCaps.MaxTextureWidth)
        width = (int32_t)fCaps.MaxTextureWidth;
    if (fCaps.MaxTextureHeight && height > (int32_t)fCaps.MaxTextureHeight)
        height = (int32_t)fCaps.MaxTextureHeight;
    const uint32_t options = t->fOptions;
    D3DFORMAT format = (options & kPWTexOpaque) ? D3DFMT_X8R8G8B8 : D3DFMT_A8R8G8B8;
    if (image) {
        const int32_t depth = image->GetPixMap()->depth;
        if (depth == 8 && ((options & kPWTexKeep8Bit) || image->GetPalette()->stamp == kPWGreyPaletteStamp))
            format = D3DFMT_L8;
        else if (depth == 16 || depth == 24)
            format = D3DFMT_X8R8G8B8;
    }
    t->fFormat = format;
    t->fExtentU = t->fExtentV = t->fExtentW = 1.0f;
    DWORD usage = 0;
    if (options & kPWTexRenderTarget)
        usage |= D3DUSAGE_RENDERTARGET;
    if (options & kPWTexMipMaps)
        usage |= D3DUSAGE_AUTOGENMIPMAP;
    if (options & kPWTexDynamic)
        usage |= D3DUSAGE_DYNAMIC;
    const D3DPOOL pool = (options & (kPWTexRenderTarget | kPWTexDynamic)) ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED;
    if (FAILED(fDevice->CreateTexture((UINT)width, (UINT)height, (options & kPWTexMipMaps) ? 0 : 1, usage, format,
                                      pool, &t->fTexture, nullptr)) ||
        !t->fTexture) {
        t->fTexture = nullptr;
        return kPWErrDirect3D;
    }
    if (image && Upload(t, image) != 0) {
        t->ReleaseDeviceObject();
        return kPWErrDirect3D;
    }
    return 0;
}

int PWD3D9Renderer::Upload(PWD3D9Texture *t, PWImage *image)
{
    if (!t->fTexture)
        return kPWErrDirect3D;
    D3DSURFACE_DESC described;
    if (FAILED(t->fTexture->GetLevelDesc(0, &described)))
        return kPWErrDirect3D;
    D3DLOCKED_RECT locked;
    const DWORD flags = (t->fOptions & kPWTexDynamic) ? D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK : 0;
    if (FAILED(t->fTexture->LockRect(0, &locked, nullptr, flags)))
        return kPWErrDirect3D;
    const bool wide = t->fFormat == D3DFMT_A8R8G8B8 || t->fFormat == D3DFMT_X8R8G8B8;
    PWPixMap map = {wide ? 32 : 8, (int32_t)locked.Pitch, (int32_t)described.Width, (int32_t)described.Height,
                    static_cast<uint8_t *>(locked.pBits), nullptr};
    BlitPixMap(image->GetPixMap(), &map, image->GetBounds(), 0, 0, kPWBlitCopy, 1.0f);
    t->fTexture->UnlockRect(0);
    return 0;
}

int PWD3D9Renderer::UpdateTexture(PWRenderTexture *texture, PWImage *image)
{
    if (!texture)
        return kPWErrFileNotFound;
    if (image)
        Upload(static_cast<PWD3D9Texture *>(texture), image);
    return 0;
}

void PWD3D9Renderer::BeginRenderToTexture(const int32_t size[2], int32_t textureId, uint32_t options)
{
    fSavedBounds = fBounds;
    PWSetRect(&fBounds, 0, 0, size[0], size[1]);
    BeginRenderTarget(0, 0, size[0], size[1], textureId, options);
    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(GetTextureResource(textureId));
    if (fDevice && t) {
        if (!t->fTexture)
            CreateDeviceTexture(t, t->fSourceImage);
        IDirect3DSurface9 *surface = nullptr;
        if (t->fTexture && SUCCEEDED(t->fTexture->GetSurfaceLevel(0, &surface))) {
            ReleaseOne(&fSavedTarget);
            fDevice->GetRenderTarget(0, &fSavedTarget);
            fDevice->SetRenderTarget(0, surface);
            surface->Release();
        }
    }
    Clear(nullptr);
}

void PWD3D9Renderer::EndRenderToTexture()
{
    if (fDevice && fSavedTarget)
        fDevice->SetRenderTarget(0, fSavedTarget);
    ReleaseOne(&fSavedTarget);
    fBounds = fSavedBounds;
    PWRenderer::EndRenderToTexture();
}

// ---- buffers and drawing ----

int PWD3D9Renderer::CreateDeviceBuffer(PWRenderBuffer *buffer)
{
    PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(buffer);
    if (!b || (b->fFormat & kPWVtxSystemMemory))
        return 0;
    if (!fDevice)
        return kPWErrDirect3D;
    DWORD usage = D3DUSAGE_WRITEONLY;
    if (b->fFormat & kPWVtxDynamic)
        usage |= D3DUSAGE_DYNAMIC;
    HRESULT result;
    if (b->fFormat & (kPWVtxIndex16 | kPWVtxIndex32))
        result = fDevice->CreateIndexBuffer((UINT)b->fByteSize, usage,
                                            (b->fFormat & kPWVtxIndex16) ? D3DFMT_INDEX16 : D3DFMT_INDEX32, b->fPool,
                                            &b->fIndices, nullptr);
    else
        result = fDevice->CreateVertexBuffer((UINT)b->fByteSize, usage, b->fFVF, b->fPool, &b->fVertices, nullptr);
    if (FAILED(result)) {
        b->fVertices = nullptr;
        b->fIndices = nullptr;
        b->ReleaseDeviceObject();
        return kPWErrDirect3D;
    }
    return 0;
}

void PWD3D9Renderer::MapBuffer(PWRenderBuffer *buffer)
{
    PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(buffer);
    void *pointer = nullptr;
    const DWORD flags = D3DLOCK_DISCARD | D3DLOCK_NOSYSLOCK;
    if (b->fVertices) {
        if (SUCCEEDED(b->fVertices->Lock(0, (UINT)(b->fStride * b->fCount), &pointer, flags)))
            b->fWritePointer = static_cast<uint8_t *>(pointer);
    } else if (b->fIndices) {
        if (SUCCEEDED(b->fIndices->Lock(0, 0, &pointer, flags)))
            b->fWritePointer = static_cast<uint8_t *>(pointer);
    }
}

void PWD3D9Renderer::UnmapBuffer(PWRenderBuffer *buffer)
{
    PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(buffer);
    if (b->fVertices)
        b->fVertices->Unlock();
    else if (b->fIndices)
        b->fIndices->Unlock();
}

void PWD3D9Renderer::SetTextureCoordinateSets(const PWRenderBuffer *b)
{
    if (!(b->fFormat & kPWVtxTex0))
        return;
    for (int i = 0; i < 3; i++)
        if (b->fStageSets[i] != -1)
            fDevice->SetTextureStageState((DWORD)(i + 1), D3DTSS_TEXCOORDINDEX, (DWORD)b->fStageSets[i]);
}

void PWD3D9Renderer::BindBuffer(PWRenderBuffer *buffer, int32_t stride, bool partOfSet)
{
    PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(buffer);
    if (partOfSet || !b || !fDevice)
        return;
    if (b->fFormat & (kPWVtxIndex16 | kPWVtxIndex32)) {
        fDevice->SetIndices(b->fIndices);
        return;
    }
    if (b->fVertices)
        fDevice->SetStreamSource(0, b->fVertices, 0, (UINT)(stride > 0 ? stride : b->fStep));
    fDevice->SetFVF(b->fFVF);
    SetTextureCoordinateSets(b);
}

void PWD3D9Renderer::UnbindBuffer(PWRenderBuffer *buffer)
{
    if (fDevice && buffer && (buffer->fFormat & (kPWVtxIndex16 | kPWVtxIndex32)))
        fDevice->SetIndices(nullptr);
}

int PWD3D9Renderer::PrepareStreamSet(PWRenderStreamSet *set)
{
    if (!fDevice || !set)
        return kPWErrDirect3D;
    D3DVERTEXELEMENT9 elements[4 * 4 + 1];
    int n = 0;
    for (int member = 0; member < 4; member++) {
        const PWRenderBuffer *b = GetBufferResource(set->fIds[member]);
        if (!b)
            continue;
        auto add = [&](int which, BYTE type, BYTE usage) {
            const int offset = b->FieldOffset(which);
            if (offset >= 0)
                elements[n++] = D3DVERTEXELEMENT9{(WORD)member, (WORD)offset, type, D3DDECLMETHOD_DEFAULT, usage, 0};
        };
        add(PWRenderBuffer::kPosition, (b->fFormat & kPWVtxXYZ) ? D3DDECLTYPE_FLOAT3 : D3DDECLTYPE_FLOAT2,
            D3DDECLUSAGE_POSITION);
        add(PWRenderBuffer::kColour, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR);
        add(PWRenderBuffer::kNormal, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL);
        add(PWRenderBuffer::kTex0, D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD);
    }
    elements[n] = D3DVERTEXELEMENT9 D3DDECL_END();
    IDirect3DVertexDeclaration9 *declaration = nullptr;
    if (FAILED(fDevice->CreateVertexDeclaration(elements, &declaration)) || !declaration)
        return kPWErrDirect3D;
    delete set->fLayout;
    set->fLayout = new DeviceObjectHolder(declaration);
    return 0;
}

void PWD3D9Renderer::BindStreamSet(PWRenderStreamSet *set)
{
    if (!fDevice || !set)
        return;
    for (int member = 0; member < 4; member++) {
        fBoundStreams[member] = nullptr;
        PWD3D9Buffer *b = static_cast<PWD3D9Buffer *>(UploadedBuffer(set->fIds[member]));
        if (!b)
            continue;
        BindBuffer(b, 0, true);
        fDevice->SetStreamSource((UINT)member, b->fVertices, 0, (UINT)b->fStep);
        fBoundStreams[member] = b->fVertices;
        SetTextureCoordinateSets(b);
    }
    if (set->fLayout)
        fDevice->SetVertexDeclaration(
            static_cast<IDirect3DVertexDeclaration9 *>(static_cast<DeviceObjectHolder *>(set->fLayout)->fObject));
}

void PWD3D9Renderer::UnbindStreamSet(PWRenderStreamSet *set)
{
    if (!fDevice || !set)
        return;
    for (int member = 1; member < 4; member++)
        if (set->fIds[member]) {
            fDevice->SetStreamSource((UINT)member, nullptr, 0, 0);
            fBoundStreams[member] = nullptr;
        }
}

void PWD3D9Renderer::MapPrimitive(int32_t type, int32_t count, D3DPRIMITIVETYPE *out, int32_t *primitives)
{
    switch (type) {
    case kPWLineStrip: *out = D3DPT_LINESTRIP, *primitives = count - 1; break;
    case kPWLineList: *out = D3DPT_LINELIST, *primitives = count / 2; break;
    case kPWTriangleStrip: *out = D3DPT_TRIANGLESTRIP, *primitives = count - 2; break;
    case kPWTriangleFan: *out = D3DPT_TRIANGLEFAN, *primitives = count - 2; break;
    case kPWTriangleList: *out = D3DPT_TRIANGLELIST, *primitives = count / 3; break;
    default: *out = D3DPT_POINTLIST, *primitives = count; break;
    }
}

void PWD3D9Renderer::DrawPrimitives(int32_t type, int32_t first, int32_t count, int32_t stride, bool)
{
    if (!fDevice || count < 1 || fViewportEmpty)
        return;
    PWRenderBuffer *b = fVertexBuffer;
    const bool system = b && (b->fFormat & kPWVtxSystemMemory);
    if (system) {
        // Drawn from the first vertex asked for, never past the buffer's end.
        if (first < 0 || first >= b->fCount || !b->fSystemMemory)
            return;
        if (count > b->fCount - first)
            count = b->fCount - first;
    }
    D3DPRIMITIVETYPE d3dType;
    int32_t primitives;
    MapPrimitive(type, count, &d3dType, &primitives);
    if (primitives < 1)
        return;
    if (fStages[0].texture)
        ApplySamplerStates();
    CommitMatrices();
    if (system) {
        const int32_t step = stride > 0 ? stride : b->fStep;
        fDevice->DrawPrimitiveUP(d3dType, (UINT)primitives, b->fSystemMemory + (size_t)first * (size_t)step,
                                 (UINT)step);
    } else {
        fDevice->DrawPrimitive(d3dType, (UINT)first, (UINT)primitives);
    }
}

void PWD3D9Renderer::DrawIndexed(int32_t type, int32_t indexId, int32_t count)
{
    if (!fDevice || !fVertexBuffer || fViewportEmpty)
        return;
    PWRenderBuffer *indices = GetBufferResource(indexId);
    if (!indices)
        return;
    if (count < 0)
        count = indices->fCount;
    CommitMatrices();
    if (!BindIndexBuffer(indexId, 0))
        return;
    D3DPRIMITIVETYPE d3dType;
    int32_t primitives;
    MapPrimitive(type, count, &d3dType, &primitives);
    if (primitives > 0)
        fDevice->DrawIndexedPrimitive(d3dType, 0, 0, (UINT)count, 0, (UINT)primitives);
    UnbindIndexBuffer();
}

int32_t PWD3D9Renderer::CreateCachedGeometry(int32_t textureId, const void *vertices, int32_t stride, int32_t count,
                                             DWORD fvf, int32_t type)
{
    if (!fDevice || !vertices || stride < 1 || count < 1)
        return 0;
    IDirect3DVertexBuffer9 *buffer = nullptr;
    const UINT size = (UINT)(stride * count);
    if (FAILED(fDevice->CreateVertexBuffer(size, D3DUSAGE_WRITEONLY, fvf, D3DPOOL_MANAGED, &buffer, nullptr)) ||
        !buffer)
        return 0;
    void *pointer = nullptr;
    if (FAILED(buffer->Lock(0, size, &pointer, 0))) {
        buffer->Release();
        return 0;
    }
    memcpy(pointer, vertices, size);
    buffer->Unlock();
    PWD3D9Geometry *g = new PWD3D9Geometry();
    g->fVertices = buffer;
    g->fFVF = fvf;
    g->fStride = stride;
    g->fTextureId = textureId;
    MapPrimitive(type, count, &g->fType, &g->fCount);
    return AddResource(g, kGeometryKind);
}

int PWD3D9Renderer::DrawCachedGeometry(int32_t id, float opacity)
{
    PWD3D9Geometry *g = static_cast<PWD3D9Geometry *>(ResourceOfKind(id, kGeometryKind));
    if (!g)
        return kPWErrFileNotFound;
    if (!fDevice || !g->fVertices || fViewportEmpty)
        return 0;
    PWD3D9Texture *t = static_cast<PWD3D9Texture *>(GetTextureResource(g->fTextureId));
    IDirect3DTexture9 *texture = t ? t->fTexture : nullptr;
    const DWORD first = texture ? D3DTA_TEXTURE : D3DTA_DIFFUSE;
    fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG1, first);
    fDevice->SetTextureStageState(0, D3DTSS_COLORARG1, first);
    if (opacity > 0.0f) {
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_TFACTOR);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        const DWORD alpha = (DWORD)(int32_t)(opacity * 255.0f);
        fDevice->SetRenderState(D3DRS_TEXTUREFACTOR, (alpha << 24) | 0xFFFFFF);
    } else {
        fDevice->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        fDevice->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    }
    fDevice->SetTexture(0, texture);
    fDevice->SetFVF(g->fFVF);
    fDevice->SetStreamSource(0, g->fVertices, 0, (UINT)g->fStride);
    CommitMatrices();
    fDevice->DrawPrimitive(g->fType, 0, (UINT)g->fCount);
    return 0;
}

// ---- programs ----

int PWD3D9Renderer::CreateDeviceProgram(PWRenderProgram *program)
{
    const PWD3DX9Functions &x = PWD3DX9();
    if (!fDevice || !program || !x.compileShader || !x.pixelShaderProfile)
        return kPWErrDirect3D;
    ID3DXBuffer *code = nullptr, *errors = nullptr;
    HRESULT result = x.compileShader(program->fText.Text(), (UINT)program->fText.Length(), nullptr, nullptr, "main",
                                     x.pixelShaderProfile(fDevice), 0, &code, &errors, nullptr);
    IDirect3DPixelShader9 *shader = nullptr;
    if (SUCCEEDED(result) && code)
        fDevice->CreatePixelShader(static_cast<const DWORD *>(code->GetBufferPointer()), &shader);
    ReleaseOne(&code);
    ReleaseOne(&errors);
    if (!shader)
        return kPWErrDirect3D;
    delete program->fDeviceProgram;
    program->fDeviceProgram = new DeviceObjectHolder(shader);
    return 0;
}

void PWD3D9Renderer::BindDeviceProgram(PWRenderProgram *program)
{
    if (fDevice && program && program->fDeviceProgram)
        fDevice->SetPixelShader(static_cast<IDirect3DPixelShader9 *>(
            static_cast<DeviceObjectHolder *>(program->fDeviceProgram)->fObject));
}

void PWD3D9Renderer::UnbindDeviceProgram(PWRenderProgram *)
{
    if (fDevice)
        fDevice->SetPixelShader(nullptr);
}

// ---- read-back ----

int PWD3D9Renderer::GrabFrame(PWImage *image)
{
    const PWD3DX9Functions &x = PWD3DX9();
    if (!fDevice || !image)
        return kPWErrBadState;
    IDirect3DSurface9 *back = nullptr;
    if (FAILED(fDevice->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back)) || !back)
        return kPWErrBadState;
    PWRect frame;
    GetFrameRect(&frame, true);
    const RECT area = {frame.left, frame.top, frame.right, frame.bottom};
    ID3DXBuffer *file = nullptr;
    int result = kPWErrBadState;
    if (x.saveSurfaceToFileInMemory && SUCCEEDED(x.saveSurfaceToFileInMemory(&file, D3DXIFF_BMP, back, nullptr,
                                                                              &area)) &&
        file)
        result = DecodeImage(nullptr, file->GetBufferPointer(), (int32_t)file->GetBufferSize(), false, image,
                             nullptr);
    ReleaseOne(&file);
    back->Release();
    return result;
}
