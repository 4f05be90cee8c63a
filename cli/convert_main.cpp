// pixoran-convert: the batch converter. It loads, previews and exports with the
// same code as the window, so its CIF file is byte-identical to what the window
// saves for the same picture and settings.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "pixoran/core/conversion_settings.h"
#include "pixoran/core/errors.h"
#include "pixoran/core/memory.h"
#include "pixoran/imaging/picture_loader.h"
#include "pixoran/imaging/picture_writer.h"
#include "pixoran/imaging/threshold.h"
#include "pixoran/writers/export_run.h"

namespace {

constexpr const char* kProgram = "pixoran-convert";

constexpr const char* kHelp =
    "Usage: pixoran-convert [OPTIONS] INPUT OUTPUT.cif\n"
    "Convert a picture (GIF, PNG, JPEG, BMP, TIFF, ICO) into CIF mask geometry.\n"
    "\n"
    "Every pixel whose brightness ((red + green + blue) / 3) is at most the\n"
    "threshold becomes black, and every black pixel is covered by geometry on\n"
    "layer L1 (1 CIF unit = 0.01 micron).\n"
    "\n"
    "Options:\n"
    "  --threshold N      brightness threshold, 0..255 (default 127)\n"
    "  --invert           black where the brightness is above the threshold\n"
    "  --pixel-size TEXT  edge of one pixel in micrometres (default \"10\");\n"
    "                     an integer text, clamped to 1..10000\n"
    "  --max-nodes TEXT   largest number of nodes of one polygon (default \"200\");\n"
    "                     an integer text, clamped to 200..30000\n"
    "  --polygons         write traced polygons instead of one box per row run\n"
    "  --preview FILE     also write the black-and-white preview (BMP, or PNG\n"
    "                     when FILE ends in .png)\n"
    "  --quiet            print nothing but errors\n"
    "  --help             show this help and exit\n"
    "  --version          show the version and exit\n"
    "\n"
    "Integer texts take decimal digits or hexadecimal with $, x or 0x, after\n"
    "optional leading spaces and one sign.\n"
    "\n"
    "Environment:\n"
    "  PIXORAN_MEMORY_LIMIT  the largest buffer to take, in bytes, or with a suffix\n"
    "                     K, M or G (powers of 1024); a larger picture, preview or\n"
    "                     mask fails with \"Out of memory\" before the output file is\n"
    "                     touched. Without it the limit is the memory the system\n"
    "                     reports as available.\n"
    "\n"
    "Exit status: 0 on success, 1 when the conversion fails, 2 on a usage error.\n";

struct Options {
    std::string input;
    std::string output;
    std::string preview;
    std::string pixelSizeText = "10";
    std::string maxNodesText = "200";
    int32_t threshold = 127;
    bool invert = false;
    bool polygons = false;
    bool quiet = false;
};

struct UsageError {
    std::string message;
};

// The converter's stand-in for the window's controls.
class CommandLineControls final : public pixoran::SettingsControls {
  public:
    explicit CommandLineControls(Options& options) : options_(options) {}
    std::string PixelSizeText() const override { return options_.pixelSizeText; }
    void SetPixelSizeText(const std::string& text) override { options_.pixelSizeText = text; }
    std::string MaxNodesText() const override { return options_.maxNodesText; }
    void SetMaxNodesText(const std::string& text) override { options_.maxNodesText = text; }
    int32_t ThresholdPosition() const override { return options_.threshold; }
    bool InvertChecked() const override { return options_.invert; }
    bool UsePolygonsChecked() const override { return options_.polygons; }

  private:
    Options& options_;
};

int32_t ParseThreshold(std::string_view text) {
    if (text.empty() || text.size() > 3)
        throw UsageError{"--threshold takes a number from 0 to 255"};
    int32_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') throw UsageError{"--threshold takes a number from 0 to 255"};
        value = value * 10 + (c - '0');
    }
    if (value > 255) throw UsageError{"--threshold takes a number from 0 to 255"};
    return value;
}

// PIXORAN_MEMORY_LIMIT: digits with an optional K, M or G. Lets a machine
// with plenty of memory show how the converter fails on one without it.
void ApplyMemoryLimit() {
    const char* text = std::getenv("PIXORAN_MEMORY_LIMIT");
    if (text == nullptr || *text == '\0') return;
    const std::string_view value(text);
    constexpr std::string_view kMessage =
        "PIXORAN_MEMORY_LIMIT takes a size in bytes, such as 1000000 or 512M";
    size_t digits = 0;
    uint64_t bytes = 0;
    while (digits < value.size() && value[digits] >= '0' && value[digits] <= '9') {
        if (bytes > (uint64_t{1} << 50)) throw UsageError{std::string(kMessage)};
        bytes = bytes * 10 + static_cast<uint64_t>(value[digits++] - '0');
    }
    const std::string_view suffix = value.substr(digits);
    int shift = 0;
    if (suffix == "K" || suffix == "k")
        shift = 10;
    else if (suffix == "M" || suffix == "m")
        shift = 20;
    else if (suffix == "G" || suffix == "g")
        shift = 30;
    else if (!suffix.empty())
        throw UsageError{std::string(kMessage)};
    if (digits == 0 || bytes == 0) throw UsageError{std::string(kMessage)};
    pixoran::SetAllocationLimit(static_cast<size_t>(bytes << shift));
}

// Returns std::nullopt when --help or --version was handled.
std::optional<Options> ParseArguments(int argc, char** argv) {
    Options options;
    std::vector<std::string> positional;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (optionsEnded || arg.size() < 2 || arg[0] != '-') {
            positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        std::string name = arg;
        std::optional<std::string> value;
        if (const size_t eq = arg.find('='); arg.starts_with("--") && eq != std::string::npos) {
            name = arg.substr(0, eq);
            value = arg.substr(eq + 1);
        }
        auto takeValue = [&]() -> std::string {
            if (value) return *value;
            if (i + 1 >= argc) throw UsageError{"option " + name + " needs a value"};
            return argv[++i];
        };
        auto noValue = [&] {
            if (value) throw UsageError{"option " + name + " takes no value"};
        };
        if (name == "--help" || name == "-h") {
            std::fputs(kHelp, stdout);
            return std::nullopt;
        } else if (name == "--version") {
            std::puts("pixoran-convert (Pixoran) 4.0");
            return std::nullopt;
        } else if (name == "--threshold") {
            options.threshold = ParseThreshold(takeValue());
        } else if (name == "--pixel-size") {
            options.pixelSizeText = takeValue();
        } else if (name == "--max-nodes") {
            options.maxNodesText = takeValue();
        } else if (name == "--preview") {
            options.preview = takeValue();
        } else if (name == "--invert") {
            noValue();
            options.invert = true;
        } else if (name == "--polygons") {
            noValue();
            options.polygons = true;
        } else if (name == "--quiet" || name == "-q") {
            noValue();
            options.quiet = true;
        } else {
            throw UsageError{"unknown option " + name};
        }
    }
    if (positional.size() != 2) throw UsageError{"expected INPUT and OUTPUT.cif"};
    options.input = positional[0];
    options.output = positional[1];
    return options;
}

// A bar on stderr, redrawn at each progress update of the export.
class ProgressBar {
  public:
    explicit ProgressBar(bool enabled) : enabled_(enabled) {}
    ~ProgressBar() { Clear(); }
    void Show(int32_t position) {
        if (!enabled_) return;
        constexpr int kWidth = 40;
        char line[kWidth + 32];
        const int filled = position * kWidth / 100;
        int n = std::snprintf(line, sizeof line, "\r[");
        for (int i = 0; i < kWidth; ++i) line[n++] = i < filled ? '#' : '.';
        n += std::snprintf(line + n, sizeof line - static_cast<size_t>(n), "] %3d%%", position);
        std::fwrite(line, 1, static_cast<size_t>(n), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void Clear() {
        if (!shown_) return;
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        shown_ = false;
    }

  private:
    bool enabled_;
    bool shown_ = false;
};

int Convert(Options& options) {
    pixoran::PreviewRaster raster = pixoran::LoadPicture(options.input);

    // As the window does: read the settings, then threshold. The picture is
    // thresholded in place; the converter needs no copy of it.
    CommandLineControls controls(options);
    pixoran::ConversionSettings settings;
    pixoran::ReadSettings(controls, settings);
    pixoran::ThresholdInPlace(raster, settings.ThresholdLevel, settings.Invert);

    if (!options.preview.empty()) pixoran::WritePicture(raster, options.preview);

    ProgressBar bar(!options.quiet && ::isatty(STDERR_FILENO));
    bar.Show(0);
    pixoran::ExportCif(raster, settings, options.output,
                       [&](int32_t position) { bar.Show(position); });
    bar.Clear();
    if (!options.quiet) std::printf("Wrote %s\n", options.output.c_str());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::optional<Options> options;
    try {
        options = ParseArguments(argc, argv);
        if (options) ApplyMemoryLimit();
    } catch (const UsageError& error) {
        std::fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram,
                     error.message.c_str(), kProgram);
        return 2;
    }
    if (!options) return 0;
    try {
        return Convert(*options);
    } catch (...) {
        const std::string text =
            pixoran::ErrorBoxText(pixoran::CurrentExceptionText(std::current_exception()));
        std::fprintf(stderr, "%s: %s\n", kProgram, text.c_str());
        return 1;
    }
}
