/*
 * host_session.h - the host's session, message, output, input, form, timer, clock,
 * account and charging services, as a module sees them.
 *
 * The host runs every module routine on its single thread, one at a time, and
 * sets current_channel, current_user and current_account to the user a routine
 * is called for. Records shared with the host have fixed layouts, checked below.
 * All results are 16-bit unless said otherwise.
 */
#ifndef BBS_HOST_SESSION_H
#define BBS_HOST_SESSION_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* ------------------------------------------------------------------------ */
/* Records the host shares.                                                  */
/* ------------------------------------------------------------------------ */

#pragma pack(push, 1)

/* Session status values (SessionRecord.status). 4, 5 and 6 are a logged-on
 * user; every other value is a channel that is free or not yet logged on. */
enum {
    SESSION_FREE = 0,        /* no caller on the channel */
    SESSION_CONNECTED = 1,   /* caller connected, telnet negotiation */
    SESSION_LOGIN = 2,       /* asked for user id and password */
    SESSION_CHECKING = 3,    /* password being checked */
    SESSION_MENU = 4,        /* logged on, in the host's menu */
    SESSION_IN_MODULE = 5,   /* logged on, inside a module */
    SESSION_IN_FORM = 6,     /* logged on, in a full-screen form */
    SESSION_LEAVING = 7      /* being logged off */
};

/* The logged-on statuses as a range: SESSION_FIRST_LOGGED_ON ..
 * SESSION_LAST_LOGGED_ON. */
enum {
    SESSION_FIRST_LOGGED_ON = SESSION_MENU,
    SESSION_LAST_LOGGED_ON = SESSION_IN_FORM
};

/* Session flags (SessionRecord.flags), set at logon from the account. */
enum {
    SESSION_FLAG_SYSOP = 0x40 /* the account may use sysop functions */
};

/* One channel's session record; session_table holds one per channel, in
 * channel order, SESSION_RECORD_SIZE bytes apart.
 *
 * OFFSET SIZE  FIELD
 *      0    2  status     session status (SESSION_*)
 *      2    2  channel    the channel number
 *      4    2  group      the channel's group (as channel_groups holds it)
 *      6    2  state      module in use: its number, 0 in the host's menu
 *      8    2  substate   the module's own per-user state
 *     10   10  reserved
 *     20    2  flags      SESSION_FLAG_*
 *     22   19  reserved
 */
typedef struct SessionRecord {
    int16_t status;
    int16_t channel;
    int16_t group;
    int16_t state;
    int16_t substate;
    uint8_t reserved1[10];
    int16_t flags;
    uint8_t reserved2[19];
} SessionRecord;

enum { SESSION_RECORD_SIZE = 41 };

/* Account flags (AccountRecord.flags). */
enum {
    ACCOUNT_FLAG_RATE_CONSOLE = 0x01 /* may use a module's rate console */
};

enum { USER_ID_SIZE = 30, CLASS_NAME_SIZE = 16 };

/* The account of a logged-on user.
 *
 * OFFSET SIZE  FIELD
 *      0   30  user_id       user id, zero-terminated
 *     30  178  reserved
 *    208    1  flags         ACCOUNT_FLAG_*
 *    209   47  reserved
 *    256   16  class_name    class, zero-terminated, at most 15 characters
 *    272    4  reserved
 *    276    2  account_word  host's account word, passed back to set_user_class
 *    278    2  reserved
 */
typedef struct AccountRecord {
    char user_id[USER_ID_SIZE];
    uint8_t reserved1[178];
    uint8_t flags;
    uint8_t reserved2[47];
    char class_name[CLASS_NAME_SIZE];
    uint8_t reserved3[4];
    int16_t account_word;
    uint8_t reserved4[2];
} AccountRecord;

enum { ACCOUNT_RECORD_SIZE = 280 };

/* Class flags (HostClassRecord.flags). */
enum {
    CLASS_FLAG_POST_PAID = 0x1000 /* balance may go below zero */
};

/* A record of the host's class file (host_class_file, key 0 class_name).
 *
 * OFFSET SIZE  FIELD
 *      0   16  class_name   upper case, zero-terminated
 *     16   60  description  zero-terminated
 *     76   18  reserved
 *     94    2  flags        CLASS_FLAG_*
 */
typedef struct HostClassRecord {
    char class_name[CLASS_NAME_SIZE];
    char description[60];
    uint8_t reserved[18];
    int16_t flags;
} HostClassRecord;

enum { HOST_CLASS_RECORD_SIZE = 96 };

/* Field descriptor of a running form (form_fields->fields[i]).
 *
 * OFFSET SIZE  FIELD
 *      0    2  row      screen row, 0-based
 *      2    2  column   screen column, 0-based
 *      4    2  width    characters shown
 *      6    2  size     room for the answer, terminator included
 *      8    2  kind     FORM_FIELD_TEXT or FORM_FIELD_MULTICHOICE
 *     10    2  reserved
 *     12    1  flags    FORM_FIELD_PROTECTED
 *     13    3  reserved
 */
typedef struct FormFieldDescriptor {
    int16_t row;
    int16_t column;
    int16_t width;
    int16_t size;
    int16_t kind;
    int16_t reserved1;
    uint8_t flags;
    uint8_t reserved2[3];
} FormFieldDescriptor;

enum { FORM_FIELD_TEXT = 0, FORM_FIELD_MULTICHOICE = 1 };
enum { FORM_FIELD_PROTECTED = 0x80 };

/* The running form's fields: count at 0, the descriptors' address at 4. */
typedef struct FormFields {
    int16_t count;
    int16_t current;
    FormFieldDescriptor *fields;
} FormFields;

#pragma pack(pop)

/* ------------------------------------------------------------------------ */
/* Host data.                                                                */
/* ------------------------------------------------------------------------ */

extern int16_t current_channel;         /* channel being served */
extern SessionRecord *current_user;     /* its session record */
extern AccountRecord *current_account;  /* its account */
extern int16_t *channel_groups;         /* one group word per channel */
extern int16_t channel_count;           /* channels 0 .. channel_count - 1 */
extern SessionRecord *session_table;    /* one session record per channel */
extern int16_t scan_channel;            /* written by a module walking channels */
extern SessionRecord *scan_user;
extern AccountRecord *scan_account;

enum { FORM_ERROR_TEXT_SIZE = 80 };

extern void *form_area;                        /* answer area of reserve_form_space */
extern char *form_answers;                     /* initial answers, formatted by the module */
extern char form_error_text[FORM_ERROR_TEXT_SIZE]; /* reason of a -3 verdict */
extern FormFields *form_fields;                /* fields of the form being prepared or run */

/* ------------------------------------------------------------------------ */
/* Modules.                                                                  */
/* ------------------------------------------------------------------------ */

enum { MODULE_TITLE_SIZE = 25 };

/* The module record: a title and nine routine slots. */
typedef struct ModuleRecord {
    char title[MODULE_TITLE_SIZE];          /* at most 24 characters and a zero */
    int16_t (*logon)(void);                 /* slot 0: a user logs on */
    int16_t (*input)(void);                 /* slot 1: a user in the module sends a line */
    void (*status)(int16_t event);          /* slot 2: a channel event for a user in the module */
    void (*slot3)(void);                    /* slots 3 to 7: unused */
    void (*slot4)(void);
    void (*slot5)(void);
    void (*slot6)(void);
    void (*slot7)(void);
    void (*shutdown)(void);                 /* slot 8: the host shuts down */
} ModuleRecord;

/* The host's status routine for slot 2: event 3 becomes a call of the input
 * routine as for an empty line. */
void default_status_routine(int16_t event);

/* The title text held in the module description file NAME (empty when the
 * file holds none). The text stays valid until the host stops. */
const char *module_title(const char *name);

/* Registers RECORD, which must stay in place until shutdown. Returns the
 * module number (1 or more). */
int16_t register_module(ModuleRecord *record);

/* ------------------------------------------------------------------------ */
/* Message files and options.                                                */
/* ------------------------------------------------------------------------ */

typedef struct HostMessageFile *MESSAGE_FILE;

/* Opens the message file NAME of the data folder and makes it current. A
 * file that is missing or malformed stops start-up with an error naming the
 * file, the line and what was expected. */
MESSAGE_FILE open_message_file(const char *name);
void select_message_file(MESSAGE_FILE file);
void close_message_file(MESSAGE_FILE file);

/* Option NUMBER of the current message file: 1 for yes, 0 for no. */
int16_t yes_no_option(int16_t number);

/* Option NUMBER of the current message file, a number from LOW to HIGH. */
int16_t numeric_option(int16_t number, int16_t low, int16_t high);

/* Formats message NUMBER (0..32767) of the current message file with the
 * arguments its entry declares (16-bit numbers are passed as int, texts as
 * const char *) and adds it to the current user's pending output. NUMBER is
 * an int, the type a 16-bit value is promoted to, since it is the last named
 * parameter before the variable arguments. */
void print_message(int number, ...);

/* Sends CHANNEL's pending output. */
void flush_output(int16_t channel);

/* ------------------------------------------------------------------------ */
/* Command-word input: the words of the user's line, separated by blanks.    */
/* ------------------------------------------------------------------------ */

enum { NO_COMMAND_NUMBER = -32768 }; /* next_command_number's "no number" */

void begin_commands(void);
/* The first character of the next word, folded to upper case, and the word is
 * taken; 0 when no word is left. */
int16_t next_command_char(void);
/* The value of the next word when it is a decimal number (an optional sign and
 * digits; beyond 16 bits it is held at -32767 or 32767), the word then being
 * taken; NO_COMMAND_NUMBER, taking nothing, when the word is not a number or no
 * word is left. */
int16_t next_command_number(void);
/* Non-zero when no word is left. */
int16_t commands_done(void);
/* Drops the words left on the line. */
void end_input(void);

/* ------------------------------------------------------------------------ */
/* Timer and clock.                                                          */
/* ------------------------------------------------------------------------ */

/* Calls ROUTINE once, SECONDS host seconds from now. */
void schedule_call(int16_t seconds, void (*routine)(void));

/* The host's time of day: hours in the top five bits, minutes in the next
 * six, seconds / 2 in the low five. */
uint16_t time_now(void);
/* "HH:MM:SS" for a packed time; the text stays valid until the next call. */
const char *format_time(uint16_t packed);
/* The packed time of "HH:MM" or "HH:MM:SS"; -1 when the text is no time; 0
 * for "00:00:00". */
int16_t parse_time(const char *text);
enum { PARSE_TIME_INVALID = -1 }; /* parse_time's "no time" */
/* Today: 0 Sunday to 6 Saturday. On a holiday of the host this is the
 * weekday the holiday is kept as, not the date's own. */
int16_t day_of_week(void);
/* The day of the week answered on the date DAYS days after today (0 ..
 * DAY_OF_WEEK_AHEAD_MAX; 0 is today, as day_of_week answers it), holidays
 * included: 0 Sunday to 6 Saturday. DAY_OF_WEEK_AHEAD_NONE for DAYS out of
 * range. */
int16_t day_of_week_ahead(int16_t days);
enum { DAY_OF_WEEK_AHEAD_MAX = 7, DAY_OF_WEEK_AHEAD_NONE = -1 };

/* ------------------------------------------------------------------------ */
/* Channels, accounts, classes and charging.                                 */
/* ------------------------------------------------------------------------ */

/* The account record of the user on CHANNEL; an all-zero record when nobody
 * is logged on there. Never null for a channel 0 .. channel_count - 1. */
AccountRecord *account_of_channel(int16_t channel);

/* The host's class record named NAME, or null. */
HostClassRecord *find_class(const char *name);

/* Charge kinds: the fourth argument of charge_channel. */
enum { CHARGE_TIME = 1 };

/* The third argument of charge_channel. */
enum {
    CHARGE_PREPAID = 0,  /* a user who cannot pay is logged off */
    CHARGE_POST_PAID = 1 /* the balance may go below zero */
};

/* Deducts AMOUNT from the balance of the user on CHANNEL and writes a ledger
 * row. FLAG 1 marks a post-paid user, whose balance may go below zero; any
 * other user who cannot pay is told so and logged off. KIND is CHARGE_*.
 * Returns 1 when charged, 0 when nobody is logged on there. */
int16_t charge_channel(int16_t channel, int32_t amount, int16_t flag, int16_t kind);

/* Moves ACCOUNT into class CLASS_NAME. SESSION_ONLY 1 keeps the stored
 * account as it is (the change lasts for this stay), 0 stores it. NOTE 1 logs
 * the change on the host's console. ACCOUNT_WORD is stored in the account's
 * account word. Returns 1 when the class exists and was set. */
int16_t set_user_class(AccountRecord *account, int16_t session_only, const char *class_name,
                       int16_t note, int16_t account_word);

/* set_user_class's SESSION_ONLY and NOTE. */
enum { CLASS_CHANGE_STORED = 0, CLASS_CHANGE_SESSION_ONLY = 1 };
enum { CLASS_CHANGE_QUIET = 0, CLASS_CHANGE_LOGGED = 1 };

/* Shows message NUMBER (0..32767) of the current message file, with its
 * arguments, to the current user and ends the user's stay on the system.
 * NUMBER is an int for the same reason as print_message's. */
void turn_away_user(int number, ...);

/* CHANLIB: posts EVENT for CHANNEL; the host delivers it after the running
 * routine returns. Event 3: call the module's status routine. */
void post_channel_event(int16_t channel, int16_t event);

/* Events of post_channel_event and of the status routine (slot 2). */
enum {
    CHANNEL_EVENT_STATUS = 3 /* call the status routine; the host's own one
                                calls the input routine as for an empty line */
};

/* ------------------------------------------------------------------------ */
/* Price plans: what a line will cost through the week ahead.                */
/* ------------------------------------------------------------------------ */

/* One step of a line's price plan: from this moment on, the caller pays
 * FIGURE credits per minute, until the next step.
 *
 * OFFSET SIZE  FIELD
 *      0    2  day     the date: days after today, 0 (today) .. 7 (the same
 *                      weekday a week on), counted on the host's calendar
 *      2    2  minute  minute of that day's time of day, 0 (00:00) .. 1439
 *                      (23:59)
 *      4    4  figure  credits per minute from then on, 0 or more; or
 *                      PRICE_PLAN_UNKNOWN: the plan says nothing from here on
 */
#pragma pack(push, 1)
typedef struct PricePlanEntry {
    int16_t day;
    int16_t minute;
    int32_t figure;
} PricePlanEntry;
#pragma pack(pop)

enum {
    PRICE_PLAN_ENTRY_SIZE = 8,
    PRICE_PLAN_MAX_ENTRIES = 128, /* steps one announcement may hold */
    PRICE_PLAN_UNKNOWN = -1
};

/* Hands the host the price plan of the caller on CHANNEL: COUNT steps (1 ..
 * PRICE_PLAN_MAX_ENTRIES) at ENTRIES. The first step is the price now, at
 * day 0 and the current minute; each later one is a change, in the order
 * they come, all within the week ahead (before the same minute a week on).
 * The host takes the plan as repeating from week to week after that.
 *
 * The host keeps a copy until the caller's session ends and shows it to the
 * caller. The first plan of a session is told at once (the price now and
 * the next change); a plan announced again for the same caller replaces the
 * one kept, and the caller is told when the price now or the next change
 * differs from what they were told last. So a module that announces the
 * plan again whenever the price on a line changes (or its schedules do)
 * keeps its callers told. A caller in a full-screen form is told once the
 * form is over.
 *
 * Returns 1 when kept; 0, keeping nothing and reporting why, for a channel
 * nobody is logged on to or a plan out of those bounds. */
int16_t announce_price_plan(int16_t channel, int16_t count, const PricePlanEntry *entries);

#ifdef __cplusplus
static_assert(sizeof(PricePlanEntry) == PRICE_PLAN_ENTRY_SIZE, "price plan entry size");
static_assert(offsetof(PricePlanEntry, minute) == 2, "price plan minute offset");
static_assert(offsetof(PricePlanEntry, figure) == 4, "price plan figure offset");
#endif

/* ------------------------------------------------------------------------ */
/* Full-screen forms.                                                        */
/* ------------------------------------------------------------------------ */

/* Mode 0: the answer-area size the form of TEMPLATE on screen message SCREEN
 * needs. Mode 1: prepares that form for the current user (form_fields then
 * describes its fields) and returns the same size. */
int16_t form_room(int16_t screen, const char *template_text, int16_t mode);

/* form_room's MODE. */
enum {
    FORM_ROOM_SIZE = 0,   /* only the answer-area size */
    FORM_ROOM_PREPARE = 1 /* prepare the form as well */
};

/* Makes form_area and form_answers SIZE bytes large. */
void reserve_form_space(int16_t size);
/* Loads the initial answers ANSWERS (NAME=value items, each ended by a zero
 * byte, then one more) into AREA of SIZE bytes. */
void form_load(void *area, int16_t size, const char *answers);
/* Draws the prepared form's fixed text. */
void form_background(void);

typedef int16_t (*FORM_CHECK)(int16_t field, char *answer);

/* Verdicts of a FORM_CHECK and of form_default_check. The host treats the
 * two accepting verdicts alike; a module may use the second to tell its own
 * kinds of acceptance apart. */
enum {
    FORM_CHECK_ACCEPT = -1,      /* the answer stands; the user moves on */
    FORM_CHECK_ACCEPT_ALSO = -2, /* as FORM_CHECK_ACCEPT */
    FORM_CHECK_REFUSE = -3       /* form_error_text is shown; the user stays */
};

typedef void (*FORM_COMPLETION)(int16_t saved);

/* Runs the prepared form for the current user; returns at once. CHECK is called
 * when the user leaves a field: -1 and -2 accept, -3 refuses and shows
 * form_error_text. COMPLETION is called once at the end: non-zero for SAVE. */
void form_run(FORM_CHECK check, FORM_COMPLETION completion);
/* Copies at most SIZE - 1 characters of FIELD's answer into DESTINATION, and a
 * terminator. */
void form_answer(int16_t field, char *destination, int16_t size);
/* The host's own verdict on ANSWER for FIELD: -1 accepts; -3 (with
 * form_error_text) refuses a MULTICHOICE answer that is none of its values. */
int16_t form_default_check(int16_t field, const char *answer);
/* 7: rings the bell and shows form_error_text as a notice. */
void form_notice(int16_t code);

/* form_notice's CODE. */
enum { FORM_NOTICE_BELL = 7 /* the bell, then form_error_text as a notice */ };

/* Readies the user's terminal for a form (clears the form state). */
void form_prelude(void);

#ifdef __cplusplus
}

static_assert(sizeof(SessionRecord) == SESSION_RECORD_SIZE, "session record size");
static_assert(offsetof(SessionRecord, state) == 6, "session state offset");
static_assert(offsetof(SessionRecord, substate) == 8, "session sub-state offset");
static_assert(offsetof(SessionRecord, flags) == 20, "session flags offset");
static_assert(sizeof(AccountRecord) == ACCOUNT_RECORD_SIZE, "account record size");
static_assert(offsetof(AccountRecord, flags) == 208, "account flags offset");
static_assert(offsetof(AccountRecord, class_name) == 256, "account class offset");
static_assert(offsetof(AccountRecord, account_word) == 276, "account word offset");
static_assert(sizeof(HostClassRecord) == HOST_CLASS_RECORD_SIZE, "class record size");
static_assert(offsetof(HostClassRecord, flags) == 94, "class flags offset");
static_assert(sizeof(FormFieldDescriptor) == 16, "field descriptor size");
static_assert(offsetof(FormFieldDescriptor, flags) == 12, "field flags offset");
static_assert(offsetof(FormFields, fields) == 4, "field descriptors offset");
#endif

#endif
