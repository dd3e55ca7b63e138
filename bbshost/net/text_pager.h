// text_pager.h - a long text shown a screenful at a time: a page of the
// window's rows less one (the line that asks for more), then the caller is
// asked "More (Enter, q)"; Enter shows the next page, q stops.
//
// The text is given as it goes to the screen (broken for its width already,
// word_wrap.h): each '\n' ends one screen line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace bbshost {

class TextPager {
public:
    // The question after a page that is not the last.
    static constexpr std::string_view more_prompt = "More (Enter, q) ";

    // Starts on TEXT for a window ROWS high (ROWS less than 2: one line a page).
    void start(std::string_view text, int rows);
    // The next page: all of what is left when it fits on one page.
    std::string next_page();
    // True while pages are left.
    bool more() const { return next_ < lines_.size(); }
    void stop();

    // True when LINE, typed at the question, stops the paging: its first
    // word starts with q.
    static bool stops(std::string_view line);

private:
    std::vector<std::string> lines_;  // each with its line end (the last may have none)
    std::size_t next_ = 0;
    std::size_t page_lines_ = 23;
};

}  // namespace bbshost
