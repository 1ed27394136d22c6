// norb gif, norb heatmap.
#include "tool_common.h"

#include <norb/imaging.h>
#include <norb/system.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace norbtool {

namespace {

// Bytes of a 32-bit BMP of that size: the file and info headers, then the rows.
constexpr uint64_t kBmpHeaderBytes = 54;
// A 100 x 50 picture takes 54 + 100 * 50 * 4 = 20054 bytes. Both sides are widened before the
// multiplication, so it is not done in 32 bits. Four-byte pixels need no row padding, as BMP rows
// are aligned to 4 bytes.
uint64_t BmpBytes(int32_t width, int32_t height) { return kBmpHeaderBytes + uint64_t(width) * uint64_t(height) * 4; }

// Writes 32-bit blue-green-red-alpha rows, top row first, over any file of that name (the
// caller applies the overwrite rule); throws when no file appears.
void SaveBmp(const uint8_t* pixels, int32_t width, int32_t height, const std::string& path) {
    // The old file must go first: the existence test after the write is the only sign of success,
    // and a leftover file would pass it.
    std::remove(path.c_str());
    SaveRgbBufferToBmpFile(pixels, width, height, 32, width * 4, nullptr, 0, path.c_str());
    if (IsFileExistA(path.c_str())) return;
    // The library's writer gives no reason; opening the file here finds the system's.
    std::FILE* probe = std::fopen(path.c_str(), "wb");
    // When the probe opens, the path itself is usable and only a general reason is left. Otherwise
    // the system's error is read at once, before another call can replace it.
    const std::string reason = probe ? "the picture could not be written" : LastSystemError();
    if (probe) {
        // The probe has created an empty file, which must not stay behind as if it were a picture.
        // It is closed before removal because Windows does not normally delete an open file.
        std::fclose(probe);
        std::remove(path.c_str());
    }
    throw ToolError("cannot write " + path + ": " + reason);
}

struct GifOptions {
    std::string input;
    std::string folder;
    // What all the frames may take on disk together: a small GIF can name a huge screen
    // and thousands of frames.
    uint64_t maxOutput = uint64_t(1) << 30;
    bool overwrite = false;
};

// %04d is a minimum width: frame 7 gives frame_0007.bmp and frame 12345 gives frame_12345.bmp. The
// longest int32_t has 11 characters, so a name takes at most 22 bytes with its terminator and fits
// the buffer.
std::string FramePath(const std::string& folder, int32_t frame) {
    char name[32];
    std::snprintf(name, sizeof name, "frame_%04d.bmp", frame);
    return folder + "/" + name;
}

// Checks the input, the size of all frames together, the folder and the existing files, in that
// order, and only then decodes and writes frame by frame. A failure while writing leaves the
// frames already saved in place.
void RunGif(const GifOptions& options) {
    uint8_t* data = nullptr;
    int64_t length = ReadFileDataA(options.input.c_str(), &data);
    // Frees the data on each way out, throws included. The decoder is declared later and so is
    // destroyed first; the data outlives it.
    std::unique_ptr<uint8_t, void (*)(void*)> owned(data, ReleaseFileData);
    if (length <= 0 || !data) throw ToolError("cannot read " + options.input);
    // The decoder takes a 32-bit length, so this has to come before the cast.
    if (length > INT32_MAX) throw ToolError(options.input + " is too large for a GIF");
    CGifDecoder decoder;
    if (!decoder.LoadFromGifData(data, static_cast<int32_t>(length))) {
        throw ToolError(options.input + " is not a GIF image");
    }
    const int32_t width = decoder.GetGifWidth(), height = decoder.GetGifHeight();
    const int32_t frames = decoder.GetFrameCount();
    // Worked out before the folder is made or a frame decoded. For 300 frames of 1000 x 1000 it is
    // 4000054 * 300 = 1200016200 bytes, above the default limit of 1073741824, so that GIF is
    // refused.
    const uint64_t output = BmpBytes(width, height) * static_cast<uint64_t>(frames);
    if (output > options.maxOutput) {
        throw ToolError(options.input + " would make " + std::to_string(frames) + " frames of " +
                        std::to_string(width) + " x " + std::to_string(height) + ", " +
                        FormatBytes(static_cast<double>(output)) + " in all: more than --max-output " +
                        FormatBytes(static_cast<double>(options.maxOutput)));
    }
    std::error_code error;
    fs::create_directories(options.folder, error);
    // The folder's existence decides, not the error code: a folder that was already there is fine.
    // The code only supplies the reason, when there is one.
    if (!IsDirExistA(options.folder.c_str())) {
        throw ToolError("cannot create folder " + options.folder + ": " +
                        (error ? error.message() : std::string("not a folder")));
    }
    // Refused before any frame is written, so that a refusal changes nothing.
    for (int32_t frame = 0; frame < frames; ++frame)
        RefuseExisting(FramePath(options.folder, frame), options.overwrite);
    std::printf("%s: %d x %d, %d frame%s\n", options.input.c_str(), width, height, frames, frames == 1 ? "" : "s");
    int32_t total = 0;
    for (int32_t frame = 0; frame < frames; ++frame) {
        // Each frame is composed onto what the earlier ones left, as a viewer shows it.
        decoder.DecNextFrame(false);
        const std::string path = FramePath(options.folder, frame);
        SaveBmp(decoder.GetGifFrameBuffer(), width, height, path);
        // Asked for after DecNextFrame, in the same turn as the picture, so that the delay is
        // listed beside its frame.
        int32_t delay = decoder.GetDelayTimeMS();
        total += delay;
        std::printf("%s  delay %d ms\n", path.c_str(), delay);
    }
    std::printf("total %d ms\n", total);
}

struct HeatmapOptions {
    std::string input;
    std::string output;
    // NAN means "not given", since any ordinary number, 0 included, can be a wanted limit.
    // RunHeatmap then takes the limit from the data.
    double minimum = NAN;
    double maximum = NAN;
    int32_t cell = 1;
    bool overwrite = false;
};

// One row of the picture per line, one cell per comma-, semicolon- or blank-separated value.
std::vector<std::vector<double>> ReadCsv(const std::string& path) {
    std::ifstream file(path);
    if (!file) throw ToolError("cannot read " + path + ": " + LastSystemError());
    std::vector<std::vector<double>> rows;
    std::string line;
    int lineNumber = 0;
    while (std::getline(file, line)) {
        ++lineNumber;
        // Turning separators into blanks lets the stream split the line, so "1, 2;3" gives three
        // values and a run of separators counts as one. The carriage return goes too, as lines
        // ending in CR LF would otherwise keep it.
        std::replace(line.begin(), line.end(), ',', ' ');
        std::replace(line.begin(), line.end(), ';', ' ');
        std::replace(line.begin(), line.end(), '\r', ' ');
        std::istringstream fields(line);
        std::vector<double> row;
        std::string field;
        while (fields >> field) {
            char* end = nullptr;
            double value = std::strtod(field.c_str(), &end);
            // strtod stops at the first character it cannot use, so anything left over, as in
            // "3x", refuses the field. The finite test refuses "nan" and "inf", which strtod
            // accepts, and overflows such as 1e999.
            if (*end || !std::isfinite(value)) {
                throw ToolError(path + ":" + std::to_string(lineNumber) + ": '" + field + "' is not a number");
            }
            row.push_back(value);
        }
        // Blank lines make no picture row, yet they were counted above, so the line numbers in
        // messages match the file.
        if (row.empty()) continue;
        if (!rows.empty() && row.size() != rows.front().size()) {
            throw ToolError(path + ":" + std::to_string(lineNumber) + ": " + std::to_string(row.size()) +
                            " values where the first row has " + std::to_string(rows.front().size()));
        }
        rows.push_back(std::move(row));
    }
    if (rows.empty()) throw ToolError(path + " holds no values");
    return rows;
}

// Turns the table into one colour per value, then enlarges each colour to a square of cell x cell
// pixels. An existing output is refused before the input is read.
void RunHeatmap(const HeatmapOptions& options) {
    RefuseExisting(options.output, options.overwrite);
    std::vector<std::vector<double>> rows = ReadCsv(options.input);
    const int32_t columns = static_cast<int32_t>(rows.front().size());
    const int32_t lines = static_cast<int32_t>(rows.size());
    std::vector<double> values;
    // Lays the rows end to end, so the value at a row and column sits at row * columns + column;
    // the pixel loop below uses the same index.
    for (const auto& row : rows) values.insert(values.end(), row.begin(), row.end());
    double minimum = std::isnan(options.minimum) ? *std::min_element(values.begin(), values.end()) : options.minimum;
    double maximum = std::isnan(options.maximum) ? *std::max_element(values.begin(), values.end()) : options.maximum;
    // The scale needs a positive span. A table holding only 5s is shown on 5 to 6; with --min 10
    // and a largest value of 8 the scale becomes 10 to 11. Only when both limits were given is it
    // an error, as neither may then be changed.
    if (!(maximum > minimum)) {
        if (!std::isnan(options.minimum) && !std::isnan(options.maximum)) throw ToolError("--max must exceed --min");
        maximum = minimum + 1;
    }
    uint32_t table[256];
    InitHotImageColorTable(table);
    std::vector<uint32_t> colours(values.size());
    ImageDataToHotImage(values.data(), static_cast<int32_t>(values.size()), minimum, maximum, table, colours.data(),
                        nullptr);
    // Computed in 64 bits and checked before the pixels are allocated. The limit is 67108864
    // pixels: 8192 x 8192 just passes and takes 256 MiB. It also keeps the row size that SaveBmp
    // computes, width * 4, within 32 bits.
    const int64_t width = int64_t(columns) * options.cell, height = int64_t(lines) * options.cell;
    if (width * height > (int64_t(1) << 26)) throw ToolError("the picture would be too large; use a smaller --cell");
    std::vector<uint32_t> pixels(static_cast<size_t>(width * height));
    for (int64_t y = 0; y < height; ++y) {
        for (int64_t x = 0; x < width; ++x) {
            // Integer division maps a pixel back to its value. With 3 columns and a cell of 4, the
            // pixel at x = 9, y = 5 belongs to row 1, column 2, which is colours[1 * 3 + 2].
            pixels[static_cast<size_t>(y * width + x)] =
                colours[static_cast<size_t>((y / options.cell) * columns + x / options.cell)];
        }
    }
    SaveBmp(reinterpret_cast<const uint8_t*>(pixels.data()), static_cast<int32_t>(width), static_cast<int32_t>(height),
            options.output);
    // Prints the limits really used, after the defaults and any widening, so the colours can be
    // read back as values.
    std::printf("%s: %lld x %lld, values %g to %g\n", options.output.c_str(), static_cast<long long>(width),
                static_cast<long long>(height), minimum, maximum);
}

}  // namespace

// Each callback captures its options by shared pointer, because parsing happens after this
// function returns and writes into them.
void AddImagingCommands(CLI::App& app) {
    auto gif = std::make_shared<GifOptions>();
    CLI::App* gifCommand = app.add_subcommand("gif", "Write every frame of a GIF as a BMP and list the delays");
    gifCommand->add_option("IN", gif->input, "The GIF file")->required();
    gifCommand->add_option("OUTDIR", gif->folder, "Folder for frame_NNNN.bmp (made when missing)")->required();
    auto maxOutput = std::make_shared<std::string>();
    gifCommand->add_option("--max-output", *maxOutput,
                           "Refuse a GIF whose frames would take more than this in all (K, M, G suffixes; "
                           "default 1G)");
    AddOverwriteFlag(gifCommand, &gif->overwrite);
    gifCommand->callback([gif, maxOutput] {
        // Without --max-output the string stays empty and the default in GifOptions holds.
        if (!maxOutput->empty()) gif->maxOutput = ParseSize(*maxOutput, "size");
        RunGif(*gif);
    });

    auto heat = std::make_shared<HeatmapOptions>();
    CLI::App* heatCommand = app.add_subcommand("heatmap", "Colour a table of numbers (CSV) as a heat-map BMP");
    heatCommand->add_option("IN", heat->input, "CSV file: one picture row per line")->required();
    heatCommand->add_option("OUT", heat->output, "BMP file written")->required();
    heatCommand->add_option("--min", heat->minimum, "Value shown as the coldest colour (default: the smallest)");
    heatCommand->add_option("--max", heat->maximum, "Value shown as the hottest colour (default: the largest)");
    // The range also protects RunHeatmap, which divides by the cell and so cannot take 0.
    heatCommand->add_option("--cell", heat->cell, "Pixels per value along each side")
        ->capture_default_str()
        ->check(CLI::Range(1, 256));
    AddOverwriteFlag(heatCommand, &heat->overwrite);
    heatCommand->callback([heat] { RunHeatmap(*heat); });
}

}  // namespace norbtool
