// line_editor.cpp - the line editor's keys, echo and history.
#include "bbshost/net/line_editor.h"

namespace bbshost {

namespace {

constexpr char kBell = 0x07;

}  // namespace

void LineEditor::clear() {
    line_.clear();
    cursor_ = 0;
    overflow_ = false;
    browsing_ = history_.size();
    draft_.clear();
}

void LineEditor::echo_text(std::string_view text, std::string &echo) const {
    if (!hidden_) echo += text;
}

void LineEditor::move_to(std::size_t place, std::string &echo) {
    place = std::min(place, line_.size());
    if (place < cursor_) echo_text(std::string(cursor_ - place, '\b'), echo);
    else if (place > cursor_) echo_text(std::string_view(line_).substr(cursor_, place - cursor_), echo);
    cursor_ = place;
}

void LineEditor::insert(char c, std::string &echo) {
    if (line_.size() >= max_length_) {
        if (!overflow_) echo.push_back(kBell);
        overflow_ = true;
        return;
    }
    line_.insert(cursor_, 1, c);
    ++cursor_;
    // The character, the rest of the line moved along, and back to the cursor.
    const std::string_view tail = std::string_view(line_).substr(cursor_);
    echo_text(std::string_view(line_).substr(cursor_ - 1, 1), echo);
    echo_text(tail, echo);
    echo_text(std::string(tail.size(), '\b'), echo);
}

void LineEditor::erase_at(std::string &echo) {
    if (cursor_ >= line_.size()) return;
    line_.erase(cursor_, 1);
    // The rest of the line moved back, a blank over its old last column, and
    // back to the cursor.
    const std::string_view tail = std::string_view(line_).substr(cursor_);
    echo_text(tail, echo);
    echo_text(" ", echo);
    echo_text(std::string(tail.size() + 1, '\b'), echo);
}

void LineEditor::erase_before(std::string &echo) {
    if (cursor_ == 0) return;
    --cursor_;
    echo_text("\b", echo);
    erase_at(echo);
}

void LineEditor::erase_char(std::string &echo) { erase_before(echo); }

void LineEditor::erase_line(std::string &echo) {
    move_to(line_.size(), echo);
    for (std::size_t i = 0; i < line_.size(); ++i) echo_text("\b \b", echo);
    line_.clear();
    cursor_ = 0;
}

void LineEditor::replace(const std::string &text, std::string &echo) {
    erase_line(echo);
    line_ = text.substr(0, max_length_);
    cursor_ = line_.size();
    overflow_ = false;
    echo_text(line_, echo);
}

void LineEditor::remember(const std::string &line) {
    if (!line.empty() && (history_.empty() || history_.back() != line)) {
        history_.push_back(line);
        while (history_.size() > history_size) history_.pop_front();
    }
    browsing_ = history_.size();
    draft_.clear();
}

void LineEditor::recall(int step, std::string &echo) {
    if (hidden_ || history_.empty()) return;
    browsing_ = std::min(browsing_, history_.size());
    if (step < 0) {
        if (browsing_ == 0) return;  // at the oldest line already
        if (browsing_ == history_.size()) draft_ = line_;
        --browsing_;
        replace(history_[browsing_], echo);
    } else {
        if (browsing_ >= history_.size()) return;  // at the line being typed
        ++browsing_;
        replace(browsing_ == history_.size() ? draft_ : history_[browsing_], echo);
    }
}

bool LineEditor::apply(const FormInput &input, std::string &echo) {
    switch (input.key) {
    case FormKey::character: insert(input.character, echo); break;
    case FormKey::next: insert(' ', echo); break;  // Tab
    case FormKey::backspace: erase_before(echo); break;
    case FormKey::delete_char: erase_at(echo); break;
    case FormKey::left: move_to(cursor_ == 0 ? 0 : cursor_ - 1, echo); break;
    case FormKey::right: move_to(cursor_ + 1, echo); break;
    case FormKey::home: move_to(0, echo); break;
    case FormKey::end: move_to(line_.size(), echo); break;
    case FormKey::clear_field: erase_line(echo); break;
    case FormKey::up: recall(-1, echo); break;
    case FormKey::down: recall(1, echo); break;
    case FormKey::enter: return true;
    default: break;  // the form's other keys mean nothing on a line
    }
    return false;
}

std::optional<LineEvent> LineEditor::feed(std::string_view bytes, std::size_t &pos, std::string &echo) {
    while (pos < bytes.size()) {
        const char c = bytes[pos++];
        bool ended = false;
        for (const FormInput &input : decoder_.feed(std::string_view(&c, 1)))
            if (apply(input, echo)) ended = true;
        if (!ended) continue;
        // Take the LF or NUL of a CR pair now when it is already here, so
        // that whoever reads the next byte does not see it.
        if (c == '\r' && pos < bytes.size() && (bytes[pos] == '\n' || bytes[pos] == '\0'))
            decoder_.feed(bytes.substr(pos++, 1));
        echo += "\r\n";
        LineEvent event;
        if (overflow_) event.kind = LineEvent::Kind::too_long;
        else event.text = std::move(line_);
        clear();
        return event;
    }
    return std::nullopt;
}

void LineEditor::timeout() { decoder_.timeout(); }

}  // namespace bbshost
