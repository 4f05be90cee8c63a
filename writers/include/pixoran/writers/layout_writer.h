// The layout writers behind one interface: each takes the geometry of the
// tracers and the export run (a GeometrySink) and writes one file format.
//
// Order of calls: the writer is made by OpenLayoutWriter, which writes the
// file's header; then for each layer of the plan's table that has geometry,
// SelectLayer(k) and that layer's boxes, row runs and polygons; then Finish(),
// which writes the end of the file and hands every byte to the sink.
//
// Geometry arrives in grid coordinates; a writer turns grid point (x, y) into
// (originX + x × edgeX, originY + y × edgeY) database units of its plan.
// Polygons are rectilinear and closed, the last point joining the first.
#pragma once

#include <cstdint>
#include <memory>

#include "pixoran/core/output_file.h"
#include "pixoran/geometry/geometry_sink.h"
#include "pixoran/writers/layout_settings.h"

namespace pixoran {

class LayoutWriter : public GeometrySink {
  public:
    // Geometry from here on goes to layer `index` of the plan's table.
    virtual void SelectLayer(int32_t index) = 0;
    // Writes the end of the file and hands the rest of the bytes to the sink.
    virtual void Finish() = 0;
};

// The writer of plan.format over `sink` (which must outlive it), with the
// header already written. Throws EExportError for a polygon the format cannot
// hold (GDSII: more than 8190 points).
std::unique_ptr<LayoutWriter> OpenLayoutWriter(const LayoutPlan& plan, OutputSink& sink);

}  // namespace pixoran
