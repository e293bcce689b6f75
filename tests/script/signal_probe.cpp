// Runs the integer and pixel convolutions and blurs, the float array kernels,
// the heap sorts and volume textures on one query line each, for the Python
// model tests. Floats travel as the hex of their bits, word arrays as hex of
// little-endian words.
//   iconv int|pix count flags sourceStep destinationStep sourceOffset destinationOffset k0,k1,...|- words
//   iblur int|pix sigma gain width height flags sx srow dx drow sourceOffset destinationOffset words
//       (one buffer of words: source and destination may overlap; answers the
//       buffer, or GUARD when a write strayed outside it)
//   resample destinationCount keepOrder floats | stats floats | norm target mode floats
//   smooth coefficient floats | sort fu|fd|du|dd|iu|id values
//   volume command... (cubes A and B; answers "sizeA hexA sizeB hexB")
#include <string.h>

#include <sstream>
#include <string>
#include <vector>

#include "framework/signal/PWSignalKernels.h"
#include "script/PWVolumeTexture.h"
#include "tests/tools/pwprobe.h"

namespace {

// Reads the hex as a 32-bit pattern and copies its bits into a float unchanged, so a query can
// carry any exact value, including NaN payloads and negative zero; for example "3f800000" gives
// 1.0.
float FloatBits(const std::string &hex)
{
    const uint32_t bits = (uint32_t)strtoul(hex.c_str(), nullptr, 16);
    float f;
    memcpy(&f, &bits, 4);
    return f;
}

// Decodes hex into bytes and keeps only whole elements in the machine's byte order. For example,
// 10 bytes read as uint32_t give 2 words, and the last 2 bytes are dropped. The empty check keeps
// memcpy away from the data pointer of an empty vector.
template <class T> std::vector<T> Values(const std::string &hex)
{
    const std::vector<uint8_t> bytes = PWProbeFromHex(hex.c_str());
    std::vector<T> out(bytes.size() / sizeof(T));
    if (!out.empty())
        memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

// Writes the values' raw bytes as one run of hex with no separators. It is the inverse of Values
// for the same T.
template <class T> void PutValues(FILE *out, const std::vector<T> &values)
{
    fputs(PWProbeToHex((const char *)values.data(), (int)(values.size() * sizeof(T))).c_str(), out);
}

// Parses comma-separated decimal integers, and "-" stands for an empty kernel. For example,
// "1,-2,1" gives {1, -2, 1}, and "1,,2" gives {1, 0, 2} because the empty field parses as 0 and
// the second comma is then skipped.
std::vector<int32_t> Kernel(const std::string &text)
{
    std::vector<int32_t> kernel;
    const char *p = text.c_str();
    while (strcmp(text.c_str(), "-") && *p) {
        char *end;
        kernel.push_back((int32_t)strtol(p, &end, 10));
        p = *end == ',' ? end + 1 : end;
    }
    return kernel;
}

// Word buffers with guards on both sides.
struct Guarded {
    // Each side of the payload carries this many guard words.
    static constexpr size_t kGuard = 16;
    static constexpr uint32_t kGuardWord = 0x5A5A5A5A;
    // Laid out as kGuard guard words, then the payload, then kGuard more guard words.
    std::vector<uint32_t> block;
    // Payload length in words, which locates the trailing guard.
    size_t size;
    // Fills the whole block with the guard word first, then copies the payload into the middle. An
    // empty payload leaves only the two guard runs.
    explicit Guarded(const std::vector<uint32_t> &words) : block(words.size() + 2 * kGuard, kGuardWord), size(words.size())
    {
        if (!words.empty())
            memcpy(block.data() + kGuard, words.data(), words.size() * 4);
    }
    // Offsets in a query count in words from here, so the kernels can be pointed at overlapping
    // spans of one payload.
    uint32_t *Base() { return block.data() + kGuard; }
    // Reports false if any word in either guard run has changed from the guard pattern.
    bool Intact() const
    {
        for (size_t i = 0; i < kGuard; ++i)
            if (block[i] != kGuardWord || block[kGuard + size + i] != kGuardWord)
                return false;
        return true;
    }
    // Copies out the payload only, without the guards.
    std::vector<uint32_t> Words() const { return std::vector<uint32_t>(block.begin() + kGuard, block.begin() + kGuard + size); }
};

// Runs a sequence of commands on two cubes. Each command acts on the cube a points to, and the
// cube b points to is the second operand or the destination. An unknown command, or one missing an
// argument, falls through to the final branch. The answer gives each cube's size and its n³ voxel
// bytes in hex.
void Volume(std::istringstream &in, FILE *out)
{
    PWVolumeTexture cubes[2];
    // Pointers rather than the cubes themselves, so that swap exchanges their roles without
    // copying any voxels.
    PWVolumeTexture *a = &cubes[0], *b = &cubes[1];
    std::string op;
    while (in >> op) {
        std::string p, q;
        // Each test reads the command's arguments as well, so a missing argument makes the whole
        // condition false and the command is treated as bad.
        if (op == "seed" && in >> p)
            a->SetSeed((uint32_t)strtoul(p.c_str(), nullptr, 10));
        else if (op == "size" && in >> p)
            a->SetSize(atoi(p.c_str()));
        else if (op == "load" && in >> p >> q) {
            const std::vector<uint8_t> bytes = PWProbeFromHex(q.c_str());
            a->SetSize(atoi(p.c_str()));
            // The voxel bytes are copied only when their count is n³. For example, "load 2 …"
            // needs 8 bytes (16 hex digits). Otherwise the cube keeps whatever SetSize left in it.
            if (a->GetSize() && bytes.size() == (size_t)a->GetSize() * a->GetSize() * a->GetSize())
                memcpy(a->GetVoxels(), bytes.data(), bytes.size());
        } else if (op == "rand" && in >> p)
            a->FillRandom(atoi(p.c_str()));
        else if (op == "ramp" && in >> p)
            a->FillDiagonalRamp(atoi(p.c_str()));
        else if (op == "checker" && in >> p >> q)
            a->FillChecker(atoi(p.c_str()), atoi(q.c_str()));
        else if (op == "bands" && in >> p)
            a->FillDiagonalBands(atoi(p.c_str()));
        else if (op == "const" && in >> p)
            a->FillConstant(FloatBits(p));
        else if (op == "sphere" && in >> p >> q)
            a->ApplySphereFalloff(FloatBits(p), FloatBits(q));
        else if (op == "smooth" && in >> p)
            a->SmoothInto(*b, atoi(p.c_str()));
        else if (op == "selfsmooth" && in >> p)
            a->SmoothInto(*a, atoi(p.c_str()));
        else if (op == "up")
            a->UpsampleInto(*b);
        else if (op == "selfup")
            a->UpsampleInto(*a);
        else if (op == "mix" && in >> p >> q)
            a->Mix(*b, FloatBits(p), FloatBits(q));
        else if (op == "mul")
            a->Multiply(*b);
        else if (op == "noise" && in >> p >> q)
            a->FillNoise(atoi(p.c_str()), atoi(q.c_str()));
        else if (op == "contrast")
            a->ApplyContrastCurve();
        else if (op == "hard")
            a->ApplyHardCurve();
        else if (op == "swap") {
            PWVolumeTexture *t = a;
            a = b;
            b = t;
        } else {
            // Stops at the first bad command. The cubes are then not printed, even when earlier
            // commands already ran.
            fprintf(out, "BAD %s", op.c_str());
            return;
        }
    }
    // Prints the cubes in their current roles, so after an odd number of swaps the first one
    // printed is the cube that started as b.
    for (PWVolumeTexture *c : {a, b}) {
        const int n = c->GetSize();
        // A nonzero size with no voxel storage cannot be dumped, so the answer is just this
        // marker.
        if (n && !c->GetVoxels()) {
            fprintf(out, "NOVOXELS");
            return;
        }
        fprintf(out, "%s%d %s", c == a ? "" : " ", n, PWProbeToHex((const char *)c->GetVoxels(), n * n * n).c_str());
    }
}

}  // namespace

// Each query line is parsed by its first word. Every answer is either hex of the results or "BAD".
int main(int argc, char **argv)
{
    return PWProbeMain(argc, argv, [](const char *line, FILE *out) {
        std::istringstream in(line);
        std::string op, kind;
        in >> op;
        if (op == "iconv" || op == "iblur") {
            in >> kind;
            // Any kind other than "pix" selects the integer kernels.
            const bool pixels = kind == "pix";
            int count = 0, flags = 0, w = 0, h = 0, sx = 0, srow = 0, dx = 0, drow = 0, soff = 0, doff = 0;
            std::string kernelText, sigma, gain, words;
            if (op == "iconv")
                in >> count >> flags >> sx >> dx >> soff >> doff >> kernelText >> words;
            else
                in >> sigma >> gain >> w >> h >> flags >> sx >> srow >> dx >> drow >> soff >> doff >> words;
            // The words and kernel fields are read as strings, so a failure here means a numeric
            // field was missing or did not parse.
            if (!in) {
                fprintf(out, "BAD");
                return;
            }
            // The source and the destination both point into this one guarded buffer, at soff and
            // doff words from its base.
            Guarded buffer(Values<uint32_t>(words));
            uint32_t *base = buffer.Base();
            if (op == "iconv") {
                const std::vector<int32_t> kernel = Kernel(kernelText);
                // An empty kernel is passed as a null pointer with length 0.
                const int32_t *k = kernel.empty() ? nullptr : kernel.data();
                (pixels ? PWConvolve1DPixels : PWConvolve1DInt)(count, k, (int32_t)kernel.size(), flags, base + soff,
                                                               sx, base + doff, dx);
            } else {
                (pixels ? PWGaussianBlurPixels : PWGaussianBlurInt)(FloatBits(sigma), FloatBits(gain), w, h, flags,
                                                                   base + soff, sx, srow, base + doff, dx, drow);
            }
            // A damaged guard replaces the whole answer, so a stray write is never reported as a
            // normal result.
            if (!buffer.Intact())
                fprintf(out, "GUARD");
            else
                PutValues(out, buffer.Words());
        } else if (op == "resample") {
            int count = 0, keep = 0;
            std::string values;
            in >> count >> keep >> values;
            const std::vector<float> source = Values<float>(values);
            // A negative count gives an empty destination, but the count itself is still passed to
            // the kernel unchanged.
            std::vector<float> destination((size_t)(count > 0 ? count : 0));
            PWResampleFloats((int32_t)source.size(), source.data(), count, destination.data(), keep != 0);
            PutValues(out, destination);
        } else if (op == "stats") {
            std::string values;
            in >> values;
            const std::vector<float> v = Values<float>(values);
            // These are preset so that any output PWFloatStats leaves unwritten shows in the
            // answer as -1, 0 and 0.
            double sum = -1;
            float low = 0, high = 0;
            PWFloatStats(v.data(), (int32_t)v.size(), &sum, &low, &high);
            // The sum is written as the 16 hex digits of a double, then a space, then low and high
            // as 8 hex digits each, run together.
            PutValues(out, std::vector<double>{sum});
            fputc(' ', out);
            PutValues(out, std::vector<float>{low, high});
        } else if (op == "norm") {
            std::string target, values;
            int mode = 0;
            in >> target >> mode >> values;
            std::vector<float> v = Values<float>(values);
            PWNormalizeFloats(v.data(), (int32_t)v.size(), FloatBits(target), mode);
            PutValues(out, v);
        } else if (op == "smooth") {
            std::string coefficient, values;
            in >> coefficient >> values;
            std::vector<float> v = Values<float>(values);
            PWPredictiveSmooth(FloatBits(coefficient), (int32_t)v.size(), v.data());
            PutValues(out, v);
        } else if (op == "sort") {
            std::string values;
            in >> kind >> values;
            // The first letter selects the element type: "f" for float, "d" for double, and any
            // other letter for int32. The second letter selects ascending for "u" and descending
            // otherwise.
            if (kind[0] == 'f') {
                std::vector<float> v = Values<float>(values);
                (kind[1] == 'u' ? PWSortFloatsUp : PWSortFloatsDown)(v.data(), (int32_t)v.size());
                PutValues(out, v);
            } else if (kind[0] == 'd') {
                std::vector<double> v = Values<double>(values);
                (kind[1] == 'u' ? PWSortDoublesUp : PWSortDoublesDown)(v.data(), (int32_t)v.size());
                PutValues(out, v);
            } else {
                std::vector<int32_t> v = Values<int32_t>(values);
                (kind[1] == 'u' ? PWSortIntsUp : PWSortIntsDown)(v.data(), (int32_t)v.size());
                PutValues(out, v);
            }
        } else if (op == "volume") {
            Volume(in, out);
        } else {
            fprintf(out, "BAD");
        }
    });
}
