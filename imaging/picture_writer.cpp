#include "picture_writer.h"

#include <cstring>
#include <vector>

#include "core/errors.h"
#include "core/output_file.h"
#include "imaging/picture_loader.h"

namespace pixoran {

namespace {

void PutLe(std::vector<char>& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}

}  // namespace

void WriteBitmapFile(const PreviewRaster& raster, const std::string& path) {
    const uint32_t stride = static_cast<uint32_t>(PreviewRaster::StrideFor(raster.Width()));
    const uint64_t imageSize = uint64_t{stride} * static_cast<uint64_t>(raster.Height());
    if (imageSize + 54 > UINT32_MAX)
        throw EExportError("The preview is too large for a bitmap file");
    std::vector<char> header;
    header.reserve(54);
    header.push_back('B');
    header.push_back('M');
    PutLe(header, static_cast<uint32_t>(54 + imageSize), 4);
    PutLe(header, 0, 4);
    PutLe(header, 54, 4);
    PutLe(header, 40, 4);   // BITMAPINFOHEADER
    PutLe(header, static_cast<uint32_t>(raster.Width()), 4);
    PutLe(header, static_cast<uint32_t>(raster.Height()), 4);   // positive: bottom-up rows
    PutLe(header, 1, 2);
    PutLe(header, 24, 2);
    PutLe(header, 0, 4);
    PutLe(header, static_cast<uint32_t>(imageSize), 4);
    PutLe(header, 2835, 4);   // 72 dots per inch
    PutLe(header, 2835, 4);
    PutLe(header, 0, 4);
    PutLe(header, 0, 4);

    OutputFile file(path);
    file.Write(header.data(), header.size());
    // Our rows already have the bitmap's layout and padding; only their order
    // differs. The padding bytes are zeroed so the file is reproducible.
    std::vector<char> row(stride, 0);
    for (int32_t y = raster.Height() - 1; y >= 0; --y) {
        std::memcpy(row.data(), raster.Row(y), 3 * static_cast<size_t>(raster.Width()));
        file.Write(row.data(), row.size());
    }
    file.Commit();
}

void WritePicture(const PreviewRaster& raster, const std::string& path) {
    WriteBitmapFile(raster, path);
}

}  // namespace pixoran
