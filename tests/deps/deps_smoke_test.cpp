// The three image and compression libraries link and work in every flavour:
// a small gradient goes through zlib, libpng and libjpeg and comes back.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include <zlib.h>
#include <png.h>
#include <jpeglib.h>

namespace {

// 37 x 3 gives 111-byte rows, which are neither a multiple of 4 nor of 8.
const int kW = 37, kH = 23;

std::vector<unsigned char> Gradient()
{
    std::vector<unsigned char> rgb(kW * kH * 3);
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            unsigned char *p = &rgb[(y * kW + x) * 3];
            // Integer division spreads each channel over 0..255: x = 0 gives 0, x = 18 gives 127,
            // and x = 36 gives 255. Blue stays fixed at 128.
            p[0] = (unsigned char)(x * 255 / (kW - 1));
            p[1] = (unsigned char)(y * 255 / (kH - 1));
            p[2] = 128;
        }
    return rgb;
}

TEST(Dependencies, ZlibRoundTrip)
{
    std::vector<unsigned char> in = Gradient();
    // compressBound gives the worst-case packed size. compress2 then overwrites packedSize with
    // the real length, using level 9, the highest.
    uLongf packedSize = compressBound(in.size());
    std::vector<unsigned char> packed(packedSize);
    ASSERT_EQ(Z_OK, compress2(packed.data(), &packedSize, in.data(), in.size(), 9));
    EXPECT_LT(packedSize, in.size());
    std::vector<unsigned char> out(in.size());
    // uncompress reads outSize as the buffer capacity and writes back the decoded length.
    uLongf outSize = out.size();
    ASSERT_EQ(Z_OK, uncompress(out.data(), &outSize, packed.data(), packedSize));
    EXPECT_EQ(in, out);
}

// The same buffer collects the writer's output and then feeds the reader, with readAt as the read
// cursor.
struct PngBuffer {
    std::vector<unsigned char> bytes;
    size_t readAt = 0;
};

void PngWrite(png_structp png, png_bytep data, png_size_t n)
{
    auto *b = static_cast<PngBuffer *>(png_get_io_ptr(png));
    b->bytes.insert(b->bytes.end(), data, data + n);
}

void PngRead(png_structp png, png_bytep data, png_size_t n)
{
    auto *b = static_cast<PngBuffer *>(png_get_io_ptr(png));
    // png_error does not return; it jumps back to the reader's setjmp, and the assertion there
    // ends the test.
    if (b->readAt + n > b->bytes.size())
        png_error(png, "short read");
    memcpy(data, &b->bytes[b->readAt], n);
    b->readAt += n;
}

TEST(Dependencies, PngRoundTrip)
{
    std::vector<unsigned char> in = Gradient();
    PngBuffer buf;
    {
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        // setjmp returns 0 on the first pass. Any libpng error jumps back here with a nonzero
        // value, so the assertion fails and returns from the test.
        ASSERT_EQ(0, setjmp(png_jmpbuf(png)));
        png_set_write_fn(png, &buf, PngWrite, nullptr);
        // 8-bit RGB without interlace makes each PNG row exactly kW x 3 bytes of the gradient,
        // written row by row.
        png_set_IHDR(png, info, kW, kH, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < kH; ++y)
            png_write_row(png, &in[y * kW * 3]);
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
    }
    // png_sig_cmp returns 0 when the first 8 bytes are the PNG signature.
    ASSERT_EQ(0, png_sig_cmp(buf.bytes.data(), 0, 8));

    std::vector<unsigned char> out(in.size());
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    ASSERT_EQ(0, setjmp(png_jmpbuf(png)));
    png_set_read_fn(png, &buf, PngRead);
    png_read_info(png, info);
    EXPECT_EQ((png_uint_32)kW, png_get_image_width(png, info));
    EXPECT_EQ((png_uint_32)kH, png_get_image_height(png, info));
    for (int y = 0; y < kH; ++y)
        png_read_row(png, &out[y * kW * 3], nullptr);
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    // PNG is lossless, so every byte must match.
    EXPECT_EQ(in, out);
}

TEST(Dependencies, JpegRoundTrip)
{
    EXPECT_EQ(62, JPEG_LIB_VERSION);  // the 6b interface
    std::vector<unsigned char> in = Gradient();
    unsigned char *mem = nullptr;
    unsigned long memSize = 0;
    {
        jpeg_compress_struct c;
        jpeg_error_mgr err;
        c.err = jpeg_std_error(&err);
        jpeg_create_compress(&c);
        // jpeg_mem_dest allocates the output buffer and fills mem and memSize when compression
        // finishes. The buffer is released with free after decoding.
        jpeg_mem_dest(&c, &mem, &memSize);
        c.image_width = kW;
        c.image_height = kH;
        c.input_components = 3;
        c.in_color_space = JCS_RGB;
        // jpeg_set_defaults reads in_color_space, so the image fields must be set before it.
        jpeg_set_defaults(&c);
        jpeg_set_quality(&c, 95, TRUE);
        jpeg_start_compress(&c, TRUE);
        // Each jpeg_write_scanlines call advances next_scanline, which also picks the source row.
        while (c.next_scanline < c.image_height) {
            JSAMPROW row = &in[c.next_scanline * kW * 3];
            jpeg_write_scanlines(&c, &row, 1);
        }
        jpeg_finish_compress(&c);
        jpeg_destroy_compress(&c);
    }
    ASSERT_GT(memSize, 100u);

    jpeg_decompress_struct d;
    jpeg_error_mgr err;
    d.err = jpeg_std_error(&err);
    jpeg_create_decompress(&d);
    // The decoder reads back the same buffer the compressor filled.
    jpeg_mem_src(&d, mem, memSize);
    ASSERT_EQ(JPEG_HEADER_OK, jpeg_read_header(&d, TRUE));
    jpeg_start_decompress(&d);
    ASSERT_EQ((JDIMENSION)kW, d.output_width);
    ASSERT_EQ(3, d.output_components);
    std::vector<unsigned char> out(in.size());
    while (d.output_scanline < d.output_height) {
        // Indexing by kW is valid because output_width was checked against it and there are 3
        // components.
        JSAMPROW row = &out[d.output_scanline * kW * 3];
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    free(mem);

    int worst = 0;
    // worst holds the largest per-channel difference over all pixels.
    for (size_t i = 0; i < in.size(); ++i)
        worst = std::max(worst, std::abs(int(in[i]) - int(out[i])));
    EXPECT_LE(worst, 12);  // lossy, but close at quality 95
}

}  // namespace
