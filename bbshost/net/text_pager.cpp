// text_pager.cpp - a long text a page at a time (text_pager.h).
#include "bbshost/net/text_pager.h"

#include <algorithm>

namespace bbshost {

void TextPager::start(std::string_view text, int rows) {
    lines_.clear();
    next_ = 0;
    page_lines_ = static_cast<std::size_t>(std::max(1, rows - 1));
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::size_t size = end == std::string_view::npos ? text.size() : end + 1;
        lines_.emplace_back(text.substr(0, size));
        text.remove_prefix(size);
    }
}

std::string TextPager::next_page() {
    std::string page;
    const std::size_t count = std::min(lines_.size() - next_, page_lines_);
    for (std::size_t i = 0; i < count; ++i) page += lines_[next_ + i];
    next_ += count;
    if (!more()) stop();
    return page;
}

void TextPager::stop() {
    lines_.clear();
    next_ = 0;
}

bool TextPager::stops(std::string_view line) {
    const std::size_t start = line.find_first_not_of(" \t");
    return start != std::string_view::npos && (line[start] == 'q' || line[start] == 'Q');
}

}  // namespace bbshost
