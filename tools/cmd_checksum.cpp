// norb sum, norb hexdump.
#include "tool_common.h"

#include <norb/checksum.h>
#include <norb/text.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <memory>
#include <vector>

namespace norbtool {

namespace {

// Computes file checksums and prints hex dumps for the two subcommands that AddChecksumCommands
// registers. For sum, RunSum looks up the CRC-16 preset once, then hands each path to SumOne,
// which picks the algorithm and feeds the file through it in pieces. An unreadable file is
// reported and the remaining ones are still processed, with the failure raised at the end. For
// hexdump, RunHexdump reads just one output line's worth of bytes at a time, so its memory use
// depends on the width and not on the file size.
struct Crc16Preset {
    const char* name;
    void (CCRC16::*set)();
};

// The catalogue names of CCRC16's parameter sets.
const Crc16Preset kCrc16Presets[] = {
    {"CRC-16/USB", &CCRC16::SetPolyParameter_USB},
    {"CRC-16/MODBUS", &CCRC16::SetPolyParameter_MODBUS},
    {"CRC-16/DDS-110", &CCRC16::SetPolyParameter_DDS110},
    {"CRC-16/CCITT-FALSE", &CCRC16::SetPolyParameter_CCITT_FALSE},
    {"CRC-16/RIELLO", &CCRC16::SetPolyParameter_RIELLO},
    {"CRC-16/CDMA2000", &CCRC16::SetPolyParameter_CDMA2000},
    {"CRC-16/DECT-R", &CCRC16::SetPolyParameter_DECT_R},
    {"CRC-16/DECT-X", &CCRC16::SetPolyParameter_DECT_X},
    {"CRC-16/DNP", &CCRC16::SetPolyParameter_DNP},
    {"CRC-16/EN-13757", &CCRC16::SetPolyParameter_EN_13757},
    {"CRC-16/T10-DIF", &CCRC16::SetPolyParameter_T10_DIF},
    {"CRC-16/TELEDISK", &CCRC16::SetPolyParameter_TELEDISK},
};

std::string Upper(std::string text) {
    // toupper is defined only for unsigned char values and EOF, so a negative char has to be
    // converted first.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// "CRC-16/MODBUS", "modbus" and "MODBUS" name the same preset.
const Crc16Preset* FindPreset(const std::string& name) {
    std::string wanted = Upper(name);
    // Upper-casing comes first so that "crc-16/dnp" already has its prefix here, while "modbus"
    // becomes "CRC-16/MODBUS". Table names must be in capitals with the prefix, or they can never
    // match.
    if (wanted.rfind("CRC-16/", 0) != 0) wanted = "CRC-16/" + wanted;
    for (const Crc16Preset& preset : kCrc16Presets) {
        // The pointer goes into the static table, so it stays valid for the whole run.
        if (wanted == preset.name) return &preset;
    }
    return nullptr;
}

std::string PresetList() {
    std::string list;
    for (const Crc16Preset& preset : kCrc16Presets) list += std::string(list.empty() ? "" : ", ") + preset.name;
    return list;
}

struct SumOptions {
    std::string crc16;
    bool crc32 = false;
    bool md5 = false;
    std::vector<std::string> files;
};

// The checksum of one file as hex text; false when it cannot be read.
bool SumOne(const SumOptions& options, const Crc16Preset* preset, const std::string& path, std::string* hex) {
    // CRC engines take at most 2 GiB per call; pieces are 1 MiB.
    if (preset) {
        // A new engine for each file, so no CRC state carries over from one path to the next.
        CCRC16 crc;
        (crc.*(preset->set))();
        if (!ReadFileInPieces(path, [&](const uint8_t* p, size_t n) { crc.AppendData(p, static_cast<int32_t>(n)); }))
            return false;
        char text[8];
        std::snprintf(text, sizeof text, "%04x", crc.GetResult());
        *hex = text;
    } else if (options.crc32) {
        // The zip and Ethernet CRC-32 (check cbf43926), the one `norb ls` shows for entries.
        // CCRC32 with input reversal on has the reflected table but also reverses every
        // byte; handing it bytes already reversed leaves the plain reflected CRC.
        CCRC32 crc;
        crc.SetPolyParameter(0x04C11DB7, 0xFFFFFFFF, 0xFFFFFFFF, 1, 0);
        uint8_t reversed[256];
        for (int i = 0; i < 256; ++i) {
            uint8_t r = 0;
            // Bit number bit moves to position 7 - bit: 0x01 becomes 0x80 and 0x06 becomes 0x60.
            for (int bit = 0; bit < 8; ++bit) r = static_cast<uint8_t>(r | (((i >> bit) & 1) << (7 - bit)));
            reversed[i] = r;
        }
        // The callback's bytes are const, so the reversed ones need a buffer; it lives outside the
        // lambda to be reused from piece to piece.
        std::vector<uint8_t> piece;
        if (!ReadFileInPieces(path, [&](const uint8_t* p, size_t n) {
                piece.resize(n);
                for (size_t i = 0; i < n; ++i) piece[i] = reversed[p[i]];
                crc.AppendData(piece.data(), static_cast<int32_t>(n));
            }))
            return false;
        char text[12];
        std::snprintf(text, sizeof text, "%08x", crc.GetResult());
        *hex = text;
    } else {
        // Reached with --md5 and with no algorithm option at all.
        return Md5OfFile(path, hex);
    }
    return true;
}

void RunSum(const SumOptions& options) {
    const Crc16Preset* preset = nullptr;
    if (!options.crc16.empty()) {
        preset = FindPreset(options.crc16);
        // Thrown before any file is read; from here on a null preset only means that no CRC-16 was
        // asked for.
        if (!preset) throw ToolError("unknown CRC-16 preset '" + options.crc16 + "' (known: " + PresetList() + ")");
    }
    bool failed = false;
    for (const std::string& path : options.files) {
        std::string hex;
        if (SumOne(options, preset, path, &hex)) {
            std::printf("%s  %s\n", hex.c_str(), path.c_str());
        } else {
            // Puts the results so far ahead of the error message when both streams go to the same
            // place.
            std::fflush(stdout);
            std::fprintf(stderr, "norb: cannot read %s: %s\n", path.c_str(), LastSystemError().c_str());
            failed = true;
        }
    }
    // Waits until after the loop, so one bad path does not hide the sums of the others.
    if (failed) throw ReportedFailure{};
}

struct HexdumpOptions {
    std::string file;
    int width = 16;
};

void RunHexdump(const HexdumpOptions& options) {
    std::ifstream file(options.file, std::ios::binary);
    if (!file) throw ToolError("cannot read " + options.file + ": " + LastSystemError());
    // The --width check keeps this within 1 to 256; zero would make width * 3 - 1 below wrap
    // around to a huge size.
    const size_t width = static_cast<size_t>(options.width);
    std::vector<char> line(width);
    uint64_t offset = 0;
    CBaseStringA hex;
    while (file) {
        file.read(line.data(), static_cast<std::streamsize>(width));
        // A short last read sets the fail bit although it delivered bytes, so the count decides.
        // It is zero for an empty file, or after the last full line when the size is a multiple of
        // the width.
        size_t got = static_cast<size_t>(file.gcount());
        if (got == 0) break;
        const auto* bytes = reinterpret_cast<const uint8_t*>(line.data());
        FormatBufferToHexStringA(bytes, static_cast<int32_t>(got), static_cast<int32_t>(width), 0, &hex);
        // Two digits per byte and a space between bytes make width * 3 - 1 characters, 47 at the
        // default width of 16.
        std::string text(hex.GetString());
        // Short last lines keep the text column aligned.
        text.resize(width * 3 - 1, ' ');
        std::string shown(got, '.');
        for (size_t i = 0; i < got; ++i) {
            // Only printable ASCII replaces the dot, so control bytes never reach the terminal.
            if (bytes[i] >= 0x20 && bytes[i] < 0x7F) shown[i] = static_cast<char>(bytes[i]);
        }
        std::printf("%08llx  %s  |%s|\n", static_cast<unsigned long long>(offset), text.c_str(), shown.c_str());
        offset += got;
    }
    // Reaching the end sets eof and fail but not bad, so a normal end does not throw.
    if (file.bad()) throw ToolError("read error in " + options.file);
}

}  // namespace

void AddChecksumCommands(CLI::App& app) {
    // Shared with the callback, which runs during parsing, after this function has returned.
    auto sum = std::make_shared<SumOptions>();
    CLI::App* sumCommand = app.add_subcommand("sum", "Checksums of files (MD5 unless told otherwise)");
    auto* crc16 = sumCommand->add_option("--crc16", sum->crc16, "CRC-16 with a catalogue preset: " + PresetList());
    auto* crc32 = sumCommand->add_flag("--crc32", sum->crc32, "CRC-32 as zip files use it");
    auto* md5 = sumCommand->add_flag("--md5", sum->md5, "MD5 (the default)");
    // excludes returns crc16 itself, so both calls apply to it. With the next line all three pairs
    // are ruled out, and the order of the tests in SumOne never has to settle a conflict.
    crc16->excludes(crc32)->excludes(md5);
    crc32->excludes(md5);
    sumCommand->add_option("FILE", sum->files, "Files to digest")->required();
    sumCommand->callback([sum] { RunSum(*sum); });

    auto dump = std::make_shared<HexdumpOptions>();
    CLI::App* dumpCommand = app.add_subcommand("hexdump", "Offset, hex bytes and text of a file");
    dumpCommand->add_option("FILE", dump->file, "File to show")->required();
    dumpCommand->add_option("--width", dump->width, "Bytes per line")->capture_default_str()->check(CLI::Range(1, 256));
    dumpCommand->callback([dump] { RunHexdump(*dump); });
}

}  // namespace norbtool
