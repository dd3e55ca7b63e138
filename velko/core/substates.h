/*
 * substates.h - the values the module keeps in SessionRecord.substate, its
 * own per-user state. The host sets 0 when a user logs on and when a user
 * enters the module; everything else is the module's.
 *
 * While the logon routine runs (the user is logging on):
 *   sub-state  meaning
 *   0          class map not looked at yet
 *   1          class settled; the rate notice comes next
 *
 * While the user is in the module (the console):
 *   sub-state  meaning
 *   0          entering the module, nothing shown yet
 *   11         main menu shown, waiting for C, R or X
 *   13         rate menu shown, waiting for A, D, E, L, P, R, S or X
 *   19         waiting for the rate whose schedule is to be edited
 *   20         waiting for the rate whose schedule is to be deleted
 *   24         waiting for the channel group whose class map is to be edited
 *
 * A form's completion sets the console sub-state the user returns to.
 */
#ifndef VELKO_CORE_SUBSTATES_H
#define VELKO_CORE_SUBSTATES_H

enum {
    LOGON_PHASE_REMAP = 0,
    LOGON_PHASE_NOTICE = 1
};

enum {
    SUBSTATE_ENTRY = 0,
    SUBSTATE_MAIN_MENU = 11,
    SUBSTATE_RATE_MENU = 13,
    SUBSTATE_EDIT_PROMPT = 19,
    SUBSTATE_DELETE_PROMPT = 20,
    SUBSTATE_GROUP_PROMPT = 24
};

#endif
