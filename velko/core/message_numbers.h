/*
 * message_numbers.h - the numbers of the options, messages and form screens
 * the module uses in its message file "velko.mcv", and the version text.
 * The wording belongs to the message file; the module fixes only the numbers
 * and the arguments noted here.
 */
#ifndef VELKO_CORE_MESSAGE_NUMBERS_H
#define VELKO_CORE_MESSAGE_NUMBERS_H

#define VELKO_MESSAGE_FILE_NAME "velko.mcv"
#define VELKO_DESCRIPTION_FILE_NAME "VELKO.MDF"

/* First argument of messages 10, 25 and 26. */
#define VELKO_VERSION_TEXT "1.03"

enum {
    OPTION_SHOW_LOGON_RATE = 3,       /* yes/no */
    OPTION_LOGON_RATE_OFFSET = 4,     /* number 0 .. 32767 */
    OPTION_CLASS_FLAG = 5,            /* yes/no */
    OPTION_RATES_FOLLOW_CHANGES = 6,  /* yes/no; no when the file leaves it out */
    OPTION_CATCH_UP = 7,              /* yes/no; no when the file leaves it out */
    OPTION_PRICE_PLAN = 31            /* yes/no; no when the file leaves it out */
};

enum {
    MSG_NO_CONSOLE = 8,        /* no arguments: console refused */
    MSG_SEPARATOR = 9,         /* no arguments: head of menus, lists, form ends */
    MSG_MAIN_TITLE = 10,       /* text: version */
    MSG_MAIN_MENU = 11,        /* no arguments */
    MSG_RATE_TITLE = 12,       /* no arguments */
    MSG_RATE_MENU = 13,        /* no arguments */
    MSG_LIST_HEAD = 14,        /* no arguments */
    MSG_LIST_RATE = 15,        /* number: a rate */
    MSG_LIST_END = 16,         /* no arguments */
    MSG_DELETED = 17,          /* number: the rate deleted */
    MSG_RATE_PROMPT = 18,      /* no arguments */
    MSG_VIEW_HEAD = 21,        /* no arguments */
    MSG_VIEW_GROUP = 22,       /* numbers: channel group, its rate in force */
    MSG_VIEW_END = 23,         /* no arguments */
    MSG_GROUP_PROMPT = 24,     /* no arguments */
    MSG_RATE_NOTICE = 25,      /* texts: version, per-minute figure */
    MSG_TURNED_AWAY = 26,      /* text: version */
    MSG_RATES_RESOLVED = 27,   /* no arguments: rates in force resolved again */
    SCREEN_RATE_FORM = 28,
    SCREEN_GROUP_FORM = 29,
    SCREEN_CLASS_FORM = 30
};

#endif
