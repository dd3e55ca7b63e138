// host_data.cpp - the data the host exports to its modules. The services that
// own each value keep it up to date; it is defined here once so that every
// service library and every module links against the same objects.
#include "bbs/host_record_files.h"
#include "bbs/host_session.h"

extern "C" {

RECORD_FILE host_class_file = nullptr;

int16_t current_channel = 0;
SessionRecord *current_user = nullptr;
AccountRecord *current_account = nullptr;
int16_t *channel_groups = nullptr;
int16_t channel_count = 0;
SessionRecord *session_table = nullptr;
int16_t scan_channel = 0;
SessionRecord *scan_user = nullptr;
AccountRecord *scan_account = nullptr;

void *form_area = nullptr;
char *form_answers = nullptr;
char form_error_text[FORM_ERROR_TEXT_SIZE] = {};
FormFields *form_fields = nullptr;

}
