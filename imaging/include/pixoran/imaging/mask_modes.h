// The ways a picture becomes mask layers: the brightness threshold, ordered
// (Bayer) and error-diffusion (Floyd-Steinberg) dithering, grey-level layers
// and colour layers.
//
// Every mode turns a picture, row by row from the top, into one tone byte per
// pixel (tone_rows.h), and a table per output layer tells which tones the
// layer holds. The window's preview, the converter's streamed export, its
// --preview picture and the Python module all go through the kernels here, so
// the file always holds what the preview shows.
//
// Pixel (c, r) is raster column c of raster row r, counted from the top.
// Brightness v = (red + green + blue) / 3, remainder dropped; in the dithers
// the threshold t shifts it: v' = clamp(v + 127 - t, 0, 255).
//
// Tones by mode:
//   Threshold, Bayer, FloydSteinberg: 1 black (the one layer's feature), 0
//       white. Invert gives the exact complement.
//   GreyLevels: bands of brightness cut at the band edges e_1 < ... <
//       e_(N-1) (GreyLevelEdges): band b (0 darkest) holds v from e_b up to
//       e_(b+1) - 1 (e_0 = 0, e_N = 256), or with invert the same of
//       255 - v. The edges are those given (levelEdges), or for N = levels
//       even bands e_k = ceil(256 k / N), which make b = v × N / 256.
//       Exclusive layers: layer k (1..N-1) holds band k - 1, the brightest
//       band (N - 1) is background. Cumulative: layer k holds the bands
//       below k (nested layers). The threshold does not apply.
//   ColourLayers: the index of the nearest colour of the list (squared
//       distance in red, green, blue; a tie goes to the colour listed first).
//       Layers are numbered by the entries' `layer` (1..), entries with layer
//       0 are background; invert and threshold do not apply.
//
// The exact rules of the dithers:
//   Bayer N x N (N = 2, 4, 8, 16): M_2 = [[0, 2], [3, 1]],
//       M_2n = [[4M, 4M + 2], [4M + 3, 4M + 1]]; pixel (c, r) is black iff
//       2 N² v' < 255 (2 M[r mod N][c mod N] + 1).
//   FloydSteinberg, serpentine: row r runs left to right when r is even,
//       right to left when odd. A pixel holds a = 16 v' + E (E: the error
//       passed to it, in 1/16 grey units, 0 at the start); it is black iff
//       a < 16 × 128, and passes e = a - (black ? 0 : 16 × 255) on as
//       trunc(7e / 16) to the next pixel of the row, trunc(3e / 16) below
//       behind, trunc(5e / 16) below and trunc(e / 16) below ahead (trunc
//       rounds towards zero); what would leave the picture is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pixoran/core/preview_raster.h"
#include "pixoran/core/tone_rows.h"
#include "pixoran/imaging/cell_stage.h"
#include "pixoran/imaging/picture_rows.h"

namespace pixoran {

enum class MaskModeKind { Threshold, Bayer, FloydSteinberg, GreyLevels, ColourLayers };

// One entry of a colour list.
struct ModeColour {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    int32_t layer = 0;  // 1.. the output layer; 0 background
    friend bool operator==(const ModeColour&, const ModeColour&) = default;
};

inline constexpr int32_t kMaxModeColours = 256;
inline constexpr int32_t kMaxGreyLevels = 256;

// A mode and its parameters; the fields a kind does not use are ignored.
struct MaskMode {
    MaskModeKind kind = MaskModeKind::Threshold;
    int32_t threshold = 127;  // Threshold, Bayer, FloydSteinberg: 0..255
    bool invert = false;      // all but ColourLayers
    int32_t bayerSize = 8;    // Bayer: 2, 4, 8 or 16
    int32_t levels = 8;       // GreyLevels: 2..256 even bands, unless levelEdges
    // GreyLevels: the band edges, brightness values 1..255 strictly
    // increasing (1..255 of them); empty for the even bands of `levels`.
    std::vector<int32_t> levelEdges;
    bool cumulative = false;          // GreyLevels: nested layers
    std::vector<ModeColour> colours;  // ColourLayers: 1..256 entries
};

// The first thing wrong with `mode` as a message ("Bayer matrix size must be
// 2, 4, 8 or 16", ...), or empty when there is none. The kernels below take
// only modes without a problem (they throw std::invalid_argument otherwise).
std::string MaskModeProblem(const MaskMode& mode);

// The band edges of grey levels, e_1 .. e_(N-1) (see above): levelEdges when
// given, else the even edges of `levels`. Empty for the other kinds.
std::vector<int32_t> GreyLevelEdges(const MaskMode& mode);

// The even edges of N grey levels, ceil(256 k / N) for k = 1 .. N - 1.
std::vector<int32_t> EvenLevelEdges(int32_t levels);

// The brightness v (the picture's, also with invert) of the pixels of grey
// band `band` (0 .. bands - 1): from `lowest` to `highest`, both included.
struct BrightnessRange {
    int32_t lowest = 0;
    int32_t highest = 255;
};
BrightnessRange GreyBandBrightness(const MaskMode& mode, int32_t band);

// True for the modes whose result is one black-and-white mask (Threshold and
// the dithers): tone 1 is the feature, and the export is that of a threshold
// preview.
bool IsSingleMask(const MaskMode& mode);

// How many output layers the mode gives: 1 for a single mask, the number of
// band edges (bands - 1) for grey levels, the largest entry layer for colour layers (0 when every
// entry is background).
int32_t ModeLayerCount(const MaskMode& mode);

// Which tones layer k (1 .. ModeLayerCount) holds.
LayerTones ModeLayerTones(const MaskMode& mode, int32_t layer);

// The tables of layers 1 .. ModeLayerCount, in layer order.
std::vector<LayerTones> ModeLayers(const MaskMode& mode);

// The colour (Rgb value) the preview shows for each tone: black and white for
// a single mask; for N grey bands band b shows grey b × 255 / (N - 1); for
// colour layers the entry's own colour. Tones the mode never gives are white.
std::vector<uint32_t> ModeToneColours(const MaskMode& mode);

// The per-row kernel of a mode: rows in, tones out, one whole row per call.
// Rows must come in order from the top, each exactly once (error diffusion
// carries its error from one row to the next; the Bayer pattern follows the
// row number). Memory: a few rows of `width`.
class ModeKernel {
  public:
    // Throws std::invalid_argument for a mode with a problem, EOutOfMemory
    // when the rows it keeps cannot be had.
    ModeKernel(const MaskMode& mode, int32_t width);
    ~ModeKernel();
    ModeKernel(const ModeKernel&) = delete;
    ModeKernel& operator=(const ModeKernel&) = delete;

    int32_t Width() const { return width_; }

    // Tones of the next row from its brightness (width bytes). Not for
    // ColourLayers, which need the colours.
    void ToneRowFromBrightness(const uint8_t* brightness, uint8_t* tones);
    // Tones of the next row from 24-bit blue, green, red pixels.
    void ToneRowFromBgr(const uint8_t* bgr, uint8_t* tones);
    // The black-and-white preview row of the next row, for a single mask:
    // black pixels all 0, white all 255 (`bgr` and `out` may be the same
    // bytes). Throws std::logic_error for the layer modes.
    void MaskPreviewRow(const uint8_t* bgr, uint8_t* out);
    // Tones of the next row in a reader's native form (picture_rows.h).
    void ToneRow(PixelForm form, const uint8_t* pixels, const ColourTable& colours, uint8_t* tones);

  private:
    struct State;
    MaskMode mode_;
    int32_t width_;
    std::unique_ptr<State> state_;
};

// The tones of a whole picture: `tones` holds width × height bytes, row 0
// (the top) first. Throws as ModeKernel.
void PictureTones(const PreviewRaster& picture, const MaskMode& mode, uint8_t* tones);

// One layer's cells (1 feature, 0 background) of a row of tones.
void LayerCellRow(const uint8_t* tones, int32_t width, const LayerTones& layer, uint8_t* cells);

// The preview of a mode: `preview` becomes the picture's size, every pixel the
// colour of its tone (ModeToneColours). For Threshold exactly ThresholdPass
// (threshold.h). `picture` and `preview` may be the same raster (the
// converter turns its picture in place). Throws EOutOfMemory as
// ThresholdPass, leaving the preview empty.
void ModePreview(const PreviewRaster& picture, const MaskMode& mode, PreviewRaster& preview);

// A single-mask mode as a cell stage (cell_stage.h) for the streamed export:
// cells 1 where the preview is black. The threshold keeps its own stage
// (ThresholdStage), whose bit rows this one does not reproduce.
class ModeCellStage final : public CellStage {
  public:
    explicit ModeCellStage(const MaskMode& mode);
    ~ModeCellStage() override;

    void Begin(int32_t width, int32_t height, PixelForm form, const ColourTable& colours) override;
    CellRow Convert(const uint8_t* pixels, int32_t y) override;

  private:
    MaskMode mode_;
    PixelForm form_ = PixelForm::Bgr24;
    const ColourTable* colours_ = nullptr;
    std::unique_ptr<ModeKernel> kernel_;
    std::unique_ptr<uint8_t[]> cells_;
};

// The tones of a picture read by rows (the converter): each row is turned as
// it arrives. Memory: the kernel's rows and one row of tones.
class PictureToneRows final : public ToneRowSource {
  public:
    // Throws as ModeKernel, before any row is read.
    PictureToneRows(std::unique_ptr<PictureRows> rows, const MaskMode& mode);
    ~PictureToneRows() override;

    int32_t Width() const override { return rows_->Width(); }
    int32_t Height() const override { return rows_->Height(); }
    const uint8_t* NextRow() override;

  private:
    std::unique_ptr<PictureRows> rows_;
    ModeKernel kernel_;
    std::unique_ptr<uint8_t[]> tones_;
};

// The tones of a loaded picture (the window's save): the same rows as
// PictureToneRows gives for that picture. The raster must outlive the source
// and stay unchanged while it is read.
class RasterToneRows final : public ToneRowSource {
  public:
    RasterToneRows(const PreviewRaster& picture, const MaskMode& mode);
    ~RasterToneRows() override;

    int32_t Width() const override { return picture_.Width(); }
    int32_t Height() const override { return picture_.Height(); }
    const uint8_t* NextRow() override;

  private:
    const PreviewRaster& picture_;
    ModeKernel kernel_;
    int32_t next_ = 0;
    std::unique_ptr<uint8_t[]> tones_;
};

}  // namespace pixoran
