// The Python module: Pixoran's loading, threshold, tracer and writers for
// scripts, with NumPy arrays in and out.
//
// Every function parses its arguments with the interpreter's lock held (export
// into the same conversion job as the converter's options), then releases it
// for the work (reading, thresholding, tracing, writing) and
// takes it back only to call a progress callable and to wrap the results.
// Results are built in one piece within the limits of our allocator (memory.h), so
// that the memory limits of the converter hold for them too, and handed to
// NumPy without a copy.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "docstrings.h"
#include "pixoran/conversion/conversion_job.h"
#include "pixoran/conversion/job_options.h"
#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/geometry/geometry_sink.h"
#include "pixoran/imaging/brightness_rows.h"
#include "pixoran/imaging/mask_modes.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_rows.h"
#include "pixoran/imaging/picture_view.h"
#include "pixoran/writers/export_run.h"

namespace py = pybind11;

namespace pixoran::python {

namespace {

// ---------------------------------------------------------------- errors

// The exception types, made once when the module is imported and owned by
// it. One Python type per kind of failure the converter reports.
struct ErrorTypes {
    PyObject* error = nullptr;
    PyObject* option = nullptr;
    PyObject* convert = nullptr;
    PyObject* invalidGraphic = nullptr;
    PyObject* open = nullptr;
    PyObject* read = nullptr;
    PyObject* outOfMemory = nullptr;
    PyObject* exportError = nullptr;
};
ErrorTypes errorTypes;

PyObject* AddErrorType(py::module_& module, const char* name, const char* doc,
                       std::initializer_list<PyObject*> bases) {
    py::tuple baseTuple(bases.size());
    size_t i = 0;
    for (PyObject* base : bases) baseTuple[i++] = py::handle(base);
    const std::string qualified = std::string("pixoran.") + name;
    PyObject* type =
        PyErr_NewExceptionWithDoc(qualified.c_str(), doc, baseTuple.ptr(), /*dict=*/nullptr);
    if (type == nullptr) throw py::error_already_set();
    module.add_object(name, py::handle(type));
    return type;
}

void RegisterErrors(py::module_& module) {
    ErrorTypes& t = errorTypes;
    t.error = AddErrorType(module, "Error", kErrorDoc, {PyExc_Exception});
    t.option = AddErrorType(module, "OptionError", kOptionErrorDoc, {t.error, PyExc_ValueError});
    t.convert = AddErrorType(module, "ConvertError", kConvertErrorDoc, {t.error, PyExc_ValueError});
    t.invalidGraphic = AddErrorType(module, "InvalidGraphicError", kInvalidGraphicErrorDoc,
                                    {t.error, PyExc_ValueError});
    t.open = AddErrorType(module, "OpenError", kOpenErrorDoc, {t.error, PyExc_OSError});
    t.read = AddErrorType(module, "ReadError", kReadErrorDoc, {t.error, PyExc_OSError});
    t.outOfMemory = AddErrorType(module, "OutOfMemoryError", kOutOfMemoryErrorDoc,
                                 {t.error, PyExc_MemoryError});
    t.exportError = AddErrorType(module, "ExportError", kExportErrorDoc, {t.error, PyExc_OSError});

    // The message is the converter's: its stderr line without the program
    // name (ErrorBoxText's full stop included), or its usage line.
    py::register_exception_translator([](std::exception_ptr failure) {
        const ErrorTypes& types = errorTypes;
        try {
            if (failure) std::rethrow_exception(failure);
        } catch (const UsageError& e) {
            PyErr_SetString(types.option, e.what());
        } catch (const EConvertError& e) {
            PyErr_SetString(types.convert, ErrorBoxText(e.what()).c_str());
        } catch (const EInvalidGraphic& e) {
            PyErr_SetString(types.invalidGraphic, ErrorBoxText(e.what()).c_str());
        } catch (const EFOpenError& e) {
            PyErr_SetString(types.open, ErrorBoxText(e.what()).c_str());
        } catch (const EReadError& e) {
            PyErr_SetString(types.read, ErrorBoxText(e.what()).c_str());
        } catch (const EOutOfMemory& e) {
            PyErr_SetString(types.outOfMemory, ErrorBoxText(e.what()).c_str());
        } catch (const std::bad_alloc&) {
            PyErr_SetString(types.outOfMemory, ErrorBoxText(EOutOfMemory().what()).c_str());
        } catch (const EExportError& e) {
            PyErr_SetString(types.exportError, ErrorBoxText(e.what()).c_str());
        } catch (const PixoranError& e) {
            PyErr_SetString(types.error, ErrorBoxText(e.what()).c_str());
        }
    });
}

// ---------------------------------------------------------------- arguments

// A file name as the system spells it: str, bytes or os.PathLike.
std::string FileName(py::handle path) {
    static const py::handle fsencode =
        py::object(py::module_::import("os").attr("fsencode")).release();
    return fsencode(path).cast<std::string>();
}

bool IsPathLike(py::handle value) {
    return py::isinstance<py::str>(value) || py::isinstance<py::bytes>(value) ||
           py::hasattr(value, "__fspath__");
}

// Python ints and what stands for one (NumPy's integers), but not bools.
bool IsInteger(py::handle value) {
    return PyIndex_Check(value.ptr()) && !PyBool_Check(value.ptr());
}

std::string IntegerText(py::handle value) {
    return py::str(py::reinterpret_steal<py::object>(PyNumber_Index(value.ptr())))
        .cast<std::string>();
}

// An option value as the converter's command line would carry it: an int as
// its decimal digits, a pair of ints joined by `separator`, a str as it is.
std::string OptionText(py::handle value, const char* keyword, char separator = 0) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    if (IsInteger(value)) return IntegerText(value);
    if (separator != 0 && (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value))) {
        const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
        if (pair.size() == 2 && IsInteger(pair[0]) && IsInteger(pair[1]))
            return IntegerText(pair[0]) + separator + IntegerText(pair[1]);
    }
    throw py::type_error(std::string(keyword) + "= takes " +
                         (separator != 0 ? "an int, a pair of ints or a str" : "an int or a str") +
                         ", not " +
                         py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>());
}

std::optional<std::string> OptionalText(py::handle value, const char* keyword, char separator = 0) {
    if (value.is_none()) return std::nullopt;
    return OptionText(value, keyword, separator);
}

// The per-call memory limit (memory_limit=): the bytes or the text of
// PIXORAN_MEMORY_LIMIT. 0 for none.
size_t MemoryLimit(py::handle value) {
    if (value.is_none()) return 0;
    return ParseMemorySize(OptionText(value, "memory_limit"));
}

// While alive, the calling thread's allocations keep within `bytes` (none
// when 0). Python callers on other threads keep their own limits.
class CallLimit {
  public:
    explicit CallLimit(size_t bytes) {
        if (bytes != 0) limit_.emplace(bytes);
    }

  private:
    std::optional<ThreadAllocationLimit> limit_;
};

// ---------------------------------------------------------------- arrays in

int32_t Extent(py::ssize_t size, const char* what) {
    if (size > std::numeric_limits<int32_t>::max())
        throw py::value_error(std::string("the ") + what + " is larger than 2147483647 pixels");
    return static_cast<int32_t>(size);
}

bool IsUint8(const py::array& array) {
    return array.dtype().kind() == 'u' && array.dtype().itemsize() == 1;
}

bool IsBool(const py::array& array) { return array.dtype().kind() == 'b'; }

// "an array of shape (4, 4, 2) and dtype uint16", for messages.
std::string Describe(const py::array& array) {
    std::string shape = "(";
    for (py::ssize_t i = 0; i < array.ndim(); ++i)
        shape += (i ? ", " : "") + std::to_string(array.shape(i));
    if (array.ndim() == 1) shape += ",";
    shape += ")";
    return "an array of shape " + shape + " and dtype " +
           py::str(array.dtype()).cast<std::string>();
}

PictureView ViewOf(const py::array& array) {
    PictureView view;
    view.data = static_cast<const uint8_t*>(array.data());
    view.height = Extent(array.shape(0), "picture's height");
    view.width = Extent(array.shape(1), "picture's width");
    view.rowStride = array.strides(0);
    view.pixelStride = array.strides(1);
    view.channels = array.ndim() == 3 ? static_cast<int32_t>(array.shape(2)) : 1;
    view.channelStride = array.ndim() == 3 ? array.strides(2) : 1;
    return view;
}

// A mask argument: (H, W), bool or uint8 taken as they are (any strides),
// any other number type compared with 0 first.
py::array MaskArray(py::handle value, const char* function) {
    static const py::handle asarray =
        py::object(py::module_::import("numpy").attr("asarray")).release();
    py::array array = asarray(value);
    if (array.ndim() != 2)
        throw py::value_error(std::string(function) + "() takes a mask of shape (H, W), not " +
                              Describe(array) + "; make one with pixoran.mask(picture)");
    if (IsBool(array) || IsUint8(array)) return array;
    const char kind = array.dtype().kind();
    if (kind != 'i' && kind != 'u' && kind != 'f')
        throw py::type_error(std::string(function) + "() takes a mask of bools or numbers, not a " +
                             Describe(array));
    return py::array(array.attr("__ne__")(0));
}

// A picture argument: (H, W) grey, (H, W, 3) RGB or (H, W, 4) RGBA. uint8 is
// read in place with any strides; other integer types (a nested list gives
// int64) are converted after checking that every value is a level 0..255.
py::array PictureArray(py::handle value, const char* function) {
    static const py::handle asarray =
        py::object(py::module_::import("numpy").attr("asarray")).release();
    py::array array = asarray(value);
    const bool shapeOk =
        array.ndim() == 2 || (array.ndim() == 3 && (array.shape(2) == 3 || array.shape(2) == 4));
    const char kind = array.dtype().kind();
    if (!shapeOk || (kind != 'u' && kind != 'i'))
        throw py::value_error(std::string(function) +
                              "() takes a picture of shape (H, W), (H, W, 3) or (H, W, 4) with "
                              "levels 0..255 (uint8), not " +
                              Describe(array));
    if (IsUint8(array)) return array;
    if (array.size() != 0 && (py::int_(array.attr("min")()).cast<int64_t>() < 0 ||
                              py::int_(array.attr("max")()).cast<int64_t>() > 255))
        throw py::value_error(std::string(function) +
                              "() takes picture levels from 0 to 255, not " +
                              py::str(array.attr("min")()).cast<std::string>() + " to " +
                              py::str(array.attr("max")()).cast<std::string>());
    return py::array(array.attr("astype")("uint8"));
}

// ---------------------------------------------------------------- arrays out

// Result buffers: malloc'd within the limits of AllocateBytes, so that a
// growing one can be enlarged by realloc, which moves the pages of a large
// block instead of copying them.
using Bytes = std::unique_ptr<uint8_t[], FreeBytes>;

Bytes ResultBytes(size_t size) {
    CheckAllocation(size);
    auto* bytes = static_cast<uint8_t*>(std::malloc(size == 0 ? 1 : size));
    if (bytes == nullptr) throw EOutOfMemory();
    return Bytes(bytes);
}

// An array over bytes of ours, which NumPy frees when it is done with them.
template <typename T>
py::array OwnedArray(Bytes bytes, std::vector<py::ssize_t> shape, const py::dtype& dtype) {
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t step = static_cast<py::ssize_t>(sizeof(T));
    for (size_t i = shape.size(); i-- > 0;) {
        strides[i] = step;
        step *= shape[i];
    }
    uint8_t* data = bytes.get();
    py::capsule owner(bytes.release(), [](void* p) { std::free(p); });
    return py::array(dtype, std::move(shape), std::move(strides), data, owner);
}

std::string TypeName(py::handle value) {
    return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

// One size of pixel_um= or pixel_nm=: a real number above 0 (an int, a
// float, a NumPy scalar; no bool, no array), finite.
double PositiveSize(py::handle value, const char* keyword) {
    const bool number = !PyBool_Check(value.ptr()) && !py::isinstance<py::array>(value) &&
                        (PyFloat_Check(value.ptr()) || PyIndex_Check(value.ptr()) ||
                         py::hasattr(value, "__float__"));
    if (!number)
        throw py::type_error(std::string(keyword) + "= takes a number or a pair (x, y), not " +
                             TypeName(value));
    const double size = py::float_(py::reinterpret_borrow<py::object>(value)).cast<double>();
    if (!(size > 0) || !std::isfinite(size))
        throw py::value_error(std::string(keyword) + "= takes sizes above 0, not " +
                              py::repr(value).cast<std::string>());
    return size;
}

// A size or a pair of sizes (x, y).
std::pair<double, double> PositiveSizes(py::handle value, const char* keyword) {
    if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
        const py::sequence pair = py::reinterpret_borrow<py::sequence>(value);
        if (pair.size() != 2)
            throw py::type_error(std::string(keyword) + "= takes a number or a pair (x, y)");
        return {PositiveSize(pair[0], keyword), PositiveSize(pair[1], keyword)};
    }
    const double size = PositiveSize(value, keyword);
    return {size, size};
}

// A size in nanometres as whole nanometres, 1..2147483647: a float that is a
// whole number of nanometres is fine, a fraction of one is not.
std::optional<int64_t> WholeNanometres(double nm) {
    const double whole = std::round(nm);
    if (std::abs(whole - nm) > 1e-6 * std::max(1.0, whole) || whole < 1 || whole > 2147483647)
        return std::nullopt;
    return static_cast<int64_t>(whole);
}

// Micrometres per pixel along x and y for the geometry functions (pixel_um=
// or pixel_nm=), or nothing for grid units.
std::optional<std::pair<double, double>> PixelUm(py::handle um, py::handle nm) {
    if (!um.is_none() && !nm.is_none())
        throw py::type_error("give pixel_um= or pixel_nm=, not both");
    if (!um.is_none()) return PositiveSizes(um, "pixel_um");
    if (nm.is_none()) return std::nullopt;
    const auto [x, y] = PositiveSizes(nm, "pixel_nm");
    const std::optional<int64_t> wholeX = WholeNanometres(x), wholeY = WholeNanometres(y);
    if (!wholeX || !wholeY)
        throw py::value_error("pixel_nm= takes whole nanometres from 1 to 2147483647 nm, not " +
                              py::repr(nm).cast<std::string>());
    return std::make_pair(*wholeX / 1000.0, *wholeY / 1000.0);
}

// A float that stands for a whole number: its digits; anything else as
// OptionText takes it.
std::string WholeText(py::handle value, const char* keyword) {
    if (!PyFloat_Check(value.ptr())) return OptionText(value, keyword);
    const double number = value.cast<double>();
    if (number != std::floor(number) || std::abs(number) > 1e15)
        throw UsageError{std::string(keyword) + "= takes whole nanometres, not " +
                         py::repr(value).cast<std::string>()};
    return std::to_string(static_cast<int64_t>(number));
}

// export()'s pixel_nm= or pixel_um= as the text of --pixel-nm: "N" or
// "X,Y". Ints and pairs of ints (or a str) are the option's own text, so
// that the converter's rules and messages hold; whole floats stand for ints;
// micrometres become nanometres.
std::optional<std::string> PixelNmText(py::handle um, py::handle nm) {
    if (!um.is_none() && !nm.is_none()) throw UsageError{"give pixel_um= or pixel_nm=, not both"};
    if (um.is_none()) {
        if (nm.is_none() || py::isinstance<py::str>(nm)) return OptionalText(nm, "pixel_nm", ',');
        if (py::isinstance<py::tuple>(nm) || py::isinstance<py::list>(nm)) {
            const py::sequence pair = py::reinterpret_borrow<py::sequence>(nm);
            if (pair.size() == 2)
                return WholeText(pair[0], "pixel_nm") + "," + WholeText(pair[1], "pixel_nm");
        }
        return WholeText(nm, "pixel_nm");
    }
    std::pair<double, double> sizes;
    try {
        sizes = PositiveSizes(um, "pixel_um");
    } catch (const py::value_error& e) {
        throw UsageError{e.what()};
    }
    const std::optional<int64_t> x = WholeNanometres(sizes.first * 1000);
    const std::optional<int64_t> y = WholeNanometres(sizes.second * 1000);
    if (!x || !y)
        throw UsageError{
            "pixel_um= takes sizes of whole nanometres from 0.001 to "
            "2147483.647 micrometres, not " +
            py::repr(um).cast<std::string>()};
    return *x == *y ? std::to_string(*x) : std::to_string(*x) + "," + std::to_string(*y);
}

// Coordinates (x, y, x, y, ...) of ints as an array of int32 in grid units or
// float64 in micrometres.
template <typename Shape>
py::array Coordinates(Bytes grid, size_t count, Shape shape,
                      const std::optional<std::pair<double, double>>& um) {
    if (!um) return OwnedArray<int32_t>(std::move(grid), shape, py::dtype::of<int32_t>());
    Bytes scaled;
    {
        py::gil_scoped_release release;
        scaled = ResultBytes(count * sizeof(double));
        const int32_t* from = reinterpret_cast<const int32_t*>(grid.get());
        double* to = reinterpret_cast<double*>(scaled.get());
        for (size_t i = 0; i + 1 < count; i += 2) {
            to[i] = from[i] * um->first;
            to[i + 1] = from[i + 1] * um->second;
        }
    }
    return OwnedArray<double>(std::move(scaled), shape, py::dtype::of<double>());
}

// ---------------------------------------------------------------- sinks

// Collects ints in a buffer that grows by doubling, so that the result goes
// to NumPy as it is.
class IntBuffer {
  public:
    void Reserve(size_t more) {
        if (size_ + more <= capacity_) return;
        size_t capacity = capacity_ == 0 ? 4096 : capacity_ * 2;
        while (capacity < size_ + more) capacity *= 2;
        CheckAllocation(capacity * sizeof(int32_t));
        void* bytes = std::realloc(bytes_.get(), capacity * sizeof(int32_t));
        if (bytes == nullptr) throw EOutOfMemory();
        (void)bytes_.release();
        bytes_.reset(static_cast<uint8_t*>(bytes));
        capacity_ = capacity;
    }
    void Push(int32_t value) { Data()[size_++] = value; }
    int32_t* Data() { return reinterpret_cast<int32_t*>(bytes_.get()); }
    size_t Size() const { return size_; }
    // The bytes, at least one int long so that an empty result has storage.
    Bytes Release() {
        Reserve(1);
        return std::move(bytes_);
    }

  private:
    Bytes bytes_;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Boxes as rows x0, y0, x1, y1 with x0 < x1 and y0 < y1.
class BoxCollector final : public GeometrySink {
  public:
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
        boxes.Reserve(4);
        boxes.Push(std::min(x0, x1));
        boxes.Push(std::min(y0, y1));
        boxes.Push(std::max(x0, x1));
        boxes.Push(std::max(y0, y1));
    }
    void WriteRowRuns(int32_t y, const RowRun* runs, int32_t count) override {
        boxes.Reserve(4 * static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            boxes.Push(runs[i].start);
            boxes.Push(y);
            boxes.Push(runs[i].end);
            boxes.Push(y + 1);
        }
    }
    void WritePolygon(const GridPoint* points, int32_t count) override {
        throw std::logic_error("a polygon in box mode");
        (void)points;
        (void)count;
    }
    IntBuffer boxes;
};

// Polygons as their points, one after the other, and where each one ends.
class PolygonCollector final : public GeometrySink {
  public:
    void WriteBox(int32_t x0, int32_t y0, int32_t x1, int32_t y1) override {
        const GridPoint corners[4] = {{std::min(x0, x1), std::min(y0, y1)},
                                      {std::max(x0, x1), std::min(y0, y1)},
                                      {std::max(x0, x1), std::max(y0, y1)},
                                      {std::min(x0, x1), std::max(y0, y1)}};
        WritePolygon(corners, 4);
    }
    void WritePolygon(const GridPoint* points, int32_t count) override {
        points_.Reserve(2 * static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            points_.Push(points[i].x);
            points_.Push(points[i].y);
        }
        ends.push_back(points_.Size() / 2);
    }
    IntBuffer points_;
    std::vector<size_t> ends;
};

// ---------------------------------------------------------------- progress

// The export's progress positions go to `callable` (may be None) with the
// lock held; Ctrl+C and an exception of the callable stop the export there,
// which leaves no file. The std::function must be made and destroyed with
// the lock held; it holds the callable borrowed, kept alive by the caller.
JobProgress PythonProgress(py::handle callable) {
    return [callable](int32_t position) {
        py::gil_scoped_acquire gil;
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        if (!callable.is_none()) callable(position);
        return true;
    };
}

// ---------------------------------------------------------------- functions

void Warn(const std::string& notice) {
    if (PyErr_WarnEx(PyExc_UserWarning, notice.c_str(), 2) != 0) throw py::error_already_set();
}

// background= as --background: None for the default (black, with a warning
// when the picture has transparent pixels).
std::optional<uint32_t> Background(py::handle value) {
    if (value.is_none()) return std::nullopt;
    if (!py::isinstance<py::str>(value))
        throw py::type_error("background= takes a str such as \"white\" or \"#RRGGBB\", not " +
                             TypeName(value));
    return ParseBackground(value.cast<std::string>());
}

// The warning of an RGBA array with transparent pixels and no background.
void WarnOfTransparency(const py::array& array, const std::optional<uint32_t>& background) {
    if (background || array.ndim() != 3 || array.shape(2) != 4) return;
    const py::object alpha = array[py::make_tuple(py::ellipsis(), 3)];
    if (!py::bool_(alpha.attr("__lt__")(255).attr("any")())) return;
    Warn(
        "the picture's transparent pixels are blended over black; background=\"white\" or "
        "\"#RRGGBB\" blends them over another colour");
}

py::array Load(py::handle path, py::handle background, py::handle memoryLimit) {
    const std::string name = FileName(path);
    const std::optional<uint32_t> over = Background(background);
    const size_t limit = MemoryLimit(memoryLimit);
    Bytes bytes;
    int32_t width = 0, height = 0;
    std::string damage;
    std::string transparency;
    {
        py::gil_scoped_release release;
        CallLimit callLimit(limit);
        LoadOptions options;
        options.onDamage = [&](const std::string& what) {
            damage = PathForMessage(name) + ": " + what;
        };
        options.background = over;
        options.onTransparency = [&](const std::string& how) { transparency = how; };
        const std::unique_ptr<PictureRows> rows = OpenPictureRows(name, options);
        width = rows->Width();
        height = rows->Height();
        const size_t size = static_cast<size_t>(width) * 3 * static_cast<size_t>(height);
        bytes = ResultBytes(size);
        AdviseLargePages(bytes.get(), size);
        ReadWholePictureRgb(*rows, bytes.get());
    }
    // The picture loads as it reads, with a word on what was made up.
    if (!damage.empty()) Warn(damage);
    if (!transparency.empty())
        Warn(PathForMessage(name) + ": transparent pixels are " + transparency +
             "; background=\"white\" or \"#RRGGBB\" blends them over another colour");
    return OwnedArray<uint8_t>(std::move(bytes), {height, width, 3}, py::dtype::of<uint8_t>());
}

// The mask-mode keywords of mask() and export(), named after the converter's
// options: dither= (--dither), levels= (--levels), colour_layers=
// (--colour-layers: its text, or a mapping of "#RRGGBB" to layer names),
// cumulative= and layer_per_level=.
struct ModeArguments {
    py::handle dither, levels, levelsAt, colourLayers;
    bool cumulative = false, layerPerLevel = false;
};

// A comma-separated option text from a str or a sequence of ints or floats
// (levels_at=(64, 128) is --levels-at 64,128).
std::string ListText(py::handle value, const char* keyword) {
    if (py::isinstance<py::str>(value)) return value.cast<std::string>();
    if (py::isinstance<py::tuple>(value) || py::isinstance<py::list>(value)) {
        std::string text;
        for (const py::handle item : py::reinterpret_borrow<py::sequence>(value)) {
            if (!IsInteger(item) && !PyFloat_Check(item.ptr())) {
                text.clear();
                break;
            }
            if (!text.empty()) text += ',';
            text += IsInteger(item) ? IntegerText(item) : py::str(item).cast<std::string>();
        }
        if (!text.empty()) return text;
    }
    throw py::type_error(std::string(keyword) + "= takes a sequence of numbers or a str, not " +
                         TypeName(value));
}

std::string ColourListText(py::handle value) {
    if (!py::isinstance<py::dict>(value)) return OptionText(value, "colour_layers");
    std::string text;
    for (const auto& [colour, layer] : py::reinterpret_borrow<py::dict>(value)) {
        if (!text.empty()) text += ',';
        text += OptionText(colour, "colour_layers") + '=' +
                (layer.is_none() ? std::string("none") : OptionText(layer, "colour_layers", '/'));
    }
    return text;
}

// Fills the mode of `options` as the converter's options would, in their
// order; a threshold given (not None) counts as --threshold, so that one a
// mode ignores is refused as the converter refuses it.
// threshold= as --threshold: None leaves the default, 127.
void ApplyThreshold(JobOptions& options, py::handle threshold) {
    if (threshold.is_none()) return;
    options.threshold = ParseThreshold(OptionText(threshold, "threshold"));
    options.thresholdGiven = true;
}

void ApplyModeArguments(JobOptions& options, const ModeArguments& m) {
    if (!m.dither.is_none()) ChooseDither(options, OptionText(m.dither, "dither"));
    if (!m.levels.is_none()) ChooseLevels(options, OptionText(m.levels, "levels"));
    if (!m.levelsAt.is_none()) ChooseLevelsAt(options, ListText(m.levelsAt, "levels_at"));
    if (!m.colourLayers.is_none()) ChooseColourLayers(options, ColourListText(m.colourLayers));
    options.cumulative = m.cumulative;
    options.layerPerLevel = m.layerPerLevel;
    CheckModeOptions(options);
}

// mask(): (H, W) for a single mask, (L, H, W) for grey levels and colour
// layers, layer k of the file at index k - 1.
py::array Mask(py::handle picture, py::handle threshold, bool invert, const ModeArguments& modes,
               py::handle background, py::handle memoryLimit) {
    const py::array array = PictureArray(picture, "mask");
    const std::optional<uint32_t> over = Background(background);
    JobOptions options;
    ApplyThreshold(options, threshold);
    options.invert = invert;
    ApplyModeArguments(options, modes);
    const size_t limit = MemoryLimit(memoryLimit);
    const MaskMode mode = MaskModeOf(options);
    const size_t layers = IsSingleMask(mode) ? 1 : static_cast<size_t>(ModeLayerCount(mode));
    PictureView view = ViewOf(array);
    view.background = over.value_or(0);
    WarnOfTransparency(array, over);
    const size_t plane = static_cast<size_t>(view.width) * static_cast<size_t>(view.height);
    Bytes cells;
    {
        py::gil_scoped_release release;
        CallLimit callLimit(limit);
        if (layers > 0 && plane > std::numeric_limits<size_t>::max() / layers) throw EOutOfMemory();
        cells = ResultBytes(plane * layers);
        ViewMasks(view, mode, cells.get());
    }
    std::vector<py::ssize_t> shape = {view.height, view.width};
    if (!IsSingleMask(mode)) shape.insert(shape.begin(), static_cast<py::ssize_t>(layers));
    return OwnedArray<bool>(std::move(cells), std::move(shape), py::dtype::of<bool>());
}

// boxes() and rectangles(): rectangles as rows x0, y0, x1, y1.
py::array Boxes(py::handle mask, py::handle pixelUm, py::handle pixelNm, ExportGeometry geometry,
                const char* function) {
    const py::array array = MaskArray(mask, function);
    const auto um = PixelUm(pixelUm, pixelNm);
    const PictureView view = ViewOf(array);
    BoxCollector sink;
    {
        py::gil_scoped_release release;
        MaskViewRows cells(view);
        WriteCellGeometry(cells, ConversionSettings{}, geometry, sink, nullptr);
    }
    const size_t count = sink.boxes.Size();
    const py::ssize_t rows = static_cast<py::ssize_t>(count / 4);
    return Coordinates(sink.boxes.Release(), count, std::vector<py::ssize_t>{rows, 4}, um);
}

// polygons() and outlines(): point lists, with the node budget or vertex
// limit as the converter reads --max-nodes.
py::list Polygons(ExportGeometry geometry, const char* function, py::handle mask,
                  py::handle maxNodes, py::handle pixelUm, py::handle pixelNm,
                  py::handle memoryLimit) {
    const py::array array = MaskArray(mask, function);
    // Outlines without a limit take the converter's default for them.
    const std::string maxNodesText = maxNodes.is_none() && geometry == ExportGeometry::Outlines
                                         ? std::to_string(kOutlineDefaultVertices)
                                         : OptionText(maxNodes, "max_nodes");
    const auto um = PixelUm(pixelUm, pixelNm);
    const size_t limit = MemoryLimit(memoryLimit);
    const PictureView view = ViewOf(array);
    PolygonCollector sink;
    {
        py::gil_scoped_release release;
        CallLimit callLimit(limit);
        ConversionSettings settings;
        settings.MaxPolygonNodes = NodeBudgetOfText(maxNodesText);
        MaskViewRows cells(view);
        WriteCellGeometry(cells, settings, geometry, sink, nullptr);
    }
    // One buffer holds every point; each polygon's array is a view of its
    // part, so that the list costs one small object per polygon.
    const size_t count = sink.points_.Size();
    const py::array all =
        Coordinates(sink.points_.Release(), count,
                    std::vector<py::ssize_t>{static_cast<py::ssize_t>(count / 2), 2}, um);
    // The views are made by NumPy's own constructor: pybind11's array
    // constructor costs as much again per polygon in bookkeeping.
    const py::ssize_t item = all.itemsize();
    auto* base = static_cast<uint8_t*>(const_cast<void*>(all.data()));
    const auto& api = py::detail::npy_api::get();
    const py::dtype dtype = all.dtype();
    py::list result(sink.ends.size());
    size_t start = 0;
    for (size_t i = 0; i < sink.ends.size(); ++i) {
        const size_t end = sink.ends[i];
        Py_intptr_t shape[2] = {static_cast<Py_intptr_t>(end - start), 2};
        Py_intptr_t strides[2] = {2 * item, item};
        PyObject* part =
            api.PyArray_NewFromDescr_(api.PyArray_Type_, dtype.inc_ref().ptr(), 2, shape, strides,
                                      base + start * 2 * static_cast<size_t>(item),
                                      py::detail::npy_api::NPY_ARRAY_WRITEABLE_, nullptr);
        if (part == nullptr) throw py::error_already_set();
        // The view keeps the buffer alive; a failure here frees the view.
        if (api.PyArray_SetBaseObject_(part, all.inc_ref().ptr()) != 0) {
            Py_DECREF(part);
            throw py::error_already_set();
        }
        PyList_SET_ITEM(result.ptr(), static_cast<py::ssize_t>(i), part);
        start = end;
    }
    return result;
}

// Collects smooth outlines' points on the fine grid.
class FinePolygonCollector final : public GeometrySink {
  public:
    void WriteBox(int32_t, int32_t, int32_t, int32_t) override {}
    void WritePolygon(const GridPoint*, int32_t) override {}
    void WriteFinePolygon(const FinePoint* points, int32_t count) override {
        for (int32_t i = 0; i < count; ++i) {
            points_.push_back(points[i].x);
            points_.push_back(points[i].y);
        }
        ends.push_back(points_.size() / 2);
    }
    std::vector<int64_t> points_;
    std::vector<size_t> ends;
};

// contours(): smooth outlines in pixel units, or scaled by pixel_um.
py::list Contours(py::handle picture, py::handle threshold, bool invert, py::handle tolerance,
                  py::handle maxNodes, py::handle pixelUm, py::handle pixelNm,
                  py::handle memoryLimit) {
    // Points come on a grid of 1 / 1024 pixel, which floats hold exactly.
    constexpr int64_t kUnits = 1024;
    static const py::handle asarray =
        py::object(py::module_::import("numpy").attr("asarray")).release();
    py::array array = asarray(picture);
    const bool mask = IsBool(array) && array.ndim() == 2;
    if (!mask) array = PictureArray(array, "contours");
    const int32_t t = ParseThreshold(OptionText(threshold, "threshold"));
    if (!PyFloat_Check(tolerance.ptr()) && !IsInteger(tolerance))
        throw py::type_error("tolerance= takes a float");
    const double tol = tolerance.cast<double>();
    if (!(tol >= 0.05 && tol <= 10))
        throw UsageError{"--smooth takes a tolerance in pixels from 0.05 to 10"};
    const std::string maxNodesText = maxNodes.is_none() ? std::to_string(kOutlineDefaultVertices)
                                                        : OptionText(maxNodes, "max_nodes");
    const auto um = PixelUm(pixelUm, pixelNm);
    const size_t limit = MemoryLimit(memoryLimit);
    const PictureView view = ViewOf(array);
    FinePolygonCollector sink;
    {
        py::gil_scoped_release release;
        CallLimit callLimit(limit);
        SmoothLayers layers;
        layers.tolerancePx = tol;
        layers.maxVertices = NodeBudgetOfText(maxNodesText);
        layers.regions = {{-1, 0}};
        if (mask) {
            layers.levels = {invert ? 255 - 127 : 128};
            MaskViewRows cells(view);
            // A mask's features are black, through the same field as a
            // picture's.
            MaskBrightnessRows field(cells, invert);
            WriteSmoothGeometry(field, layers, 0, kUnits, kUnits, sink);
        } else {
            layers.levels = {invert ? 255 - t : t + 1};
            PictureBrightnessRows field(std::make_unique<PictureViewRows>(view), invert);
            WriteSmoothGeometry(field, layers, 0, kUnits, kUnits, sink);
        }
    }
    const double sx = (um ? um->first : 1.0) / static_cast<double>(kUnits);
    const double sy = (um ? um->second : 1.0) / static_cast<double>(kUnits);
    py::list result(sink.ends.size());
    size_t start = 0;
    for (size_t i = 0; i < sink.ends.size(); ++i) {
        const size_t end = sink.ends[i];
        py::array_t<double> points({static_cast<py::ssize_t>(end - start), py::ssize_t{2}});
        auto out = points.mutable_unchecked<2>();
        for (size_t k = start; k < end; ++k) {
            out(static_cast<py::ssize_t>(k - start), 0) =
                static_cast<double>(sink.points_[2 * k]) * sx;
            out(static_cast<py::ssize_t>(k - start), 1) =
                static_cast<double>(sink.points_[2 * k + 1]) * sy;
        }
        PyList_SET_ITEM(result.ptr(), static_cast<py::ssize_t>(i), points.release().ptr());
        start = end;
    }
    return result;
}

struct ExportArguments {
    py::handle threshold, background, pixelSize, pixelUm, pixelNm, maxNodes, format, layer, cell,
        anchor, offsetNm, preview, progress, memoryLimit, smooth, doses, curve, doseTable, halftone,
        dot, grid, minWidthNm, minSpaceNm;
    bool invert = false, polygons = false, outlines = false, rectangles = false, quiet = false,
         doseDatatypes = false, hierarchy = false;
    ModeArguments modes;
};

void Export(py::handle source, py::handle path, const ExportArguments& a) {
    // The converter's order: its options first, all checked before anything
    // is read; then the picture's header, then the settings, then the file.
    JobOptions options;
    const bool fromFile = IsPathLike(source);
    py::array array;
    if (fromFile) {
        options.input = FileName(source);
    } else {
        static const py::handle asarray =
            py::object(py::module_::import("numpy").attr("asarray")).release();
        array = asarray(source);
        array = IsBool(array) && array.ndim() == 2 ? array : PictureArray(array, "export");
    }
    options.output = FileName(path);
    ApplyThreshold(options, a.threshold);
    options.invert = a.invert;
    if (!a.halftone.is_none()) ChooseHalftone(options, OptionText(a.halftone, "halftone"));
    if (!a.dot.is_none()) ChooseDot(options, OptionText(a.dot, "dot"));
    if (!a.grid.is_none()) ChooseGrid(options, OptionText(a.grid, "grid"));
    if (!a.minWidthNm.is_none()) ChooseMinWidth(options, OptionText(a.minWidthNm, "min_width_nm"));
    if (!a.minSpaceNm.is_none()) ChooseMinSpace(options, OptionText(a.minSpaceNm, "min_space_nm"));
    options.halftone.byReference = a.hierarchy;
    options.doseDatatypes = a.doseDatatypes;
    if (!a.doses.is_none()) options.dosesText = ListText(a.doses, "doses");
    if (!a.curve.is_none()) ChooseCurve(options, FileName(a.curve));
    if (!a.doseTable.is_none()) options.doseTable = FileName(a.doseTable);
    ApplyModeArguments(options, a.modes);
    if (a.polygons) ChooseGeometry(options, "--polygons");
    if (a.outlines) ChooseGeometry(options, "--outlines");
    if (a.rectangles) ChooseGeometry(options, "--rectangles");
    if (!a.smooth.is_none()) {
        if (!PyFloat_Check(a.smooth.ptr()) && !IsInteger(a.smooth))
            throw py::type_error("smooth= takes a float");
        ChooseSmooth(options, py::str(a.smooth).cast<std::string>());
    }
    if (!a.pixelSize.is_none()) {
        options.pixelSizeText = OptionText(a.pixelSize, "pixel_size");
        options.pixelSizeGiven = true;
    }
    options.maxNodesText = OptionalText(a.maxNodes, "max_nodes");
    options.pixelNmText = PixelNmText(a.pixelUm, a.pixelNm);
    options.formatText = OptionalText(a.format, "format");
    options.layerText = OptionalText(a.layer, "layer", '/');
    options.cellText = OptionalText(a.cell, "cell");
    options.anchorText = OptionalText(a.anchor, "anchor");
    options.offsetText = OptionalText(a.offsetNm, "offset_nm", ',');
    if (!a.preview.is_none()) options.preview = FileName(a.preview);
    options.background = Background(a.background);
    const size_t limit = MemoryLimit(a.memoryLimit);
    ResolveLayout(options);

    ConversionJob job = JobOf(options);
    if (!fromFile) {
        job.source = IsBool(array) ? JobSource::Mask : JobSource::Picture;
        job.pixels = ViewOf(array);
    }
    job.memoryLimit = limit;
    CheckJob(job);
    if (!fromFile) WarnOfTransparency(array, job.background);
    const JobProgress progress = PythonProgress(a.progress);
    const JobNotice notice = [quiet = a.quiet](const std::string& text) {
        if (quiet) return;
        py::gil_scoped_acquire gil;
        Warn(text);
    };
    py::gil_scoped_release release;
    RunJob(job, progress, notice);
}

}  // namespace

}  // namespace pixoran::python

PYBIND11_MODULE(_pixoran, module) {
    using namespace pixoran::python;
    namespace pp = pixoran::python;
    py::options options;
    options.disable_function_signatures();
    module.doc() = kModuleDoc;
    RegisterErrors(module);
    const py::object none = py::none();

    module.def("load", &pp::Load, py::arg("path"), py::kw_only(), py::arg("background") = none,
               py::arg("memory_limit") = none, kLoadDoc);
    module.def(
        "mask",
        [](py::handle picture, py::handle threshold, bool invert, py::handle dither,
           py::handle levels, py::handle levelsAt, bool cumulative, py::handle colourLayers,
           py::handle background, py::handle memoryLimit) {
            pp::ModeArguments modes;
            modes.dither = dither;
            modes.levels = levels;
            modes.levelsAt = levelsAt;
            modes.cumulative = cumulative;
            modes.colourLayers = colourLayers;
            return pp::Mask(picture, threshold, invert, modes, background, memoryLimit);
        },
        py::arg("picture"), py::arg("threshold") = none, py::arg("invert") = false, py::kw_only(),
        py::arg("dither") = none, py::arg("levels") = none, py::arg("levels_at") = none,
        py::arg("cumulative") = false, py::arg("colour_layers") = none,
        py::arg("background") = none, py::arg("memory_limit") = none, kMaskDoc);
    module.def(
        "boxes",
        [](py::handle mask, py::handle pixelUm, py::handle pixelNm) {
            return pp::Boxes(mask, pixelUm, pixelNm, pixoran::ExportGeometry::Boxes, "boxes");
        },
        py::arg("mask"), py::kw_only(), py::arg("pixel_um") = none, py::arg("pixel_nm") = none,
        kBoxesDoc);
    module.def(
        "rectangles",
        [](py::handle mask, py::handle pixelUm, py::handle pixelNm) {
            return pp::Boxes(mask, pixelUm, pixelNm, pixoran::ExportGeometry::Rectangles,
                             "rectangles");
        },
        py::arg("mask"), py::kw_only(), py::arg("pixel_um") = none, py::arg("pixel_nm") = none,
        kRectanglesDoc);
    module.def(
        "polygons",
        [](py::handle mask, py::handle maxNodes, py::handle pixelUm, py::handle pixelNm,
           py::handle memoryLimit) {
            return pp::Polygons(pixoran::ExportGeometry::Polygons, "polygons", mask, maxNodes,
                                pixelUm, pixelNm, memoryLimit);
        },
        py::arg("mask"), py::arg("max_nodes") = 200, py::kw_only(), py::arg("pixel_um") = none,
        py::arg("pixel_nm") = none, py::arg("memory_limit") = none, kPolygonsDoc);
    module.def(
        "outlines",
        [](py::handle mask, py::handle maxNodes, py::handle pixelUm, py::handle pixelNm,
           py::handle memoryLimit) {
            return pp::Polygons(pixoran::ExportGeometry::Outlines, "outlines", mask, maxNodes,
                                pixelUm, pixelNm, memoryLimit);
        },
        py::arg("mask"), py::arg("max_nodes") = none, py::kw_only(), py::arg("pixel_um") = none,
        py::arg("pixel_nm") = none, py::arg("memory_limit") = none, kOutlinesDoc);
    module.def("contours", &pp::Contours, py::arg("picture"), py::arg("threshold") = 127,
               py::arg("invert") = false, py::arg("tolerance") = 0.5, py::arg("max_nodes") = none,
               py::kw_only(), py::arg("pixel_um") = none, py::arg("pixel_nm") = none,
               py::arg("memory_limit") = none, kContoursDoc);
    module.def(
        "export",
        [](py::handle source, py::handle path, py::handle threshold, bool invert,
           py::handle background, py::handle pixelSize, py::handle pixelUm, py::handle pixelNm,
           py::handle maxNodes, bool polygons, bool outlines, bool rectangles, py::handle smooth,
           py::handle halftone, py::handle dot, py::handle grid, py::handle minWidthNm,
           py::handle minSpaceNm, bool hierarchy, py::handle format, py::handle layer,
           py::handle cell, py::handle anchor, py::handle offsetNm, py::handle preview,
           py::handle dither, py::handle levels, py::handle levelsAt, bool cumulative,
           bool layerPerLevel, bool doseDatatypes, py::handle doses, py::handle curve,
           py::handle doseTable, py::handle colourLayers, bool quiet, py::handle progress,
           py::handle memoryLimit) {
            ExportArguments a;
            a.threshold = threshold;
            a.invert = invert;
            a.background = background;
            a.pixelSize = pixelSize;
            a.pixelUm = pixelUm;
            a.pixelNm = pixelNm;
            a.maxNodes = maxNodes;
            a.polygons = polygons;
            a.outlines = outlines;
            a.rectangles = rectangles;
            a.smooth = smooth;
            a.halftone = halftone;
            a.dot = dot;
            a.grid = grid;
            a.minWidthNm = minWidthNm;
            a.minSpaceNm = minSpaceNm;
            a.hierarchy = hierarchy;
            a.format = format;
            a.layer = layer;
            a.cell = cell;
            a.anchor = anchor;
            a.offsetNm = offsetNm;
            a.preview = preview;
            a.modes.dither = dither;
            a.modes.levels = levels;
            a.modes.levelsAt = levelsAt;
            a.modes.cumulative = cumulative;
            a.modes.layerPerLevel = layerPerLevel;
            a.doseDatatypes = doseDatatypes;
            a.doses = doses;
            a.curve = curve;
            a.doseTable = doseTable;
            a.modes.colourLayers = colourLayers;
            a.quiet = quiet;
            a.progress = progress;
            a.memoryLimit = memoryLimit;
            pp::Export(source, path, a);
        },
        py::arg("source"), py::arg("path"), py::kw_only(), py::arg("threshold") = none,
        py::arg("invert") = false, py::arg("background") = none, py::arg("pixel_size") = none,
        py::arg("pixel_um") = none, py::arg("pixel_nm") = none, py::arg("max_nodes") = none,
        py::arg("polygons") = false, py::arg("outlines") = false, py::arg("rectangles") = false,
        py::arg("smooth") = none, py::arg("halftone") = none, py::arg("dot") = none,
        py::arg("grid") = none, py::arg("min_width_nm") = none, py::arg("min_space_nm") = none,
        py::arg("hierarchy") = false, py::arg("format") = none, py::arg("layer") = none,
        py::arg("cell") = none, py::arg("anchor") = none, py::arg("offset_nm") = none,
        py::arg("preview") = none, py::arg("dither") = none, py::arg("levels") = none,
        py::arg("levels_at") = none, py::arg("cumulative") = false,
        py::arg("layer_per_level") = false, py::arg("dose_datatypes") = false,
        py::arg("doses") = none, py::arg("curve") = none, py::arg("dose_table") = none,
        py::arg("colour_layers") = none, py::arg("quiet") = false, py::arg("progress") = none,
        py::arg("memory_limit") = none, kExportDoc);
}
