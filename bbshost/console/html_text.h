// html_text.h - text made safe to put into the console's HTML and SVG: the
// markup characters as entities, control bytes as the visible pictures of
// their code (U+2400 onwards), bytes that are not UTF-8 as U+FFFD. User ids
// and class names are text that callers and sysops choose, so every value a
// page or picture shows goes through here; nothing a value holds can become
// markup or vanish from sight.
#pragma once

#include <string>
#include <string_view>

namespace bbshost {

// TEXT as HTML text or attribute value (inside double or single quotes).
std::string html_escaped(std::string_view text);

// TEXT with its control bytes as their pictures and bytes that are not UTF-8
// as U+FFFD, and nothing else changed: for values the page sets as text
// (JSON), so they show as they were written.
std::string visible_text(std::string_view text);

}  // namespace bbshost
