// A second process for the storage tests.
//   box_test_writer hold DIR NAME    opens the box, prints "ready", then runs "put KEY TEXT"
//                                    lines from standard input, answering "ok" or the error,
//                                    until its input ends
//   box_test_writer count DIR NAME   opens the box and puts ever larger counters under
//                                    "counter", printing each number once its put completed,
//                                    until killed
// Exit code 3 with the error on standard error when the box cannot be opened or written.

#include <cstdio>
#include <iostream>
#include <string>

#include "storage/local_box.h"

namespace {

using quillmar::LocalBox;

constexpr int kFailure = 3;
constexpr int kStaticKeys = 8;
// Large enough that compaction copies real data; a compaction happens every 61 puts.
constexpr std::size_t kFiller = 1500;

int failWith(const std::string& message) {
    std::cerr << "box_test_writer: " << message << std::endl;
    return kFailure;
}

int hold(LocalBox& box) {
    std::cout << "ready" << std::endl;
    std::string command;
    std::string key;
    std::string text;
    while (std::cin >> command >> key >> text) {
        const auto status = box.putText(key, text);
        std::cout << (status ? std::string("ok") : status.message()) << std::endl;
    }
    return 0;
}

std::string counterText(unsigned long long value) {
    return std::to_string(value) + "|" + std::string(kFiller, 'f');
}

int count(LocalBox& box) {
    for (int i = 0; i < kStaticKeys; ++i) {
        const std::string key = "static" + std::to_string(i);
        if (!box.getText(key)) {
            if (auto status = box.putText(key, key); !status)
                return failWith(status.message());
        }
    }
    const auto stored = box.getText("counter");
    unsigned long long next = stored ? std::stoull(*stored) + 1 : 1;
    for (;; ++next) {
        if (auto status = box.putText("counter", counterText(next)); !status) {
            return failWith(status.message());
        }
        std::printf("%llu\n", next);
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4)
        return failWith("usage: box_test_writer hold|count DIR NAME");
    const std::string mode = argv[1];
    auto box = LocalBox::open(argv[3], argv[2]);
    if (!box)
        return failWith(box.message());
    if (mode == "hold")
        return hold(**box);
    if (mode == "count")
        return count(**box);
    return failWith("unknown mode " + mode);
}
