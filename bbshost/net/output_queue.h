// output_queue.h - the bytes a connection has queued for its socket and how
// far the socket has taken them: appended at the back, sent from the front.
// The buffer is reused once everything is sent, and the sent part is cut
// off once it grows past a few chunks, so a caller who reads slowly never
// makes the queue hold more than what is still unsent plus that margin.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace bbshost {

class OutputQueue {
public:
    OutputQueue() = default;
    explicit OutputQueue(std::string bytes) : bytes_(std::move(bytes)) {}

    // The bytes not yet sent.
    std::size_t size() const { return bytes_.size() - sent_; }
    bool empty() const { return sent_ == bytes_.size(); }
    std::string_view unsent() const { return std::string_view(bytes_).substr(sent_); }

    void append(std::string_view bytes) {
        if (empty()) clear();
        bytes_.append(bytes);
    }
    // The socket took the first N unsent bytes.
    void sent(std::size_t n) {
        sent_ += n;
        if (empty())
            clear();
        else if (sent_ > kCutAfter) {
            bytes_.erase(0, sent_);
            sent_ = 0;
        }
    }
    void clear() {
        bytes_.clear();
        sent_ = 0;
    }
    // The unsent bytes, taken out (the queue is empty afterwards).
    std::string take() {
        std::string rest = bytes_.substr(sent_);
        clear();
        return rest;
    }

private:
    static constexpr std::size_t kCutAfter = 64 * 1024;
    std::string bytes_;
    std::size_t sent_ = 0;
};

}  // namespace bbshost
