#include "pixoran/writers/export_run.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/core/output_file.h"
#include "pixoran/geometry/bit_mask.h"
#include "pixoran/geometry/outline_tracer.h"
#include "pixoran/geometry/polygon_tracer.h"
#include "pixoran/geometry/rectangle_merger.h"
#include "pixoran/geometry/smooth_outlines.h"
#include "pixoran/writers/layout_writer.h"

namespace pixoran {

namespace {

// Room for the runs of one row: at most one run per two columns, rounded up.
size_t RunRoom(int32_t width) { return (static_cast<size_t>(width) + 1) / 2; }

void WriteBoxes(CellRowSource& source, RowRun* runs, GeometrySink& sink,
                const ProgressRange& progress) {
    const int32_t width = source.Width();
    const int32_t height = source.Height();
    ProgressCounter counter(height);
    for (int32_t r = 0; r < height; ++r) {
        const CellRow row = source.NextRow();
        int32_t count = 0;
        ForEachCellRun(row, width, [&](int32_t s, int32_t e) { runs[count++] = RowRun{s, e}; });
        if (count > 0) sink.WriteRowRuns(height - 1 - r, runs, count);
        if (counter.RowDone()) progress.Report(r, height);
    }
}

// The row pass of polygon and outline mode: the bit mask (mask row 0 is the
// bottom row) from the rows, bits rows copied in a word at a time, leaving
// the rows without a feature cell as they are (0, and never touched), and
// rowHasCells (one per row, 0 to start with) noting which mask rows got one.
void FillBitMask(CellRowSource& source, BitMask& mask, std::vector<uint8_t>& rowHasCells,
                 ProgressCounter& counter, const ProgressRange& progress) {
    const int32_t width = source.Width();
    const int32_t height = source.Height();
    for (int32_t r = 0; r < height; ++r) {
        const CellRow row = source.NextRow();
        const int32_t y = height - 1 - r;
        if (AnyFeatureCell(row, width)) {
            if (row.form == CellForm::Bits)
                mask.SetRowFromBits(y, row.cells);
            else
                mask.SetRowFromBytes(y, row.cells);
            rowHasCells[static_cast<size_t>(y)] = 1;
        }
        if (counter.RowDone()) progress.Report(r, height);
    }
}

// Leaves the mask all 0 again, ready for the next layer of a multi-layer
// export.
void WritePolygons(CellRowSource& source, int32_t budget, BitMask& mask, GeometrySink& sink,
                   const ProgressRange& progress) {
    const int32_t height = source.Height();
    // Which mask rows got a feature cell: the tracer leaves the others,
    // never written, untouched.
    std::vector<uint8_t> rowHasCells(static_cast<size_t>(height), 0);
    ProgressCounter counter(height);
    FillBitMask(source, mask, rowHasCells, counter, progress.Part(0, 20, 100));
    const ProgressRange tracing = progress.Part(20, 100, 100);
    TracePolygons(
        mask, budget, sink,
        [&](int32_t i) {
            if (counter.RowDone()) tracing.Report(i, height);
        },
        rowHasCells.data());
    // The tracer clears every cell it covers; clearing the rows it was
    // given once more keeps the mask's reuse by the next layer safe whatever
    // it left.
    for (int32_t y = 0; y < height; ++y)
        if (rowHasCells[static_cast<size_t>(y)] != 0) mask.ClearRow(y);
}

// The same row pass as polygon mode, then the outline tracer over the bit
// mask; it leaves the mask all 0 again. The scan reports mask rows from the
// top down: row H - 1 - i from the top.
void WriteOutlines(CellRowSource& source, int32_t vertexLimit, BitMask& mask, GeometrySink& sink,
                   const ProgressRange& progress) {
    const int32_t height = source.Height();
    std::vector<uint8_t> rowHasCells(static_cast<size_t>(height), 0);
    ProgressCounter counter(height);
    FillBitMask(source, mask, rowHasCells, counter, progress.Part(0, 20, 100));
    const ProgressRange tracing = progress.Part(20, 100, 100);
    TraceOutlines(
        mask, vertexLimit, sink,
        [&](int32_t i) {
            if (counter.RowDone()) tracing.Report(height - 1 - i, height);
        },
        rowHasCells.data());
}

// Streams the rows' runs into the merger, one row at a time; progress as box
// mode.
void WriteRectangles(CellRowSource& source, GeometrySink& sink, const ProgressRange& progress) {
    const int32_t width = source.Width();
    const int32_t height = source.Height();
    RectangleMerger merger(height, sink);
    ProgressCounter counter(height);
    for (int32_t r = 0; r < height; ++r) {
        const CellRow row = source.NextRow();
        ForEachCellRun(row, width, [&](int32_t s, int32_t e) { merger.AddRun(s, e); });
        merger.EndRow();
        if (counter.RowDone()) progress.Report(r, height);
    }
    merger.Finish();
}

// The cells of one layer of a tone buffer (width × height tones, row 0 at the
// top): 1 where the layer's table holds the tone.
class LayerCellRows final : public CellRowSource {
  public:
    LayerCellRows(const uint8_t* tones, int32_t width, int32_t height, const LayerTones& layer,
                  uint8_t* cells)
        : tones_(tones), width_(width), height_(height), layer_(layer), cells_(cells) {}

    int32_t Width() const override { return width_; }
    int32_t Height() const override { return height_; }
    CellRow NextRow() override {
        if (next_ >= height_) throw std::out_of_range("no cell rows left");
        const uint8_t* tones = tones_ + static_cast<size_t>(next_++) * static_cast<size_t>(width_);
        for (int32_t x = 0; x < width_; ++x) cells_[x] = layer_[tones[x]];
        return CellRow{CellForm::Bytes, cells_};
    }

  private:
    const uint8_t* tones_;
    int32_t width_;
    int32_t height_;
    const LayerTones& layer_;
    uint8_t* cells_;
    int32_t next_ = 0;
};

// Polygons and outlines are traced on a mask of the whole picture.
bool UsesMask(ExportGeometry geometry) {
    return geometry == ExportGeometry::Polygons || geometry == ExportGeometry::Outlines;
}

// What a geometry pass holds besides its source: the bit mask of polygon and
// outline mode, the runs of one row of box mode.
struct GeometryBuffers {
    BitMask bits;
    std::unique_ptr<RowRun[]> runs;
};

// One mask's geometry from `cells`, with `buffers` (masks all 0, which
// polygons and outlines leave all 0 again). `budget`: the node budget of
// polygons, the vertex limit of outlines.
void WriteGeometry(CellRowSource& cells, ExportGeometry geometry, int32_t budget,
                   GeometryBuffers& buffers, GeometrySink& sink, const ProgressRange& progress) {
    switch (geometry) {
        case ExportGeometry::Boxes:
            WriteBoxes(cells, buffers.runs.get(), sink, progress);
            break;
        case ExportGeometry::Polygons:
            WritePolygons(cells, budget, buffers.bits, sink, progress);
            break;
        case ExportGeometry::Outlines:
            WriteOutlines(cells, budget, buffers.bits, sink, progress);
            break;
        case ExportGeometry::Rectangles:
            WriteRectangles(cells, sink, progress);
            break;
        case ExportGeometry::Smooth:
            throw std::invalid_argument("smooth outlines come from a grey field, not from cells");
        case ExportGeometry::Halftone:
            throw std::invalid_argument("halftone dots come from a grey field, not from cells");
    }
}

}  // namespace

int32_t NodeBudgetFor(LayoutFormat format, int32_t budget) {
    return std::min(budget, LargestNodeBudget(format));
}

int32_t OutlineVertexLimit(LayoutFormat format, int32_t budget) {
    const int32_t most = MaxPolygonPoints(format);
    return most > 0 ? std::min(budget, most) : budget;
}

namespace {

GeometryBuffers TakeGeometryBuffers(int32_t width, int32_t height, ExportGeometry geometry) {
    GeometryBuffers buffers;
    if (UsesMask(geometry)) buffers.bits = BitMask(width, height);
    if (geometry == ExportGeometry::Boxes) {
        const size_t room = RunRoom(width);
        if (room > AllocationLimit() / sizeof(RowRun)) throw EOutOfMemory();
        buffers.runs.reset(new (std::nothrow) RowRun[room]);
        if (!buffers.runs) throw EOutOfMemory();
    }
    return buffers;
}

// What the writer's format allows of `nodes`, the node budget the user set.
int32_t BudgetFor(ExportGeometry geometry, LayoutFormat format, int32_t nodes) {
    return geometry == ExportGeometry::Outlines ? OutlineVertexLimit(format, nodes)
                                                : NodeBudgetFor(format, nodes);
}

}  // namespace

void ExportLayout(CellRowSource& cells, const ConversionSettings& settings, ExportGeometry geometry,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress) {
    const LayoutPlan plan = PlanLayout(layout, cells.Width(), cells.Height(), settings.PixelSizeUm);
    // The mask (or the row's runs) is taken before the file is opened, so
    // that running out of memory leaves no file behind.
    GeometryBuffers buffers = TakeGeometryBuffers(cells.Width(), cells.Height(), geometry);
    OutputFile file(fileName);
    const std::unique_ptr<LayoutWriter> writer = OpenLayoutWriter(plan, file);
    writer->SelectLayer(0);
    WriteGeometry(cells, geometry, BudgetFor(geometry, plan.format, settings.MaxPolygonNodes),
                  buffers, *writer, ProgressRange(progress));
    writer->Finish();
    file.Commit();
}

void ExportLayers(ToneRowSource& tones, const std::vector<LayerTones>& layers,
                  const ConversionSettings& settings, ExportGeometry geometry,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress) {
    if (layout.layers.size() < layers.size())
        throw std::invalid_argument("the layout names fewer layers than the export writes");
    const int32_t width = tones.Width();
    const int32_t height = tones.Height();
    const LayoutPlan plan = PlanLayout(layout, width, height, settings.PixelSizeUm);
    // Everything is taken before the file is opened: the tones of the whole
    // picture (one byte a pixel), one row of cells, and the one mask (or the
    // row's runs) that every layer reuses in turn.
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t maskBytes = UsesMask(geometry) ? BitMask::BytesFor(width, height) : 0;
    if (maskBytes > AllocationLimit() - std::min(pixels, AllocationLimit())) throw EOutOfMemory();
    const std::unique_ptr<uint8_t[]> toneBuffer = AllocateBytes(std::max<size_t>(pixels, 1));
    AdviseLargePages(toneBuffer.get(), pixels);
    const std::unique_ptr<uint8_t[]> cellRow =
        AllocateBytes(std::max<size_t>(static_cast<size_t>(width), 1));
    GeometryBuffers buffers = TakeGeometryBuffers(width, height, geometry);

    OutputFile file(fileName);
    const std::unique_ptr<LayoutWriter> writer = OpenLayoutWriter(plan, file);
    const int32_t budget = BudgetFor(geometry, plan.format, settings.MaxPolygonNodes);

    // The one pass over the picture takes the first tenth of the bar, the
    // layers an equal share each of the rest.
    const ProgressRange whole(progress);
    const ProgressRange pass = whole.Part(0, 10, 100);
    ProgressCounter counter(height);
    for (int32_t r = 0; r < height; ++r) {
        std::memcpy(toneBuffer.get() + static_cast<size_t>(r) * static_cast<size_t>(width),
                    tones.NextRow(), static_cast<size_t>(width));
        if (counter.RowDone()) pass.Report(r, height);
    }

    const ProgressRange layerShares = whole.Part(10, 100, 100);
    const auto count = static_cast<int32_t>(layers.size());
    for (int32_t k = 0; k < count; ++k) {
        LayerCellRows cells(toneBuffer.get(), width, height, layers[static_cast<size_t>(k)],
                            cellRow.get());
        writer->SelectLayer(k);
        WriteGeometry(cells, geometry, budget, buffers, *writer, layerShares.Part(k, k + 1, count));
    }
    writer->Finish();
    file.Commit();
}

void WriteCellGeometry(CellRowSource& cells, const ConversionSettings& settings,
                       ExportGeometry geometry, GeometrySink& sink, const ProgressStep& progress) {
    GeometryBuffers buffers = TakeGeometryBuffers(cells.Width(), cells.Height(), geometry);
    WriteGeometry(cells, geometry, settings.MaxPolygonNodes, buffers, sink,
                  ProgressRange(progress));
}

int64_t SmoothMinimumEdge(size_t levels) {
    // A crossing is kept more than a unit from either pixel centre (1.5 with
    // an odd number of units), which moves it by at most that: at 18 units
    // that stays within the smallest tolerance and half a grid step's
    // diagonal. Each level crossing a side takes a grid point of its own.
    return std::max<int64_t>(18, static_cast<int64_t>(levels) + 2);
}

namespace {

// The whole field, row 0 at the bottom as the tracer takes it.
std::unique_ptr<uint8_t[]> ReadField(ToneRowSource& field, const ProgressRange& progress) {
    const int32_t width = field.Width();
    const int32_t height = field.Height();
    const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::unique_ptr<uint8_t[]> values = AllocateBytes(std::max<size_t>(pixels, 1));
    ProgressCounter counter(height);
    for (int32_t r = 0; r < height; ++r) {
        std::memcpy(values.get() + static_cast<size_t>(height - 1 - r) * static_cast<size_t>(width),
                    field.NextRow(), static_cast<size_t>(width));
        if (counter.RowDone()) progress.Report(r, height);
    }
    return values;
}

// The lines of a field, with running out of memory told as the user sees it.
std::unique_ptr<SmoothOutlines> TraceField(const uint8_t* values, int32_t width, int32_t height,
                                           const SmoothLayers& layers, int64_t unitsX,
                                           int64_t unitsY) {
    try {
        return std::make_unique<SmoothOutlines>(values, width, height, width, layers.levels,
                                                SmoothOptions{layers.tolerancePx, unitsX, unitsY});
    } catch (const std::bad_alloc&) {
        throw EOutOfMemory();
    }
}

}  // namespace

void ExportSmooth(ToneRowSource& field, const SmoothLayers& layers, int32_t pixelSizeUm,
                  const LayoutSettings& layout, const std::string& fileName,
                  const ProgressStep& progress) {
    if (layout.layers.size() < layers.regions.size())
        throw std::invalid_argument("the layout names fewer layers than the export writes");
    const int32_t width = field.Width();
    const int32_t height = field.Height();
    const LayoutPlan plan = PlanLayout(layout, width, height, pixelSizeUm);
    const int64_t least = SmoothMinimumEdge(layers.levels.size());
    if (plan.edgeX < least || plan.edgeY < least)
        throw EExportError("Smooth outlines need a pixel edge of at least " +
                           std::to_string(least) + " database units (" +
                           std::to_string(plan.format == LayoutFormat::Cif ? 10 * least : least) +
                           " nm in " + FormatName(plan.format) + ")");
    const ProgressRange whole(progress);
    const std::unique_ptr<uint8_t[]> values = ReadField(field, whole.Part(0, 10, 100));
    const std::unique_ptr<SmoothOutlines> lines =
        TraceField(values.get(), width, height, layers, plan.edgeX, plan.edgeY);
    whole.Report(60, 100);

    OutputFile file(fileName);
    const std::unique_ptr<LayoutWriter> writer = OpenLayoutWriter(plan, file);
    const ProgressRange layerShares = whole.Part(60, 100, 100);
    const auto count = static_cast<int32_t>(layers.regions.size());
    for (int32_t k = 0; k < count; ++k) {
        writer->SelectLayer(k);
        const auto [lower, upper] = layers.regions[static_cast<size_t>(k)];
        lines->WriteRegion(lower, upper, layers.maxVertices, *writer, layers.shared);
        layerShares.Report(k + 1, count);
    }
    writer->Finish();
    file.Commit();
}

void WriteSmoothGeometry(ToneRowSource& field, const SmoothLayers& layers, int32_t layer,
                         int64_t unitsX, int64_t unitsY, GeometrySink& sink) {
    const ProgressStep none;
    const std::unique_ptr<uint8_t[]> values = ReadField(field, ProgressRange(none));
    const std::unique_ptr<SmoothOutlines> lines =
        TraceField(values.get(), field.Width(), field.Height(), layers, unitsX, unitsY);
    const auto [lower, upper] = layers.regions.at(static_cast<size_t>(layer));
    lines->WriteRegion(lower, upper, layers.maxVertices, sink, layers.shared);
}

}  // namespace pixoran
