// form_spatial.h - where Up and Down lead on a form's screen. On a grid such
// as the rate form (a row of seven times per channel group) or the class
// form (CLASS, SUR and GRP per row) the user moves through a column, not
// through the template order.
//
// From field FROM, aiming at the columns of field ANCHOR (FROM itself, or
// the field where a run of Up and Down keys began), Up picks among the open
// fields on other rows, in this order of preference:
//
//   1. a field above whose columns overlap ANCHOR's: the nearest such row,
//      so that a protected field in the column is jumped over;
//   2. any field above: the nearest row, and on it the field nearest to
//      ANCHOR's columns (the rate form's RATE field above the grid);
//   3. round the screen, as Tab goes round the form: the same two rules from
//      the bottom row upwards (from the top of the rate grid in edit mode,
//      where RATE is locked, Up goes to DONE).
//
// Down is the same downwards, going round from the top row. Ties go to the
// larger overlap, then to the field further left. Fields on FROM's own row
// are never chosen: Left and Right move inside a field, Tab along the row.
#pragma once

#include "bbshost/forms/form_state.h"

namespace bbshost {

enum class VerticalMove { up, down };

// The open field MOVE leads to from FROM, aiming at ANCHOR's columns (see
// above). Returns FROM when no other row has an open field, or FROM or
// ANCHOR is no field of FORM.
int vertical_neighbour(const FormState &form, int from, int anchor, VerticalMove move);

}  // namespace bbshost
