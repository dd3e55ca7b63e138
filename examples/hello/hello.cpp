/* hello.cpp - HELLO, the smallest useful module: at each logon it counts the
 * caller's logons in its own record file and greets the caller with the
 * count; its entry in the host menu shows the count and returns to the menu.
 *
 * It knows the host only through the binding headers of sdk/bbs, and the host
 * knows it only through HELLO.MDF: its message file, its record file and its
 * menu entry.
 *
 * HELLOCNT.DAT - LogonCount, 32 bytes (HELLO.MDF declares the same):
 *   OFFSET SIZE  FIELD
 *        0   30  user_id  the caller's user id, zero-terminated
 *       30    2  logons   logons so far
 *   key 0: user_id, unique
 */
#include <stddef.h>
#include <string.h>

#include "bbs/host_record_files.h"
#include "bbs/host_session.h"

namespace {

#pragma pack(push, 1)
typedef struct LogonCount {
    char user_id[USER_ID_SIZE]; /* the caller */
    int16_t logons;             /* logons so far, held at 32767 */
} LogonCount;
#pragma pack(pop)

static_assert(sizeof(LogonCount) == 32, "LogonCount is 32 bytes");
static_assert(offsetof(LogonCount, logons) == 30, "LogonCount.logons at 30");

enum { KEY_USER_ID = 0, MSG_GREETING = 1, MSG_COUNT = 2, LOGONS_HIGHEST = 32767 };

ModuleRecord hello_record;
MESSAGE_FILE hello_messages;
RECORD_FILE hello_counts;

/* Copies at most SIZE - 1 characters of FROM into the cleared TO. */
void copy_text(char *to, size_t size, const char *from) {
    memcpy(to, from, strnlen(from, size - 1));
}

/* The caller's record into COUNT (cleared, with the user id, when there is
 * none yet). Returns 1 when the record was found (it is then the current
 * record of the file), 0 when not. */
int16_t read_count(LogonCount *count) {
    memset(count, 0, sizeof *count);
    copy_text(count->user_id, sizeof count->user_id, current_account->user_id);
    select_record_file(hello_counts);
    LogonCount found;
    memset(&found, 0, sizeof found);
    if (get_record(&found, count->user_id, KEY_USER_ID, GET_EQUAL) == 0) return 0;
    count->logons = found.logons;
    return 1;
}

/* Logon: one more logon for the caller, stored, and the greeting. */
int16_t hello_logon(void) {
    LogonCount count;
    if (read_count(&count) != 0) delete_record(); /* the record found, replaced below */
    if (count.logons < LOGONS_HIGHEST) count.logons++;
    insert_record(&count);
    select_message_file(hello_messages);
    print_message(MSG_GREETING, count.user_id, static_cast<int>(count.logons));
    flush_output(current_channel);
    return 0;
}

/* The menu entry: the count, then back to the host menu. */
int16_t hello_input(void) {
    LogonCount count;
    read_count(&count);
    select_message_file(hello_messages);
    print_message(MSG_COUNT, static_cast<int>(count.logons));
    flush_output(current_channel);
    return 0;
}

void hello_shutdown(void) {
    close_record_file(hello_counts);
    close_message_file(hello_messages);
}

}  // namespace

extern "C" void _INIT__HELLO(void) {
    memset(&hello_record, 0, sizeof hello_record);
    copy_text(hello_record.title, sizeof hello_record.title, module_title("HELLO.MDF"));
    hello_record.logon = hello_logon;
    hello_record.input = hello_input;
    hello_record.status = default_status_routine;
    hello_record.shutdown = hello_shutdown;
    register_module(&hello_record);
    hello_messages = open_message_file("hello.mcv");
    hello_counts = open_record_file("HELLOCNT.DAT", static_cast<int16_t>(sizeof(LogonCount)));
}
