// PNG pictures through libpng. libpng parses the chunks, inflates and
// unfilters the rows; the colours are ours: the gAMA mapping goes through our
// own table (libpng's gamma code rounds differently and also reacts to sRGB,
// which must change nothing), palettes are resolved here, and alpha is blended
// over black here.
//
// Rows: 1-bit grey and palette pictures arrive as Bits1 (not interlaced),
// other grey and palette pictures and grey with alpha as Index8 (the colour
// table holds the mapped greys or palette entries), colour as Bgr24. An
// interlaced picture's first six passes, which hold its even rows, are read
// when the first row is asked for and kept in that form; the seventh pass then
// gives the odd rows in order.
//
// libpng reports errors by longjmp. Every libpng call below runs inside
// RunGuarded, the one function that calls setjmp; the steps it runs hold no
// C++ object with a destructor, so a jump out of libpng skips nothing. The
// error text libpng hands over is only used to pick our own message: libpng's
// wording never reaches the user, and its warnings are dropped.
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <string>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "readers.h"

namespace pixoran {

namespace {

constexpr const char* kNotPngMessage =
    "The file being read is not a valid \"Portable Network Graphics\" image because it contains "
    "an invalid header. This file may be corrupted, try obtaining it again";

std::string InvalidDataMessage(const char* what) {
    return std::string(
               "This \"Portable Network Graphics\" image is not valid because it contains invalid "
               "pieces of data (") +
           what + ")";
}

constexpr const char* kIncompleteMessage =
    "This \"Portable Network Graphics\" image is not valid because it is incomplete (the file "
    "ends too early)";

// Deflate cannot pack more than about 1032 bytes into one, so a file of n
// bytes cannot hold more than this many bytes of filtered rows.
constexpr double kMaxInflateRatio = 1040.0;

// The colours of one picture: the gamma table maps each 8-bit colour sample
// (identity without a gAMA chunk); the palette holds the entries already
// mapped and, where the transparency table asks for it, blended over black,
// in blue, green, red order. Indices beyond the palette give black.
struct ColourTables {
    uint8_t gamma[256];
    uint8_t palette[256][3];
    uint8_t background[3];     // blue, green, red: what a chosen background blends over
    mutable bool transparent;  // a converted pixel had alpha below 255
};

// Converts `count` pixels of one libpng output row into row pixels that lie
// `step` bytes apart (one pixel for a whole row, more for an interlace pass).
using RowConverter = void (*)(const uint8_t* source, uint8_t* target, uint32_t count, size_t step,
                              const ColourTables& tables);

// Alpha-channel pictures blend over black with rounding to nearest.
inline uint8_t BlendAlpha(uint32_t colour, uint32_t alpha) {
    return static_cast<uint8_t>((colour * alpha + 127) / 255);
}

// Grey values and palette indices, mapped by the colour table later.
void CopyIndices(const uint8_t* source, uint8_t* target, uint32_t count, size_t step,
                 const ColourTables&) {
    for (uint32_t i = 0; i < count; ++i, target += step) target[0] = source[i];
}

// The blended grey itself, for a grey colour table that maps v to v.
void ConvertGreyAlpha(const uint8_t* source, uint8_t* target, uint32_t count, size_t step,
                      const ColourTables& tables) {
    uint32_t opaque = 255;
    for (uint32_t i = 0; i < count; ++i, source += 2, target += step) {
        target[0] = BlendAlpha(tables.gamma[source[0]], source[1]);
        opaque &= source[1];
    }
    if (opaque != 255) tables.transparent = true;
}

void ConvertRgb(const uint8_t* source, uint8_t* target, uint32_t count, size_t step,
                const ColourTables& tables) {
    for (uint32_t i = 0; i < count; ++i, source += 3, target += step) {
        target[0] = tables.gamma[source[2]];
        target[1] = tables.gamma[source[1]];
        target[2] = tables.gamma[source[0]];
    }
}

void ConvertRgba(const uint8_t* source, uint8_t* target, uint32_t count, size_t step,
                 const ColourTables& tables) {
    uint32_t opaque = 255;
    for (uint32_t i = 0; i < count; ++i, source += 4, target += step) {
        const uint32_t alpha = source[3];
        target[0] = BlendAlpha(tables.gamma[source[2]], alpha);
        target[1] = BlendAlpha(tables.gamma[source[1]], alpha);
        target[2] = BlendAlpha(tables.gamma[source[0]], alpha);
        opaque &= alpha;
    }
    if (opaque != 255) tables.transparent = true;
}

// A chosen background: every picture with transparency arrives expanded to
// red, green, blue and alpha, and blends over it with rounding to nearest.
void ConvertRgbaOver(const uint8_t* source, uint8_t* target, uint32_t count, size_t step,
                     const ColourTables& tables) {
    for (uint32_t i = 0; i < count; ++i, source += 4, target += step) {
        const uint32_t alpha = source[3];
        for (int k = 0; k < 3; ++k)
            target[k] = static_cast<uint8_t>(
                (tables.gamma[source[2 - k]] * alpha + tables.background[k] * (255 - alpha) + 127) /
                255);
    }
}

// Everything the guarded steps share. Plain data only: it outlives every
// longjmp, and the steps reach the row buffers through it.
struct PngContext {
    InputFile* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;

    bool endOfFile = false;    // the file ended (or failed) under libpng
    char errorText[200] = {};  // libpng's text of the error that stopped it

    bool haveGamma = false;  // a gAMA chunk came before PLTE and IDAT
    uint32_t gamma = 0;      // its value in units of 1/100000

    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colourType = 0;
    bool interlaced = false;

    bool bits = false;  // 1-bit rows kept as they are (Bits1)
    bool over = false;  // expanded to RGBA and blended over the chosen background
    RowConverter convert = nullptr;
    size_t pixelBytes = 1;  // of the rows delivered: 1 (Index8) or 3 (Bgr24)
    ColourTables tables = {};
    uint8_t* rowBuffer = nullptr;  // one libpng output row
    uint8_t* evenRows = nullptr;   // interlaced: the even rows, delivered form
    size_t rowBytes = 0;           // of one delivered row
};

void OnError(png_structp png, png_const_charp text) {
    auto* context = static_cast<PngContext*>(png_get_error_ptr(png));
    std::snprintf(context->errorText, sizeof context->errorText, "%s", text != nullptr ? text : "");
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

void OnRead(png_structp png, png_bytep data, size_t length) {
    auto* context = static_cast<PngContext*>(png_get_io_ptr(png));
    size_t got = 0;
    try {
        got = context->file->ReadSome(data, length);
    } catch (...) {
        got = 0;
    }
    if (got != length) {
        context->endOfFile = true;
        png_error(png, "Read Error");
    }
}

// libpng hands the gAMA chunk here because we declared it unknown: that keeps
// libpng's own gamma bookkeeping (which an sRGB chunk also feeds) out of the
// way and gives us the stored value.
int OnChunk(png_structp png, png_unknown_chunkp chunk) {
    auto* context = static_cast<PngContext*>(png_get_user_chunk_ptr(png));
    if (std::memcmp(chunk->name, "gAMA", 4) != 0) return 0;
    const bool afterPalette = png_get_valid(png, context->info, PNG_INFO_PLTE) != 0;
    if (chunk->size == 4 && !context->haveGamma && !afterPalette) {
        const png_byte* d = chunk->data;
        context->gamma = uint32_t{d[0]} << 24 | uint32_t{d[1]} << 16 | uint32_t{d[2]} << 8 | d[3];
        context->haveGamma = true;
    }
    return 1;
}

// The one function that calls setjmp. It holds no C++ object with a
// destructor; the step it runs holds none either.
bool RunGuarded(PngContext& context, void (*step)(PngContext&)) {
    if (setjmp(png_jmpbuf(context.png)) != 0) return false;
    step(context);
    return true;
}

void ReadHeaderStep(PngContext& c) {
    png_read_info(c.png, c.info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int interlace = 0;
    png_get_IHDR(c.png, c.info, &width, &height, &c.bitDepth, &c.colourType, &interlace, nullptr,
                 nullptr);
    c.width = width;
    c.height = height;
    c.interlaced = interlace != PNG_INTERLACE_NONE;

    // The gamma table, computed in double and rounded half to even (the
    // default rounding mode) so that every platform gives the same bytes.
    for (int v = 0; v < 256; ++v) c.tables.gamma[v] = static_cast<uint8_t>(v);
    if (c.haveGamma && c.gamma != 0) {
        const double exponent = 1.0 / (c.gamma / 100000.0 * 2.2);
        for (int v = 0; v < 256; ++v) {
            const double mapped = std::nearbyint(255.0 * std::pow(v / 255.0, exponent));
            c.tables.gamma[v] = static_cast<uint8_t>(mapped < 0 ? 0 : mapped > 255 ? 255 : mapped);
        }
    }

    if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
        png_colorp palette = nullptr;
        int paletteSize = 0;
        png_get_PLTE(c.png, c.info, &palette, &paletteSize);
        png_bytep alphas = nullptr;
        int alphaCount = 0;
        png_get_tRNS(c.png, c.info, &alphas, &alphaCount, nullptr);
        // Only a table with partial alpha blends; one of only 0 and 255 marks
        // transparent entries, which arrive as stored.
        bool blend = false;
        for (int i = 0; i < alphaCount; ++i) blend = blend || (alphas[i] != 0 && alphas[i] != 255);
        for (int i = 0; i < paletteSize && i < 256; ++i) {
            const uint32_t alpha = blend && i < alphaCount ? alphas[i] : 255;
            const uint8_t rgb[3] = {c.tables.gamma[palette[i].red],
                                    c.tables.gamma[palette[i].green],
                                    c.tables.gamma[palette[i].blue]};
            for (int k = 0; k < 3; ++k) {
                const uint32_t channel = rgb[2 - k];
                c.tables.palette[i][k] =
                    blend ? static_cast<uint8_t>((channel * alpha + 255) / 256) : channel;
            }
        }
    }
}

void SetTransformsStep(PngContext& c) {
    // 16-bit samples keep their high byte; small samples become one byte each
    // (grey scaled to 0..255, palette indices as they are). A single
    // transparent colour (tRNS of grey or RGB) is left alone: it arrives as
    // stored. 1-bit rows kept as Bits1 stay packed.
    if (c.bitDepth == 16) png_set_strip_16(c.png);
    if (c.over) {
        png_set_expand(c.png);  // palette to RGB, small greys to 8 bits, tRNS to alpha
        png_set_gray_to_rgb(c.png);
    } else if (c.bitDepth < 8 && !c.bits) {
        png_set_packing(c.png);
        if (c.colourType == PNG_COLOR_TYPE_GRAY) png_set_expand_gray_1_2_4_to_8(c.png);
    }
    png_read_update_info(c.png, c.info);
}

void ReadRowStep(PngContext& c) { png_read_row(c.png, c.rowBuffer, nullptr); }

// Without libpng's interlace handling every pass delivers its own reduced
// rows. Passes 1 to 6 cover exactly the even rows; each of their pixels
// arrives once and is put straight at its place there.
void ReadEvenPassesStep(PngContext& c) {
    for (int pass = 0; pass < 6; ++pass) {
        const uint32_t columns = PNG_PASS_COLS(c.width, pass);
        const uint32_t rows = PNG_PASS_ROWS(c.height, pass);
        if (columns == 0 || rows == 0) continue;  // libpng skips empty passes too
        const size_t firstByte = c.pixelBytes * static_cast<size_t>(PNG_COL_FROM_PASS_COL(0, pass));
        const size_t step = c.pixelBytes * (size_t{1} << PNG_PASS_COL_SHIFT(pass));
        for (uint32_t r = 0; r < rows; ++r) {
            png_read_row(c.png, c.rowBuffer, nullptr);
            const uint32_t y = PNG_ROW_FROM_PASS_ROW(r, pass);
            c.convert(c.rowBuffer, c.evenRows + static_cast<size_t>(y / 2) * c.rowBytes + firstByte,
                      columns, step, c.tables);
        }
    }
}

[[noreturn]] void ThrowLibraryError(const PngContext& c) {
    if (c.endOfFile) throw EInvalidGraphic(kIncompleteMessage);
    const std::string text = c.errorText;
    const auto has = [&text](const char* part) { return text.find(part) != std::string::npos; };
    if (has("memory")) throw EOutOfMemory();
    if (has("CRC")) throw EInvalidGraphic(InvalidDataMessage("crc error"));
    if (has("IHDR")) throw EInvalidGraphic(InvalidDataMessage("invalid header values"));
    if (has("IDAT") || has("image data") || has("compressed data") || has("zlib"))
        throw EInvalidGraphic(InvalidDataMessage("damaged image data"));
    throw EInvalidGraphic(InvalidDataMessage("invalid chunk"));
}

struct PngHandles {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngHandles() {
        if (png != nullptr)
            png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    }
};

class PngRows final : public PictureRows {
  public:
    PngRows(InputFile& file, std::optional<uint32_t> background) {
        png_byte signature[8] = {};
        if (file.ReadSome(signature, sizeof signature) != sizeof signature ||
            png_sig_cmp(signature, 0, sizeof signature) != 0)
            throw EInvalidGraphic(kNotPngMessage);

        PngContext& context = context_;
        context.file = &file;
        handles_.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &context, OnError, OnWarning);
        if (handles_.png == nullptr) throw EOutOfMemory();
        handles_.info = png_create_info_struct(handles_.png);
        if (handles_.info == nullptr) throw EOutOfMemory();
        context.png = handles_.png;
        context.info = handles_.info;

        png_set_read_fn(handles_.png, &context, OnRead);
        png_set_sig_bytes(handles_.png, sizeof signature);
        // The PNG format allows 2^31 - 1 in each direction; the file-size
        // check below is what keeps a header from claiming more than the
        // data hold.
        png_set_user_limits(handles_.png, 0x7fffffff, 0x7fffffff);
        png_set_chunk_malloc_max(handles_.png, 8u << 20);
        // The ancillary chunks that change nothing for us are skipped unread.
        // Besides saving work, this keeps libpng from allocating a buffer of
        // the declared length for a text or profile chunk: it reports an
        // oversized chunk only as a benign error and allocates anyway, while
        // for chunks handled as unknown it keeps to the limit above.
        static const png_byte kIgnoredChunks[] =
            "bKGD\0cHRM\0eXIf\0hIST\0iCCP\0iTXt\0oFFs\0pCAL\0pHYs\0sBIT\0sCAL\0sPLT\0sRGB\0"
            "tEXt\0tIME\0zTXt";
        png_set_keep_unknown_chunks(handles_.png, PNG_HANDLE_CHUNK_NEVER, kIgnoredChunks, 16);
        static const png_byte kGammaChunk[] = {'g', 'A', 'M', 'A', '\0'};
        png_set_keep_unknown_chunks(handles_.png, PNG_HANDLE_CHUNK_ALWAYS, kGammaChunk, 1);
        png_set_read_user_chunk_fn(handles_.png, &context, OnChunk);

        if (!RunGuarded(context, ReadHeaderStep)) ThrowLibraryError(context);

        // The filtered rows need at least height × (1 + row bytes) inflated
        // bytes; a header that claims more than the rest of the file can
        // inflate to is refused before anything of that size is allocated.
        static constexpr int kSamples[7] = {1, 0, 3, 1, 2, 0, 4};
        const int samples = kSamples[context.colourType < 7 ? context.colourType : 0];
        const double rowBytes = std::ceil(double(context.width) * samples * context.bitDepth / 8.0);
        const double filteredBytes = double(context.height) * (1.0 + rowBytes);
        if (filteredBytes > (double(file.Remaining()) + 64.0) * kMaxInflateRatio)
            throw EInvalidGraphic(kIncompleteMessage);

        const bool grey = context.colourType == PNG_COLOR_TYPE_GRAY ||
                          context.colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
        // A transparency table makes transparent pixels (the colours it
        // marks), as an alpha channel may.
        tableTransparency_ = png_get_valid(context.png, context.info, PNG_INFO_tRNS) != 0;
        // A palette's partly transparent entries blend over black; fully
        // transparent ones, and a grey or colour key, keep their colour.
        if (tableTransparency_ && context.colourType == PNG_COLOR_TYPE_PALETTE) {
            png_bytep alphas = nullptr;
            int alphaCount = 0;
            png_get_tRNS(context.png, context.info, &alphas, &alphaCount, nullptr);
            for (int i = 0; i < alphaCount; ++i)
                tableBlends_ = tableBlends_ || (alphas[i] != 0 && alphas[i] != 255);
        }
        const bool hasAlpha = (context.colourType & PNG_COLOR_MASK_ALPHA) != 0;
        context.over = background && (hasAlpha || tableTransparency_);
        if (background) {
            context.tables.background[0] = static_cast<uint8_t>(*background >> 16);
            context.tables.background[1] = static_cast<uint8_t>(*background >> 8);
            context.tables.background[2] = static_cast<uint8_t>(*background);
        }
        PixelForm form = PixelForm::Index8;
        context.bits = context.bitDepth == 1 && !context.interlaced && !context.over &&
                       (context.colourType == PNG_COLOR_TYPE_GRAY ||
                        context.colourType == PNG_COLOR_TYPE_PALETTE);
        switch (context.over ? -1 : context.colourType) {
            case -1:
                context.convert = ConvertRgbaOver;
                form = PixelForm::Bgr24;
                break;
            case PNG_COLOR_TYPE_GRAY:
            case PNG_COLOR_TYPE_PALETTE:
                context.convert = CopyIndices;
                break;
            case PNG_COLOR_TYPE_GRAY_ALPHA:
                context.convert = ConvertGreyAlpha;
                break;
            case PNG_COLOR_TYPE_RGB:
                context.convert = ConvertRgb;
                form = PixelForm::Bgr24;
                break;
            default:
                context.convert = ConvertRgba;
                form = PixelForm::Bgr24;
                break;
        }
        if (context.bits) form = PixelForm::Bits1;
        SetFormat(static_cast<int32_t>(context.width), static_cast<int32_t>(context.height), form);
        context.pixelBytes = form == PixelForm::Bgr24 ? 3 : 1;
        context.rowBytes = RowBytes();

        // The colour table: the mapped greys (1-bit grey: black and white
        // mapped), the blended grey as it is, or the palette.
        ColourTable& colours = MutableColours();
        for (int v = 0; v < 256; ++v) {
            uint8_t* entry = colours.data() + 3 * v;
            if (context.colourType == PNG_COLOR_TYPE_GRAY) {
                const uint8_t g = context.tables.gamma[context.bits && v == 1 ? 255 : v];
                entry[0] = entry[1] = entry[2] = g;
            } else if (context.colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
                entry[0] = entry[1] = entry[2] = static_cast<uint8_t>(v);
            } else if (context.colourType == PNG_COLOR_TYPE_PALETTE) {
                std::memcpy(entry, context.tables.palette[v], 3);
            }
        }
        if (context.bits && grey) {
            // Only entries 0 and 1 are ever looked up.
            std::memset(colours.data() + 6, 0, colours.size() - 6);
        }

        if (!RunGuarded(context, SetTransformsStep)) ThrowLibraryError(context);

        rowBuffer_ = AllocateBytes(png_get_rowbytes(handles_.png, handles_.info));
        context.rowBuffer = rowBuffer_.get();
        if (!context.bits && context.convert != CopyIndices) row_ = AllocateBytes(RowBytes());
        if (context.interlaced) {
            if (!row_) row_ = AllocateBytes(RowBytes());
            evenRows_ = AllocateBytes((static_cast<size_t>(context.height) + 1) / 2 * RowBytes());
            context.evenRows = evenRows_.get();
        }
    }

  protected:
    const uint8_t* ReadRow(int32_t y, uint8_t* room) override {
        PngContext& c = context_;
        if (c.interlaced) {
            if (!evenRead_) {
                evenRead_ = true;
                if (!RunGuarded(c, ReadEvenPassesStep)) ThrowLibraryError(c);
            }
            if (y % 2 == 0) {
                NoteTransparencySeen();
                return c.evenRows + static_cast<size_t>(y / 2) * c.rowBytes;
            }
        }
        // A plain row, or the next row of the seventh pass: every odd row.
        if (!RunGuarded(c, ReadRowStep)) ThrowLibraryError(c);
        if (c.bits || (c.convert == CopyIndices && !c.interlaced)) {
            NoteTransparencySeen();
            return c.rowBuffer;
        }
        uint8_t* out = room != nullptr ? room : row_.get();
        c.convert(c.rowBuffer, out, c.width, c.pixelBytes, c.tables);
        NoteTransparencySeen();
        return out;
    }

  private:
    // Transparent pixels taken over black without a choice: an alpha below
    // 255 in a converted row, or a transparency table (whose colours the
    // rows use, as a rule).
    void NoteTransparencySeen() {
        if (context_.over) return;
        if (context_.tables.transparent || tableBlends_)
            NoteTransparency("blended over black");
        else if (tableTransparency_)
            NoteTransparency("kept in their stored colour");
    }

    PngContext context_;  // libpng holds its address: the reader never moves
    bool tableTransparency_ = false;
    bool tableBlends_ = false;
    PngHandles handles_;
    std::unique_ptr<uint8_t[]> rowBuffer_;
    std::unique_ptr<uint8_t[]> row_;
    std::unique_ptr<uint8_t[]> evenRows_;
    bool evenRead_ = false;
};

}  // namespace

std::unique_ptr<PictureRows> OpenPngRows(InputFile& file, std::optional<uint32_t> background) {
    return std::make_unique<PngRows>(file, background);
}

PreviewRaster ReadPng(InputFile& file) { return ReadWholePicture(*OpenPngRows(file)); }

}  // namespace pixoran
