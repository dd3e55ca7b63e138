// charge_row.h - one charge as the charge journal records it: a fixed-size
// row, written as it is in memory (little-endian, this layout), so that a
// tick's rows are appended with one write and read back without parsing.
//
// The journal (charge_journal.h) holds batches of these rows, one batch per
// tick or routine; the fold (fold_target.h) carries them into the ledger and
// the balances of the accounts database.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bbs/host_session.h"

namespace bbshost {

struct ChargeRow {
    uint64_t seq;            // journal sequence, 1 up, no gaps
    int64_t moment;          // host clock civil time, seconds since 1970-01-01 00:00:00 (no zone)
    int64_t charged;         // taken from the balance
    int64_t balance;         // the balance after the charge, as the host kept it
    int32_t amount;          // asked (0 or more)
    int16_t channel;
    int16_t channel_group;
    int16_t flag;            // 1 post-paid
    int16_t kind;            // the charge kind (CHARGE_TIME, ...)
    char user_id[USER_ID_SIZE];        // zero-terminated, zero-filled
    char class_name[CLASS_NAME_SIZE];  // zero-terminated, zero-filled
    char reserved[6];        // zero
};

static_assert(sizeof(ChargeRow) == 96, "charge row size");
static_assert(offsetof(ChargeRow, seq) == 0);
static_assert(offsetof(ChargeRow, moment) == 8);
static_assert(offsetof(ChargeRow, charged) == 16);
static_assert(offsetof(ChargeRow, balance) == 24);
static_assert(offsetof(ChargeRow, amount) == 32);
static_assert(offsetof(ChargeRow, channel) == 36);
static_assert(offsetof(ChargeRow, channel_group) == 38);
static_assert(offsetof(ChargeRow, flag) == 40);
static_assert(offsetof(ChargeRow, kind) == 42);
static_assert(offsetof(ChargeRow, user_id) == 44);
static_assert(offsetof(ChargeRow, class_name) == 74);
static_assert(offsetof(ChargeRow, reserved) == 90);

}  // namespace bbshost
