// Runs a fuzz target over files without the fuzzing engine, so every build can replay the seed
// corpora (and any crash file) under its own compiler and sanitizers. Arguments are files or
// folders (read one level deep); the exit status is non-zero when nothing was found to run.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;

void runFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    // An empty vector's data() may be null; the engine always passes a valid pointer.
    const std::uint8_t empty = 0;
    LLVMFuzzerTestOneInput(bytes.empty() ? &empty : bytes.data(), bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<fs::path> files;
        if (fs::is_directory(argv[i])) {
            for (const fs::directory_entry& entry : fs::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        } else {
            files.emplace_back(argv[i]);
        }
        std::ranges::sort(files);
        for (const fs::path& file : files) {
            runFile(file);
            ++runs;
        }
    }
    std::printf("%d inputs ran without a finding\n", runs);
    return runs > 0 ? 0 : 1;
}
