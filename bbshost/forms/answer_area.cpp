// answer_area.cpp - reading NAME=value items into a form's answers
// (answer_area.h).
#include "bbshost/forms/answer_area.h"

#include <cstring>
#include <string_view>
#include <unordered_map>

namespace bbshost {

// Walks a block of zero-terminated items up to an empty item or the given size, and stores each
// value at the index of the field it names, counting what was loaded, cut or ignored. Existing
// answers are not cleared, so a field without an item keeps its earlier text.
AnswerLoad load_answer_area(const FormDefinition &form, const char *area, std::size_t size,
                            std::vector<std::string> &answers) {
    AnswerLoad result;
    answers.resize(form.fields.size());
    if (area == nullptr) return result;

    std::unordered_map<std::string_view, std::size_t> index;
    // emplace keeps the first entry, so of two fields with the same name the earlier one gets the
    // value.
    for (std::size_t i = 0; i < form.fields.size(); ++i) index.emplace(form.fields[i].name, i);

    std::size_t pos = 0;
    while (pos < size) {
        const void *nul = std::memchr(area + pos, '\0', size - pos);
        if (nul == nullptr) {  // the size cuts the last item off before its zero byte
            ++result.ignored;
            break;
        }
        const std::size_t end = static_cast<std::size_t>(static_cast<const char *>(nul) - area);
        if (end == pos) break;  // the empty item that ends the string
        const std::string_view item(area + pos, end - pos);
        pos = end + 1;

        // Only the first '=' splits: A=B=C gives A the value B=C.
        const std::size_t eq = item.find('=');
        const auto found = eq == std::string_view::npos ? index.end() : index.find(item.substr(0, eq));
        if (found == index.end()) {
            ++result.ignored;
            continue;
        }
        const FormFieldDef &field = form.fields[found->second];
        std::string_view value = item.substr(eq + 1);
        if (value.size() > static_cast<std::size_t>(field.width)) {
            value = value.substr(0, static_cast<std::size_t>(field.width));
            // A cut value also counts as loaded: ABCDE in a field of width 3 is stored as ABC.
            ++result.truncated;
        }
        // When a name comes twice, the later value wins and both count.
        answers[found->second] = std::string(value);
        ++result.loaded;
    }
    return result;
}

}  // namespace bbshost
