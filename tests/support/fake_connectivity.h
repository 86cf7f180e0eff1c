#pragma once
// Connectivity whose answer the test scripts: given at once, or held until the test releases it.
// Changes are emitted when the test says so.

#include <functional>
#include <utility>
#include <vector>

#include "platform/connectivity.h"

namespace quillmar {

class FakeConnectivity final : public Connectivity {
public:
    explicit FakeConnectivity(Result<ConnectionKind> scripted = ConnectionKind::Other,
                              bool answerAtOnce = true)
        : answer(std::move(scripted)), atOnce(answerAtOnce) {}

    void checkConnectivity(std::function<void(Result<ConnectionKind>)> onAnswer) override {
        ++queries;
        if (atOnce) {
            onAnswer(answer);
        } else {
            pending.push_back(std::move(onAnswer));
        }
    }

    // Answers every held query with the current `answer`, oldest first.
    void release() {
        auto waiting = std::move(pending);
        pending.clear();
        for (auto& onAnswer : waiting) {
            onAnswer(answer);
        }
    }

    void emitChange(ConnectionKind kind) { Q_EMIT connectivityChanged(kind); }

    Result<ConnectionKind> answer;
    bool atOnce;
    int queries = 0;
    std::vector<std::function<void(Result<ConnectionKind>)>> pending;
};

}  // namespace quillmar
