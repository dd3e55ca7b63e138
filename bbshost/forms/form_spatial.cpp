// form_spatial.cpp - the field above or below on a form's screen
// (form_spatial.h).
#include "bbshost/forms/form_spatial.h"

#include <algorithm>
#include <tuple>

#include "bbshost/forms/form_definition.h"
#include "bbshost/forms/form_engine.h"

namespace bbshost {
namespace {

// The columns a field covers: [left, right).
struct Span {
    int left;
    int right;
};

Span span_of(const FormFieldDef &field) { return {field.column, field.column + field.width}; }

int overlap(Span a, Span b) { return std::max(0, std::min(a.right, b.right) - std::max(a.left, b.left)); }

// Columns between A and B; 0 when they touch or overlap.
int gap(Span a, Span b) { return std::max({0, a.left - b.right, b.left - a.right}); }

// How a candidate ranks; the smallest wins.
using Rank = std::tuple<bool /*round the screen*/, bool /*no overlap*/, int /*rows away*/,
                        int /*-overlap*/, int /*gap*/, int /*column*/, int /*field*/>;

}  // namespace

int vertical_neighbour(const FormState &form, int from, int anchor, VerticalMove move) {
    if (!form.valid_field(from) || !form.valid_field(anchor)) return from;
    const int row = form.definition.fields[static_cast<std::size_t>(from)].row;
    const Span aim = span_of(form.definition.fields[static_cast<std::size_t>(anchor)]);
    int best = from;
    Rank best_rank{};
    for (int field = 0; field < form.field_count(); ++field) {
        const FormFieldDef &def = form.definition.fields[static_cast<std::size_t>(field)];
        if (def.row == row || !field_open(form, field)) continue;
        const int ahead = move == VerticalMove::down ? def.row - row : row - def.row;
        const bool round = ahead < 0;
        const int distance = round ? ahead + form_terminal_rows : ahead;
        const Span here = span_of(def);
        const int shared = overlap(aim, here);
        const Rank rank{round, shared == 0, distance, -shared, gap(aim, here), def.column, field};
        if (best == from || rank < best_rank) {
            best = field;
            best_rank = rank;
        }
    }
    return best;
}

}  // namespace bbshost
