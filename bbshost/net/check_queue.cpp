// check_queue.cpp - a FIFO of waiting callers and a count of running checks
// per address.
#include "bbshost/net/check_queue.h"

#include <algorithm>

namespace bbshost {

CheckQueue::CheckQueue(int running_per_address, std::size_t waiting_per_address)
    : running_per_address_(std::max(0, running_per_address)), waiting_per_address_(std::max<std::size_t>(1, waiting_per_address)) {}

bool CheckQueue::join(const std::string &address, uint64_t id) {
    Queue &queue = queues_[address];
    if (queue.waiting.size() >= waiting_per_address_) return false;
    queue.waiting.push_back(id);
    return true;
}

std::optional<uint64_t> CheckQueue::next(const std::string &address, int room) {
    const auto it = queues_.find(address);
    if (it == queues_.end() || it->second.waiting.empty() || room <= 0) return std::nullopt;
    Queue &queue = it->second;
    if (running_per_address_ > 0 && queue.running >= running_per_address_) return std::nullopt;
    const uint64_t id = queue.waiting.front();
    queue.waiting.pop_front();
    ++queue.running;
    return id;
}

void CheckQueue::finished(const std::string &address) {
    const auto it = queues_.find(address);
    if (it == queues_.end()) return;
    if (it->second.running > 0) --it->second.running;
    forget_if_idle(it);
}

void CheckQueue::withdraw(const std::string &address, uint64_t id) {
    const auto it = queues_.find(address);
    if (it == queues_.end()) return;
    std::erase(it->second.waiting, id);
    forget_if_idle(it);
}

std::vector<uint64_t> CheckQueue::take_waiting(const std::string &address) {
    const auto it = queues_.find(address);
    if (it == queues_.end()) return {};
    std::vector<uint64_t> ids(it->second.waiting.begin(), it->second.waiting.end());
    it->second.waiting.clear();
    forget_if_idle(it);
    return ids;
}

int CheckQueue::running(const std::string &address) const {
    const auto it = queues_.find(address);
    return it == queues_.end() ? 0 : it->second.running;
}

std::size_t CheckQueue::waiting(const std::string &address) const {
    const auto it = queues_.find(address);
    return it == queues_.end() ? 0 : it->second.waiting.size();
}

void CheckQueue::forget_if_idle(std::unordered_map<std::string, Queue>::iterator it) {
    if (it->second.running == 0 && it->second.waiting.empty()) queues_.erase(it);
}

}  // namespace bbshost
