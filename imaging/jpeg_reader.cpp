// JPEG pictures through libjpeg with its default settings (full size, block
// smoothing on, its default dithering), one scanline at a time: colour
// pictures decode straight into Bgr24 rows; grey pictures are quantised by
// libjpeg to 236 grey levels and arrive as Index8 rows whose colour table is
// libjpeg's map of those levels; CMYK and YCCK pictures are converted to
// colour here.
//
// libjpeg's default error handler ends the process, so ours records the
// message number and longjmps back into RunGuarded, the one function that
// calls setjmp; the steps it runs hold no C++ object with a destructor. The
// failure then becomes "JPEG error #<number>". Warnings (corrupt data, a
// premature end) are not errors: the picture loads, nothing is printed, and
// the first warning of damaged data is noted (PictureRows::OnDamage) once
// libjpeg has returned.
#include <cstdio>
// jpeglib.h needs FILE and size_t declared before it.
#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <memory>
#include <string>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "readers.h"

namespace pixoran {

namespace {

// Progressive and arithmetic coding can describe a uniform area with far
// less than a bit per 8 × 8 block, but not with less than this many pixels
// per byte of file; a header that claims more pixels than the rest of the
// file could describe is refused before libjpeg allocates for them.
constexpr double kMaxPixelsPerByte = 4096.0;

struct ErrorManager {
    jpeg_error_mgr pub;
    jmp_buf jump;
    int code;
    int damage;  // the first warning of damaged data, 0 for none
};

struct SourceManager {
    jpeg_source_mgr pub;
    InputFile* file;
    bool startOfFile;
    JOCTET buffer[1 << 16];
};

// Everything the guarded steps share: plain data that outlives every longjmp.
struct JpegContext {
    ErrorManager error;
    SourceManager source;
    jpeg_decompress_struct info;
    bool created;
    bool cmyk;
    bool stalled;
    uint8_t* target;     // where the next scanline goes
    uint8_t* rowBuffer;  // one CMYK row, converted into `target` afterwards
};

void OnErrorExit(j_common_ptr info) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    error->code = error->pub.msg_code;
    longjmp(error->jump, 1);
}

void OnOutputMessage(j_common_ptr) {}

// Warnings that mean pixels were made up, not read.
void OnEmitMessage(j_common_ptr info, int level) {
    auto* error = reinterpret_cast<ErrorManager*>(info->err);
    if (level >= 0 || error->damage != 0) return;
    switch (error->pub.msg_code) {
        case JWRN_JPEG_EOF:
        case JWRN_HIT_MARKER:
        case JWRN_MUST_RESYNC:
        case JWRN_HUFF_BAD_CODE:
        case JWRN_NOT_SEQUENTIAL:
        case JWRN_BOGUS_PROGRESSION:
            error->damage = error->pub.msg_code;
            break;
        default:
            break;
    }
}

const char* DamageText(int code) {
    return code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER
               ? "the JPEG data end early; the rest is grey"
               : "the JPEG data are damaged; the pixels there are made up";
}

void OnInitSource(j_decompress_ptr) {}

void OnTermSource(j_decompress_ptr) {}

// As libjpeg's own file source: an empty file is an error, a file that ends
// early gets a fake end-of-image marker and a warning, so the picture loads
// with the missing part grey.
boolean OnFillInput(j_decompress_ptr info) {
    auto* source = reinterpret_cast<SourceManager*>(info->src);
    size_t got = 0;
    bool failed = false;
    try {
        got = source->file->ReadSome(source->buffer, sizeof source->buffer);
    } catch (...) {
        failed = true;
    }
    if (failed) ERREXIT(info, JERR_FILE_READ);
    if (got == 0) {
        if (source->startOfFile) ERREXIT(info, JERR_INPUT_EMPTY);
        WARNMS(info, JWRN_JPEG_EOF);
        source->buffer[0] = 0xFF;
        source->buffer[1] = JPEG_EOI;
        got = 2;
    }
    source->pub.next_input_byte = source->buffer;
    source->pub.bytes_in_buffer = got;
    source->startOfFile = false;
    return TRUE;
}

void OnSkipInput(j_decompress_ptr info, long count) {
    if (count <= 0) return;
    jpeg_source_mgr* source = info->src;
    while (count > static_cast<long>(source->bytes_in_buffer)) {
        count -= static_cast<long>(source->bytes_in_buffer);
        OnFillInput(info);
    }
    source->next_input_byte += count;
    source->bytes_in_buffer -= static_cast<size_t>(count);
}

// The one function that calls setjmp. It holds no C++ object with a
// destructor; the step it runs holds none either.
bool RunGuarded(JpegContext& context, void (*step)(JpegContext&)) {
    if (setjmp(context.error.jump) != 0) return false;
    step(context);
    return true;
}

void ReadHeaderStep(JpegContext& c) {
    jpeg_create_decompress(&c.info);
    c.created = true;
    c.info.src = &c.source.pub;
    jpeg_read_header(&c.info, TRUE);
    switch (c.info.jpeg_color_space) {
        case JCS_GRAYSCALE:
            c.info.out_color_space = JCS_GRAYSCALE;
            c.info.quantize_colors = TRUE;
            c.info.desired_number_of_colors = 236;
            break;
        case JCS_CMYK:
        case JCS_YCCK:
            c.info.out_color_space = JCS_CMYK;
            c.cmyk = true;
            break;
        default:
            // Only the order of the channels differs from libjpeg's RGB.
            c.info.out_color_space = JCS_EXT_BGR;
            break;
    }
}

void StartStep(JpegContext& c) { jpeg_start_decompress(&c.info); }

// CMYK to colour. Adobe's files store the inks inverted (255 = no ink), so a
// channel is then simply colour × (255 − black) with both inverted.
void ConvertCmykRow(const uint8_t* source, uint8_t* target, uint32_t width, bool inverted) {
    for (uint32_t x = 0; x < width; ++x, source += 4, target += 3) {
        uint32_t c = source[0], m = source[1], y = source[2], k = source[3];
        if (!inverted) {
            c = 255 - c;
            m = 255 - m;
            y = 255 - y;
            k = 255 - k;
        }
        target[0] = static_cast<uint8_t>((y * k + 127) / 255);
        target[1] = static_cast<uint8_t>((m * k + 127) / 255);
        target[2] = static_cast<uint8_t>((c * k + 127) / 255);
    }
}

void ReadRowStep(JpegContext& c) {
    jpeg_decompress_struct& info = c.info;
    JSAMPROW rows[1] = {c.cmyk ? c.rowBuffer : c.target};
    // Our source never suspends, so libjpeg always delivers the row; the
    // check only keeps a broken promise from looping forever.
    if (jpeg_read_scanlines(&info, rows, 1) != 1) {
        c.stalled = true;
        return;
    }
    if (c.cmyk) ConvertCmykRow(c.rowBuffer, c.target, info.output_width, info.saw_Adobe_marker);
}

struct ContextOwner {
    std::unique_ptr<JpegContext> context = std::make_unique<JpegContext>();
    ~ContextOwner() {
        if (context->created) jpeg_destroy_decompress(&context->info);
    }
};

[[noreturn]] void ThrowJpegError(const JpegContext& c) {
    throw EInvalidGraphic("JPEG error #" + std::to_string(c.error.code));
}

class JpegRows final : public PictureRows {
  public:
    explicit JpegRows(InputFile& file) {
        const uint64_t available = file.Remaining();
        JpegContext& c = *owner_.context;
        c.created = false;
        c.cmyk = false;
        c.stalled = false;
        c.target = nullptr;
        c.rowBuffer = nullptr;
        c.info = {};
        c.info.err = jpeg_std_error(&c.error.pub);
        c.error.pub.error_exit = OnErrorExit;
        c.error.pub.output_message = OnOutputMessage;
        c.error.pub.emit_message = OnEmitMessage;
        c.error.code = 0;
        c.error.damage = 0;
        c.source.pub = {};
        c.source.pub.init_source = OnInitSource;
        c.source.pub.fill_input_buffer = OnFillInput;
        c.source.pub.skip_input_data = OnSkipInput;
        c.source.pub.resync_to_restart = jpeg_resync_to_restart;
        c.source.pub.term_source = OnTermSource;
        c.source.file = &file;
        c.source.startOfFile = true;

        if (!RunGuarded(c, ReadHeaderStep)) ThrowJpegError(c);
        if (double(c.info.image_width) * c.info.image_height >
            (double(available) + 1024.0) * kMaxPixelsPerByte) {
            // The file cannot hold the data for the size it declares.
            c.error.code = JWRN_JPEG_EOF;
            ThrowJpegError(c);
        }
        if (!RunGuarded(c, StartStep)) ThrowJpegError(c);

        const bool grey = c.info.quantize_colors;
        SetFormat(static_cast<int32_t>(c.info.output_width),
                  static_cast<int32_t>(c.info.output_height),
                  grey ? PixelForm::Index8 : PixelForm::Bgr24);
        if (grey) {
            // The grey levels the quantiser chose; indices beyond them never
            // occur.
            ColourTable& colours = MutableColours();
            for (int i = 0; i < c.info.actual_number_of_colors && i < 256; ++i) {
                const uint8_t v = c.info.colormap[0][i];
                colours[3 * i] = colours[3 * i + 1] = colours[3 * i + 2] = v;
            }
        }
        row_ = AllocateBytes(RowBytes());
        if (c.cmyk) {
            cmykRow_ = AllocateBytes(size_t{4} * c.info.output_width);
            c.rowBuffer = cmykRow_.get();
        }
    }

  protected:
    const uint8_t* ReadRow(int32_t, uint8_t* room) override {
        JpegContext& c = *owner_.context;
        c.target = room != nullptr && Form() == PixelForm::Bgr24 ? room : row_.get();
        if (!RunGuarded(c, ReadRowStep)) ThrowJpegError(c);
        if (c.stalled) {
            c.error.code = JWRN_JPEG_EOF;
            ThrowJpegError(c);
        }
        NoteDamageSeen();
        return c.target;
    }

  private:
    void NoteDamageSeen() {
        const int damage = owner_.context->error.damage;
        if (damage != 0) NoteDamage(DamageText(damage));
    }

    ContextOwner owner_;
    std::unique_ptr<uint8_t[]> row_;
    std::unique_ptr<uint8_t[]> cmykRow_;
};

}  // namespace

std::unique_ptr<PictureRows> OpenJpegRows(InputFile& file) {
    return std::make_unique<JpegRows>(file);
}

PreviewRaster ReadJpeg(InputFile& file) { return ReadWholePicture(*OpenJpegRows(file)); }

}  // namespace pixoran
