#include "driver/AlphabetLoader.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "decode/SymbolDecoder.h"
#include "driver/AlphabetCheck.h"
#include "driver/LineReader.h"
#include "driver/TextNumbers.h"
#include "tx/SymbolEncoder.h"

namespace {

using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;

FileHandle openForReading(const std::string& path) {
    return {std::fopen(path.c_str(), "r"), std::fclose};
}

}  // namespace

std::string AlphabetLoader::locate() {
    if (openForReading(defaultPath)) {
        return defaultPath;
    }
    std::string installed = installedPath();
    if (!installed.empty() && openForReading(installed)) {
        return installed;
    }
    return defaultPath;
}

std::string AlphabetLoader::installedPath() {
    std::error_code error;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return {};
    }
    // The link names the real file, so its folder's parent is the installation prefix.
    return (executable.parent_path().parent_path() / "share/tallowave/alphabet.txt").string();
}

AlphabetLoader& AlphabetLoader::warnOn(std::FILE* stream, std::string program) {
    warnings = stream;
    programName = std::move(program);
    return *this;
}

template <class SetCode>
bool AlphabetLoader::forEachCode(SetCode setCode) const {
    FileHandle file = openForReading(fileName);
    if (file) {
        LineReader reader(file.get());
        AlphabetCheck check;
        std::string_view line;
        uint64_t lines = 0;  // physical lines begun so far; a long line comes in several pieces
        bool atLineStart = true;
        const auto nextPiece = [&] {
            if (!reader.next(line)) {
                return false;
            }
            lines += atLineStart ? 1 : 0;
            atLineStart = line.ends_with('\n');
            return true;
        };
        if (nextPiece()) {
            // The index counts every line however many there are; a target takes 16-bit
            // indices, so the lines beyond index 65535 (which no target keeps) are not handed on
            // rather than wrapped onto the first characters.
            for (uint64_t index = 0; nextPiece(); ++index) {
                uint16_t code = textnumbers::parseBase2Code(line);
                check.add(index, code, lines);
                if (index <= UINT16_MAX) {
                    setCode(static_cast<uint16_t>(index), code);
                }
            }
        }
        // A file that opens but cannot be read (a directory, say) is as unreadable as a missing
        // one.
        if (!std::ferror(file.get())) {
            check.end(lines);
            if (warnings != nullptr) {
                for (const std::string& problem : check.problems(fileName)) {
                    std::fprintf(warnings, "%s: %s\n", programName.c_str(), problem.c_str());
                }
            }
            return true;
        }
    }
    if (out != nullptr) {
        std::fputs("CAN'T FIND ALPHABET.TXT!\n", out);
    }
    return false;
}

bool AlphabetLoader::load(SymbolEncoder& encoder) const {
    return forEachCode([&](uint16_t index, uint16_t code) { encoder.setCode(index, code); });
}

bool AlphabetLoader::load(SymbolDecoder& decoder) const {
    return forEachCode([&](uint16_t index, uint16_t code) {
        if (index < AlphabetCheck::characters && code != 0) {
            decoder.setCode(static_cast<int16_t>(index), code);
        }
    });
}
