#pragma once
// A media object that only records which of its operations was called, by
// the operation's number: the adapter tests see through it which operation a
// binding reaches.
#include <vector>

#include "numbered_media.h"

class RecordingMedia final : public NumberedMedia {
public:
    std::vector<int> calls;
    // Every call answers with 1000 + its operation number.
    double hit(int operation) override {
        calls.push_back(operation);
        return 1000.0 + operation;
    }
};
