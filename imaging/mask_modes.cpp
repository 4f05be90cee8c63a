#include "pixoran/imaging/mask_modes.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/imaging/threshold.h"
#include "row_kernels.h"

namespace pixoran {

namespace {

bool IsBayerSize(int32_t size) { return size == 2 || size == 4 || size == 8 || size == 16; }

// M[r][c] of the N x N Bayer matrix, built by the doubling rule: the entry of
// M_2n at (r, c) is 4 M_n[r mod n][c mod n] plus M_2 of the block (r / n,
// c / n).
int32_t BayerEntry(int32_t size, int32_t r, int32_t c) {
    static constexpr int32_t kM2[2][2] = {{0, 2}, {3, 1}};
    if (size == 2) return kM2[r][c];
    const int32_t half = size / 2;
    return 4 * BayerEntry(half, r % half, c % half) + kM2[r / half][c / half];
}

// v' = clamp(v + 127 - t, 0, 255) for every v.
// 16 v' = 16 clamp(v + 127 - t, 0, 255) for every v.
void ShiftTable(int32_t threshold, int32_t* shifted16) {
    for (int32_t v = 0; v < 256; ++v) shifted16[v] = 16 * std::clamp(v + 127 - threshold, 0, 255);
}

// One row of error diffusion in the direction `Step` (1: left to right, -1:
// right to left). `shifted16` is 16 v' by brightness. One error row serves
// both rows: the entries the scan has passed hold the next row's error, the
// others still this row's; the error for the cell below ahead of the scan is
// held back in `ahead` until the scan has read this row's error there. The
// longest chain of the loop is a → e → carry; the rest overlaps with it.
template <int Step>
void DiffuseRow(const uint8_t* brightness, const int32_t* shifted16, int32_t* error, uint8_t* tones,
                int32_t width, uint8_t black) {
    if (width <= 0) return;
    int32_t x = Step > 0 ? 0 : width - 1;
    int32_t carry = 0;   // passed along the row
    int32_t ahead = 0;   // passed to the next column of the next row
    int32_t behind = 0;  // what the previous pixel's cell below may still get
    for (int32_t i = 0; i < width; ++i, x += Step) {
        const int32_t a = shifted16[brightness[x]] + error[x] + carry;
        // Without a branch: the pixels of a dither are black or white at
        // random, which no branch predictor guesses. -1 for white (a at
        // least 16 × 128), 0 for black.
        const int32_t white = (16 * 128 - 1 - a) >> 31;
        const int32_t e = a - (white & (16 * 255));
        tones[x] = static_cast<uint8_t>(black ^ (white & 1));
        // The cell below behind was written by the previous step (its own 5/16
        // and the 1/16 before it): it takes this pixel's 3/16 now.
        if (i > 0) error[x - Step] = behind + 3 * e / 16;
        behind = ahead + 5 * e / 16;
        ahead = e / 16;
        carry = 7 * e / 16;
    }
    error[x - Step] = behind;
}

// Squared distance of two colours.
int32_t Distance(const ModeColour& entry, int32_t red, int32_t green, int32_t blue) {
    const int32_t dr = red - entry.red;
    const int32_t dg = green - entry.green;
    const int32_t db = blue - entry.blue;
    return dr * dr + dg * dg + db * db;
}

uint8_t NearestColour(const std::vector<ModeColour>& colours, int32_t red, int32_t green,
                      int32_t blue) {
    int32_t best = 0;
    int32_t bestDistance = Distance(colours[0], red, green, blue);
    for (size_t i = 1; i < colours.size() && bestDistance > 0; ++i) {
        // Strictly closer only: a tie stays with the colour listed first.
        const int32_t d = Distance(colours[i], red, green, blue);
        if (d < bestDistance) {
            bestDistance = d;
            best = static_cast<int32_t>(i);
        }
    }
    return static_cast<uint8_t>(best);
}

}  // namespace

std::string MaskModeProblem(const MaskMode& mode) {
    switch (mode.kind) {
        case MaskModeKind::Threshold:
        case MaskModeKind::FloydSteinberg:
            break;
        case MaskModeKind::Bayer:
            if (!IsBayerSize(mode.bayerSize)) return "The Bayer matrix size must be 2, 4, 8 or 16";
            break;
        case MaskModeKind::GreyLevels:
            if (mode.levelEdges.empty()) {
                if (mode.levels < 2 || mode.levels > kMaxGreyLevels)
                    return "The number of grey levels must be 2 to 256";
                break;
            }
            for (size_t i = 0; i < mode.levelEdges.size(); ++i) {
                const int32_t edge = mode.levelEdges[i];
                if (edge < 1 || edge > 255 || (i > 0 && edge <= mode.levelEdges[i - 1]))
                    return "The band edges of grey levels must rise strictly from 1 to 255";
            }
            break;
        case MaskModeKind::ColourLayers:
            if (mode.colours.empty()) return "The colour list is empty";
            if (mode.colours.size() > static_cast<size_t>(kMaxModeColours))
                return "The colour list holds more than 256 colours";
            for (const ModeColour& entry : mode.colours)
                if (entry.layer < 0 || entry.layer > kMaxModeColours)
                    return "A colour's layer must be 0 (background) to 256";
            break;
    }
    if ((mode.kind == MaskModeKind::Threshold || mode.kind == MaskModeKind::Bayer ||
         mode.kind == MaskModeKind::FloydSteinberg) &&
        (mode.threshold < 0 || mode.threshold > 255))
        return "The threshold must be 0 to 255";
    return {};
}

std::vector<int32_t> EvenLevelEdges(int32_t levels) {
    std::vector<int32_t> edges;
    for (int32_t k = 1; k < levels; ++k) edges.push_back((256 * k + levels - 1) / levels);
    return edges;
}

std::vector<int32_t> GreyLevelEdges(const MaskMode& mode) {
    if (mode.kind != MaskModeKind::GreyLevels) return {};
    if (!mode.levelEdges.empty()) return mode.levelEdges;
    return EvenLevelEdges(mode.levels);
}

BrightnessRange GreyBandBrightness(const MaskMode& mode, int32_t band) {
    const std::vector<int32_t> edges = GreyLevelEdges(mode);
    const auto count = static_cast<int32_t>(edges.size());
    // The band holds the values from its edge up to the next edge, less one;
    // with invert those values are 255 - v.
    const int32_t from = band <= 0 ? 0 : edges[static_cast<size_t>(std::min(band, count) - 1)];
    const int32_t to = band >= count ? 255 : edges[static_cast<size_t>(band)] - 1;
    if (mode.invert) return {255 - to, 255 - from};
    return {from, to};
}

bool IsSingleMask(const MaskMode& mode) {
    return mode.kind == MaskModeKind::Threshold || mode.kind == MaskModeKind::Bayer ||
           mode.kind == MaskModeKind::FloydSteinberg;
}

int32_t ModeLayerCount(const MaskMode& mode) {
    if (mode.kind == MaskModeKind::GreyLevels)
        return mode.levelEdges.empty() ? mode.levels - 1
                                       : static_cast<int32_t>(mode.levelEdges.size());
    if (mode.kind == MaskModeKind::ColourLayers) {
        int32_t most = 0;
        for (const ModeColour& entry : mode.colours) most = std::max(most, entry.layer);
        return most;
    }
    return 1;
}

LayerTones ModeLayerTones(const MaskMode& mode, int32_t layer) {
    LayerTones tones{};
    switch (mode.kind) {
        case MaskModeKind::GreyLevels: {
            // Bands 0 .. N - 2 are layers 1 .. N - 1; the brightest band is
            // background in both forms.
            const int32_t count = ModeLayerCount(mode);
            if (mode.cumulative)
                for (int32_t b = 0; b < layer && b < count; ++b) tones[b] = 1;
            else if (layer >= 1 && layer <= count)
                tones[layer - 1] = 1;
            break;
        }
        case MaskModeKind::ColourLayers:
            for (size_t i = 0; i < mode.colours.size() && i < tones.size(); ++i)
                tones[i] = mode.colours[i].layer == layer && layer > 0;
            break;
        default:
            if (layer == 1) tones[1] = 1;
            break;
    }
    return tones;
}

std::vector<LayerTones> ModeLayers(const MaskMode& mode) {
    std::vector<LayerTones> layers;
    for (int32_t k = 1; k <= ModeLayerCount(mode); ++k) layers.push_back(ModeLayerTones(mode, k));
    return layers;
}

std::vector<uint32_t> ModeToneColours(const MaskMode& mode) {
    std::vector<uint32_t> colours(256, Rgb(255, 255, 255));
    switch (mode.kind) {
        case MaskModeKind::GreyLevels: {
            const int32_t bands = ModeLayerCount(mode) + 1;
            for (int32_t b = 0; b < bands && b < 256; ++b) {
                const auto grey = static_cast<uint8_t>(b * 255 / (bands - 1));
                colours[static_cast<size_t>(b)] = Rgb(grey, grey, grey);
            }
            break;
        }
        case MaskModeKind::ColourLayers:
            for (size_t i = 0; i < mode.colours.size() && i < colours.size(); ++i)
                colours[i] = Rgb(mode.colours[i].red, mode.colours[i].green, mode.colours[i].blue);
            break;
        default:
            colours[1] = Rgb(0, 0, 0);
            break;
    }
    return colours;
}

// What a kernel keeps between rows.
struct ModeKernel::State {
    int32_t row = 0;                        // the next row's number
    std::unique_ptr<uint8_t[]> brightness;  // one row, for colour input
    std::unique_ptr<uint8_t[]> cells;       // one row, for a preview row
    // Bayer: the largest v' that is black, per matrix entry, each matrix row
    // repeated over 32 columns; the threshold's shift as a saturating add or
    // subtract.
    uint8_t bayerLimit[16][32] = {};
    OrderedDitherRow bayerRule;
    // Floyd-Steinberg: 16 v' by v, and the error passed to each column of
    // the next row (in 1/16 grey units).
    int32_t shifted[256] = {};
    std::unique_ptr<int32_t[]> error;
    // Grey levels: the band of each brightness. Colour layers: the tone of
    // each palette index, for the palette it was made from.
    uint8_t band[256] = {};
    uint8_t indexTone[256] = {};
    const ColourTable* indexTonesOf = nullptr;
};

ModeKernel::ModeKernel(const MaskMode& mode, int32_t width)
    : mode_(mode), width_(std::max(width, 0)), state_(std::make_unique<State>()) {
    if (const std::string problem = MaskModeProblem(mode); !problem.empty())
        throw std::invalid_argument(problem);
    State& s = *state_;
    const auto w = static_cast<size_t>(width_);
    s.brightness = AllocateBytes(std::max<size_t>(w, 1));
    if (mode.kind == MaskModeKind::FloydSteinberg || mode.kind == MaskModeKind::Threshold)
        s.cells = AllocateBytes(std::max<size_t>(w, 1));
    switch (mode.kind) {
        case MaskModeKind::Bayer: {
            const int32_t n = mode.bayerSize;
            // Black iff 2 N² v' < 255 (2 M + 1) <=> v' <= (255 (2 M + 1) - 1) / (2 N²),
            // at most 254 (so v' = 255 is never black) and at least 0 (so
            // v' = 0 always is).
            for (int32_t r = 0; r < n; ++r)
                for (int32_t c = 0; c < 32; ++c)
                    s.bayerLimit[r][c] = static_cast<uint8_t>(
                        (255 * (2 * BayerEntry(n, r, c % n) + 1) - 1) / (2 * n * n));
            const int32_t shift = 127 - mode.threshold;
            s.bayerRule.up = static_cast<uint8_t>(std::max(shift, 0));
            s.bayerRule.down = static_cast<uint8_t>(std::max(-shift, 0));
            s.bayerRule.invert = mode.invert;
            break;
        }
        case MaskModeKind::FloydSteinberg:
            ShiftTable(mode.threshold, s.shifted);
            if (w > AllocationLimit() / sizeof(int32_t)) throw EOutOfMemory();
            s.error.reset(new (std::nothrow) int32_t[std::max<size_t>(w, 1)]());
            if (!s.error) throw EOutOfMemory();
            break;
        case MaskModeKind::GreyLevels: {
            // The band of a value is the number of edges at or below it.
            const std::vector<int32_t> edges = GreyLevelEdges(mode);
            for (int32_t v = 0; v < 256; ++v) {
                const int32_t value = mode.invert ? 255 - v : v;
                s.band[v] = static_cast<uint8_t>(
                    std::upper_bound(edges.begin(), edges.end(), value) - edges.begin());
            }
            break;
        }
        default:
            break;
    }
}

ModeKernel::~ModeKernel() = default;

void ModeKernel::ToneRowFromBrightness(const uint8_t* brightness, uint8_t* tones) {
    State& s = *state_;
    const int32_t width = width_;
    const int32_t r = s.row++;
    switch (mode_.kind) {
        case MaskModeKind::Threshold: {
            const uint8_t dark = mode_.invert ? 0 : 1;
            for (int32_t x = 0; x < width; ++x)
                tones[x] = static_cast<uint8_t>(brightness[x] <= mode_.threshold ? dark : dark ^ 1);
            break;
        }
        case MaskModeKind::Bayer: {
            const uint8_t* limits = s.bayerLimit[r % mode_.bayerSize];
            const int32_t shift = s.bayerRule.up - s.bayerRule.down;
            const uint8_t flip = mode_.invert ? 1 : 0;
            for (int32_t x = 0; x < width; ++x)
                tones[x] = static_cast<uint8_t>(
                    (std::clamp(brightness[x] + shift, 0, 255) <= limits[x & 31]) ^ flip);
            break;
        }
        case MaskModeKind::FloydSteinberg: {
            const uint8_t black = mode_.invert ? 0 : 1;
            if (r % 2 == 0)
                DiffuseRow<1>(brightness, s.shifted, s.error.get(), tones, width, black);
            else
                DiffuseRow<-1>(brightness, s.shifted, s.error.get(), tones, width, black);
            break;
        }
        case MaskModeKind::GreyLevels:
            for (int32_t x = 0; x < width; ++x) tones[x] = s.band[brightness[x]];
            break;
        case MaskModeKind::ColourLayers:
            throw std::logic_error("colour layers need the pixels' colours");
    }
}

void ModeKernel::ToneRowFromBgr(const uint8_t* bgr, uint8_t* tones) {
    if (mode_.kind == MaskModeKind::Bayer) {
        // Brightness, shift and pattern in one vector pass.
        State& s = *state_;
        s.bayerRule.limits = s.bayerLimit[s.row++ % mode_.bayerSize];
        OrderedDitherCells(bgr, tones, width_, s.bayerRule);
        return;
    }
    if (mode_.kind != MaskModeKind::ColourLayers) {
        BgrBrightnessRow(bgr, state_->brightness.get(), width_);
        ToneRowFromBrightness(state_->brightness.get(), tones);
        return;
    }
    ++state_->row;
    // Pictures for colour layers are drawn in few colours: a pixel like the
    // one before it takes that one's tone without a search.
    int32_t lastBlue = -1, lastGreen = -1, lastRed = -1;
    uint8_t lastTone = 0;
    for (int32_t x = 0; x < width_; ++x) {
        const uint8_t* p = bgr + 3 * static_cast<size_t>(x);
        if (p[0] != lastBlue || p[1] != lastGreen || p[2] != lastRed) {
            lastBlue = p[0];
            lastGreen = p[1];
            lastRed = p[2];
            lastTone = NearestColour(mode_.colours, lastRed, lastGreen, lastBlue);
        }
        tones[x] = lastTone;
    }
}

void ModeKernel::MaskPreviewRow(const uint8_t* bgr, uint8_t* out) {
    if (!IsSingleMask(mode_))
        throw std::logic_error("a preview row of black and white needs a mask");
    if (mode_.kind == MaskModeKind::Bayer) {
        // The dither spreads its cells into the preview in the same pass.
        State& s = *state_;
        s.bayerRule.limits = s.bayerLimit[s.row++ % mode_.bayerSize];
        OrderedDitherPreview(bgr, out, width_, s.bayerRule);
        return;
    }
    ToneRowFromBgr(bgr, state_->cells.get());
    SpreadCells(state_->cells.get(), out, width_);
}

void ModeKernel::ToneRow(PixelForm form, const uint8_t* pixels, const ColourTable& colours,
                         uint8_t* tones) {
    if (form == PixelForm::Bgr24) return ToneRowFromBgr(pixels, tones);
    if (mode_.kind != MaskModeKind::ColourLayers) {
        BrightnessRow(form, pixels, width_, colours, state_->brightness.get());
        ToneRowFromBrightness(state_->brightness.get(), tones);
        return;
    }
    State& s = *state_;
    ++s.row;
    if (s.indexTonesOf != &colours) {
        for (int i = 0; i < 256; ++i) {
            const uint8_t* c = colours.data() + 3 * i;
            s.indexTone[i] = NearestColour(mode_.colours, c[2], c[1], c[0]);
        }
        s.indexTonesOf = &colours;
    }
    if (form == PixelForm::Index8) {
        for (int32_t x = 0; x < width_; ++x) tones[x] = s.indexTone[pixels[x]];
    } else {
        for (int32_t x = 0; x < width_; ++x)
            tones[x] = s.indexTone[(pixels[x >> 3] >> (7 - (x & 7))) & 1];
    }
}

void PictureTones(const PreviewRaster& picture, const MaskMode& mode, uint8_t* tones) {
    ModeKernel kernel(mode, picture.Width());
    const auto width = static_cast<size_t>(picture.Width());
    for (int32_t y = 0; y < picture.Height(); ++y)
        kernel.ToneRowFromBgr(picture.Row(y), tones + static_cast<size_t>(y) * width);
}

void LayerCellRow(const uint8_t* tones, int32_t width, const LayerTones& layer, uint8_t* cells) {
    for (int32_t x = 0; x < width; ++x) cells[x] = layer[tones[x]];
}

void ModePreview(const PreviewRaster& picture, const MaskMode& mode, PreviewRaster& preview) {
    if (mode.kind == MaskModeKind::Threshold) {
        if (&picture == &preview) return ThresholdInPlace(preview, mode.threshold, mode.invert);
        return ThresholdPass(picture, preview, mode.threshold, mode.invert);
    }
    std::unique_ptr<ModeKernel> kernel;
    std::unique_ptr<uint8_t[]> tones;
    try {
        preview.Resize(picture.Width(), picture.Height());
        kernel = std::make_unique<ModeKernel>(mode, picture.Width());
        tones = AllocateBytes(std::max<size_t>(static_cast<size_t>(picture.Width()), 1));
    } catch (...) {
        preview = PreviewRaster();
        throw;
    }
    if (IsSingleMask(mode)) {
        for (int32_t y = 0; y < picture.Height(); ++y)
            kernel->MaskPreviewRow(picture.Row(y), preview.Row(y));
        return;
    }
    uint8_t bgr[256][3];
    const std::vector<uint32_t> colours = ModeToneColours(mode);
    for (size_t t = 0; t < 256; ++t) {
        bgr[t][0] = static_cast<uint8_t>(colours[t] >> 16);
        bgr[t][1] = static_cast<uint8_t>(colours[t] >> 8);
        bgr[t][2] = static_cast<uint8_t>(colours[t]);
    }
    // Each row is read whole before it is written, so the picture may be
    // the preview itself.
    for (int32_t y = 0; y < picture.Height(); ++y) {
        kernel->ToneRowFromBgr(picture.Row(y), tones.get());
        uint8_t* out = preview.Row(y);
        for (int32_t x = 0; x < picture.Width(); ++x)
            std::memcpy(out + 3 * static_cast<size_t>(x), bgr[tones[x]], 3);
    }
}

ModeCellStage::ModeCellStage(const MaskMode& mode) : mode_(mode) {
    if (!IsSingleMask(mode))
        throw std::invalid_argument("a cell stage needs a mode of one black-and-white mask");
}

ModeCellStage::~ModeCellStage() = default;

void ModeCellStage::Begin(int32_t width, int32_t /*height*/, PixelForm form,
                          const ColourTable& colours) {
    form_ = form;
    colours_ = &colours;
    kernel_ = std::make_unique<ModeKernel>(mode_, width);
    cells_ = AllocateBytes(std::max<size_t>(static_cast<size_t>(std::max(width, 0)), 1));
}

CellRow ModeCellStage::Convert(const uint8_t* pixels, int32_t /*y*/) {
    // Tone 1 is black: the tones are the cells.
    kernel_->ToneRow(form_, pixels, *colours_, cells_.get());
    return CellRow{CellForm::Bytes, cells_.get()};
}

PictureToneRows::PictureToneRows(std::unique_ptr<PictureRows> rows, const MaskMode& mode)
    : rows_(std::move(rows)), kernel_(mode, rows_->Width()) {
    tones_ = AllocateBytes(std::max<size_t>(static_cast<size_t>(rows_->Width()), 1));
}

PictureToneRows::~PictureToneRows() = default;

const uint8_t* PictureToneRows::NextRow() {
    kernel_.ToneRow(rows_->Form(), rows_->NextRow(), rows_->Colours(), tones_.get());
    return tones_.get();
}

RasterToneRows::RasterToneRows(const PreviewRaster& picture, const MaskMode& mode)
    : picture_(picture), kernel_(mode, picture.Width()) {
    tones_ = AllocateBytes(std::max<size_t>(static_cast<size_t>(picture.Width()), 1));
}

RasterToneRows::~RasterToneRows() = default;

const uint8_t* RasterToneRows::NextRow() {
    if (next_ >= picture_.Height()) throw std::out_of_range("no rows left");
    kernel_.ToneRowFromBgr(picture_.Row(next_++), tones_.get());
    return tones_.get();
}

}  // namespace pixoran
