/*
 * One macro list names every string key, and it is expanded twice: first into a constant per key,
 * then into the ALL_KEYS array of pointers to those constants. A key is therefore added or removed
 * in one place, and the array follows in list order. The constants hold key names, not display
 * text, so renaming an entry also changes the string that a catalogue would be searched for. Each
 * line of the list except the last must end in a backslash. Headings inside it must be block
 * comments, because a line comment would swallow the joined lines after it.
 */
#pragma once

// String keys: each constant holds its own name, so a key with no catalogue text shows
// itself. Grouped by the part of the interface that uses them.

#define QUILLMARK_STRING_KEYS(X)                                                                   \
    /* Names of workspace controls for assistive tools */                                          \
    X(A11Y_TOPIC_DONE_SHARE)                                                                       \
    X(A11Y_MOVE_ITEM_UP)                                                                           \
    X(A11Y_MOVE_ITEM_DOWN)                                                                         \
    X(A11Y_ITEM_MORE_ACTIONS)                                                                      \
    X(A11Y_SHOW_ITEM_TASK)                                                                         \
    X(A11Y_HIDE_ITEM_TASK)                                                                         \
    X(A11Y_ACCOUNT)                                                                                \
    X(A11Y_SHOW_TOPICS)                                                                            \
    X(A11Y_HIDE_TOPICS)                                                                            \
    X(A11Y_MINIMISE_WINDOW)                                                                        \
    X(A11Y_MAXIMISE_WINDOW)                                                                        \
    X(A11Y_NEXT_TIP)                                                                               \
    X(A11Y_DISMISS_TIP)                                                                            \
    /* Application */                                                                              \
    X(APP_NAME)                                                                                    \
    X(APP_WINDOW_TITLE)                                                                            \
    /* Sidebar and topic lists */                                                                  \
    X(SIDEBAR_EMPTY_STATE)                                                                         \
    X(SIDEBAR_EMPTY_STATE_CTA)                                                                     \
    X(SIDEBAR_NEW_TOPIC_BUTTON)                                                                    \
    X(TOPICS_HEADING)                                                                              \
    /* Items panel and item cards */                                                               \
    X(ITEMS_PANEL_EMPTY_STATE)                                                                     \
    X(ITEMS_PANEL_EMPTY_STATE_CTA)                                                                 \
    X(ITEMS_PANEL_SELECT_TOPIC_PLACEHOLDER)                                                        \
    X(ITEMS_PANEL_ADD_ITEM_CTA)                                                                    \
    X(ITEM_CARD_TASK_LABEL)                                                                        \
    X(ITEM_CARD_REVIEW_CHIP)                                                                       \
    X(ITEM_CARD_MENU_EDIT)                                                                         \
    X(TIME_UNIT_HOUR_SHORT)                                                                        \
    X(TIME_UNIT_MINUTE_SHORT)                                                                      \
    /* Filters and status chips */                                                                 \
    X(FILTER_ALL)                                                                                  \
    X(FILTER_TODO)                                                                                 \
    X(FILTER_DONE)                                                                                 \
    X(FILTER_IN_PROGRESS)                                                                          \
    X(ITEM_STATUS_TODO)                                                                            \
    X(ITEM_STATUS_DONE)                                                                            \
    /* Home view */                                                                                \
    X(HOME_EMPTY_STATE)                                                                            \
    X(HOME_CARD_DONE_COUNT)                                                                        \
    X(REVIEW_DUE_ENTRY)                                                                            \
    X(HOME_REVIEW_FORECAST)                                                                        \
    /* Topic dialogs */                                                                            \
    X(DIALOG_ADD_TOPIC_TITLE)                                                                      \
    X(DIALOG_EDIT_TOPIC_TITLE)                                                                     \
    X(DIALOG_ADD_TOPIC_NAME_LABEL)                                                                 \
    X(DIALOG_ADD_TOPIC_NAME_HINT)                                                                  \
    X(DIALOG_ADD_TOPIC_DESC_LABEL)                                                                 \
    X(DIALOG_ADD_TOPIC_DESC_HINT)                                                                  \
    X(DIALOG_ADD_TOPIC_COLOR_LABEL)                                                                \
    X(DIALOG_ADD_TOPIC_CATEGORY_LABEL)                                                             \
    X(DIALOG_ADD_TOPIC_NO_CATEGORY)                                                                \
    X(DIALOG_ADD_TOPIC_AI_LABEL)                                                                   \
    X(DIALOG_ADD_TOPIC_AI_DESC)                                                                    \
    X(COLOR_NAME_BLUE)                                                                             \
    X(COLOR_NAME_RED)                                                                              \
    X(COLOR_NAME_GREEN)                                                                            \
    X(COLOR_NAME_YELLOW)                                                                           \
    X(COLOR_NAME_ORANGE)                                                                           \
    X(COLOR_NAME_PURPLE)                                                                           \
    X(VALIDATION_NAME_REQUIRED)                                                                    \
    /* Item dialogs */                                                                             \
    X(DIALOG_ADD_ITEM_TITLE)                                                                       \
    X(DIALOG_EDIT_ITEM_TITLE)                                                                      \
    X(DIALOG_ITEM_TITLE_FIELD_LABEL)                                                               \
    X(DIALOG_ITEM_TITLE_FIELD_HINT)                                                                \
    X(DIALOG_ITEM_NOTES_LABEL)                                                                     \
    X(DIALOG_ADD_ITEM_BODY_PLACEHOLDER)                                                            \
    X(DIALOG_ITEM_TIME_LABEL)                                                                      \
    X(DIALOG_ADD_ITEM_TIME_SUFFIX)                                                                 \
    X(DIALOG_ADD_ITEM_ORDER_LABEL)                                                                 \
    X(VALIDATION_TITLE_REQUIRED)                                                                   \
    /* Dialog buttons */                                                                           \
    X(DIALOG_BTN_CREATE)                                                                           \
    X(DIALOG_BTN_CANCEL)                                                                           \
    X(DIALOG_BTN_ADD)                                                                              \
    X(DIALOG_BTN_SAVE)                                                                             \
    X(DIALOG_BTN_DELETE)                                                                           \
    X(DIALOG_BTN_CLOSE)                                                                            \
    /* Item reader */                                                                              \
    X(DIALOG_ITEM_DETAIL_OVERVIEW)                                                                 \
    X(DIALOG_ITEM_DETAIL_TASKS)                                                                    \
    X(DIALOG_ITEM_DETAIL_READING)                                                                  \
    X(DIALOG_ITEM_DETAIL_EXERCISE)                                                                 \
    X(DIALOG_ITEM_DETAIL_NO_READING)                                                               \
    X(DIALOG_ITEM_DETAIL_NO_EXERCISE)                                                              \
    X(DIALOG_ITEM_DETAIL_PRACTICE)                                                                 \
    X(DIALOG_ITEM_DETAIL_NO_PRACTICE)                                                              \
    X(DIALOG_BTN_MARK_READ)                                                                        \
    X(DIALOG_BTN_MARK_UNREAD)                                                                      \
    X(DIALOG_BTN_GENERATE_TASK)                                                                    \
    X(DIALOG_BTN_GENERATE_PRACTICE)                                                                \
    X(ERR_AI_NOT_CONFIGURED)                                                                       \
    X(ERR_AI_UNREACHABLE)                                                                          \
    X(ERR_GENERATE_EXERCISE)                                                                       \
    X(ERR_SAVE_EXERCISE)                                                                           \
    /* Review session */                                                                           \
    X(REVIEW_SESSION_TITLE)                                                                        \
    X(REVIEW_SHOW_NOTES)                                                                           \
    X(REVIEW_KEYS_HINT)                                                                            \
    X(REVIEW_GRADE_AGAIN)                                                                          \
    X(REVIEW_GRADE_HARD)                                                                           \
    X(REVIEW_GRADE_GOOD)                                                                           \
    X(REVIEW_GRADE_EASY)                                                                           \
    X(REVIEW_SUMMARY_HEADING)                                                                      \
    X(REVIEW_SUMMARY_COUNT)                                                                        \
    X(REVIEW_SUMMARY_GRADE)                                                                        \
    /* Delete confirmations */                                                                     \
    X(DIALOG_DELETE_TOPIC_TITLE)                                                                   \
    X(DIALOG_DELETE_TOPIC_MSG)                                                                     \
    X(DIALOG_DELETE_TOPIC_FALLBACK_NAME)                                                           \
    X(DIALOG_DELETE_ITEM_TITLE)                                                                    \
    X(DIALOG_DELETE_ITEM_MSG)                                                                      \
    X(DIALOG_DELETE_ITEM_FALLBACK_TITLE)                                                           \
    /* Search */                                                                                   \
    X(SEARCH_PLACEHOLDER)                                                                          \
    X(SPOTLIGHT_PROMPT)                                                                            \
    X(SPOTLIGHT_EMPTY_STATE)                                                                       \
    X(SPOTLIGHT_HINT_NAVIGATE)                                                                     \
    X(SPOTLIGHT_HINT_SELECT)                                                                       \
    X(SPOTLIGHT_HINT_CLOSE)                                                                        \
    X(SPOTLIGHT_KIND_TOPIC)                                                                        \
    X(SPOTLIGHT_KIND_ITEM)                                                                         \
    /* Notifications and their banner */                                                           \
    X(NOTIFICATION_URGENT_MESSAGE)                                                                 \
    X(NOTIF_TEST_BODY)                                                                             \
    X(NOTIF_BANNER_MSG_MISSING_DEPENDENCY)                                                         \
    X(NOTIF_BANNER_MSG_SEND_FAILED)                                                                \
    X(NOTIF_BANNER_OPEN_SETTINGS)                                                                  \
    X(NOTIF_REVIEW_DUE)                                                                            \
    /* Reminder day names (array values) */                                                        \
    X(REMINDERS_DAY_LABELS)                                                                        \
    X(REMINDERS_DAY_FULL_NAMES)                                                                    \
    /* App bar and its menu */                                                                     \
    X(MENU_SIGN_OUT)                                                                               \
    X(MENU_TIPS)                                                                                   \
    X(APP_BAR_UPDATE_TOOLTIP)                                                                      \
    /* Working offline */                                                                          \
    X(APP_BAR_OFFLINE)                                                                             \
    X(OFFLINE_WRITE_DROPPED)                                                                       \
    X(OFFLINE_SIGN_OUT_UNSENT)                                                                     \
    X(OFFLINE_NEEDS_NETWORK)                                                                       \
    X(SETTINGS_SYNC_WAITING)                                                                       \
    /* Tips */                                                                                     \
    X(TIPS_DIALOG_TITLE)                                                                           \
    X(TIPS_BADGE_NEW)                                                                              \
    X(TIPS_BTN_GOT_IT)                                                                             \
    /* Settings dialog, shell and appearance */                                                    \
    X(SETTINGS_DIALOG_TITLE)                                                                       \
    X(SETTINGS_SECTION_APPEARANCE)                                                                 \
    X(SETTINGS_SECTION_DATA)                                                                       \
    X(SETTINGS_SECTION_REMINDERS)                                                                  \
    X(SETTINGS_SECTION_REVIEW)                                                                     \
    X(SETTINGS_SECTION_UPDATES)                                                                    \
    X(SETTINGS_SECTION_LANGUAGE)                                                                   \
    X(SETTINGS_THEME_HEADING)                                                                      \
    X(SETTINGS_THEME_LIGHT)                                                                        \
    X(SETTINGS_THEME_DARK)                                                                         \
    X(SETTINGS_THEME_SYSTEM)                                                                       \
    /* Settings, reminders page */                                                                 \
    X(SETTINGS_REMINDERS_ENABLE)                                                                   \
    X(SETTINGS_REMINDERS_START)                                                                    \
    X(SETTINGS_REMINDERS_END)                                                                      \
    X(SETTINGS_REMINDERS_DAYS)                                                                     \
    X(SETTINGS_REMINDERS_COUNT)                                                                    \
    X(SETTINGS_REMINDERS_COUNT_SUFFIX)                                                             \
    X(SETTINGS_REMINDERS_LIMIT_RANGE)                                                              \
    X(SETTINGS_REMINDERS_RANGE_START)                                                              \
    X(SETTINGS_REMINDERS_RANGE_END)                                                                \
    X(SETTINGS_REMINDERS_SAVED)                                                                    \
    X(SETTINGS_REMINDERS_SAVING)                                                                   \
    X(SETTINGS_REMINDERS_WINDOW_REVERSED)                                                          \
    /* Settings, review page */                                                                    \
    X(SETTINGS_REVIEW_RETENTION)                                                                   \
    X(SETTINGS_REVIEW_RETENTION_HINT)                                                              \
    X(SETTINGS_REVIEW_DAILY_CAP)                                                                   \
    X(SETTINGS_REVIEW_SAVE_FAILED)                                                                 \
    /* Reminder control: answers, interval line, quiet hours, pause */                             \
    X(NOTIF_ACTION_OPEN)                                                                           \
    X(NOTIF_ACTION_MARK_READ)                                                                      \
    X(NOTIF_ACTION_SNOOZE)                                                                         \
    X(REMINDERS_INTERVAL_EVERY)                                                                    \
    X(REMINDERS_STEP_DAYS)                                                                         \
    X(REMINDERS_STEP_HOURS)                                                                        \
    X(REMINDERS_STEP_MINUTES)                                                                      \
    X(SETTINGS_REMINDERS_QUIET_HOURS)                                                              \
    X(SETTINGS_REMINDERS_QUIET_HINT)                                                               \
    X(SETTINGS_REMINDERS_PAUSE)                                                                    \
    X(PAUSE_FOR_HOUR)                                                                              \
    X(PAUSE_UNTIL_MORNING)                                                                         \
    X(PAUSE_UNTIL_RESUMED)                                                                         \
    X(PAUSE_RESUME)                                                                                \
    X(PAUSE_STATUS_UNTIL)                                                                          \
    X(PAUSE_STATUS_INDEFINITE)                                                                     \
    /* Settings, data page */                                                                      \
    X(SETTINGS_EXPORT_PROGRESS)                                                                    \
    X(SETTINGS_EXPORT_DIALOG_TITLE)                                                                \
    X(SETTINGS_EXPORT_FAILED)                                                                      \
    X(SETTINGS_EXPORT_LOAD_FAILED)                                                                 \
    X(SETTINGS_LAST_SYNCED)                                                                        \
    X(SETTINGS_LAST_SYNCED_NEVER)                                                                  \
    X(SETTINGS_LAST_SYNCED_FROM)                                                                   \
    X(SETTINGS_UNKNOWN_DEVICE)                                                                     \
    X(SETTINGS_BTN_SYNC_NOW)                                                                       \
    X(SETTINGS_SYNCING)                                                                            \
    X(SETTINGS_SYNC_DONE)                                                                          \
    X(SETTINGS_SYNC_UP_TO_DATE)                                                                    \
    X(SETTINGS_SYNC_ERROR)                                                                         \
    /* Settings, updates page */                                                                   \
    X(SETTINGS_CURRENT_VERSION)                                                                    \
    X(SETTINGS_LAST_CHECKED)                                                                       \
    X(SETTINGS_BTN_CHECK_NOW)                                                                      \
    X(SETTINGS_CHECKING_UPDATES)                                                                   \
    X(SETTINGS_UPDATE_AVAILABLE)                                                                   \
    X(SETTINGS_UP_TO_DATE)                                                                         \
    X(SETTINGS_UPDATE_CHECK_FAILED)                                                                \
    X(SETTINGS_BTN_UPDATE_RESTART)                                                                 \
    X(SETTINGS_UPDATING)                                                                           \
    X(SETTINGS_UPDATE_APPLY_FAILED)                                                                \
    /* Update banner */                                                                            \
    X(UPDATE_BANNER_MSG)                                                                           \
    X(UPDATE_BANNER_DOWNLOAD)                                                                      \
    X(UPDATE_BANNER_UPDATE_RESTART)                                                                \
    X(UPDATE_BANNER_UPDATING)                                                                      \
    X(UPDATE_BANNER_UPDATE_FAILED)                                                                 \
    X(UPDATE_BANNER_DISMISS)                                                                       \
    /* Tray menu */                                                                                \
    X(TRAY_OPEN)                                                                                   \
    X(TRAY_PAUSE_NOTIFICATIONS)                                                                    \
    X(TRAY_QUIT)                                                                                   \
    /* Error messages shown in the error toast */                                                  \
    X(ERR_LOAD_TOPICS)                                                                             \
    X(ERR_SAVE_TOPIC)                                                                              \
    X(ERR_DELETE_TOPIC)                                                                            \
    X(ERR_GENERATE_STEPS)                                                                          \
    X(ERR_LOAD_ITEMS)                                                                              \
    X(ERR_SAVE_ITEM)                                                                               \
    X(ERR_DELETE_ITEM)                                                                             \
    X(ERR_SCHEDULE)                                                                                \
    X(ERR_REMINDER)                                                                                \
    /* Keyboard shortcuts */                                                                       \
    X(SHORTCUT_SHEET_TITLE)                                                                        \
    X(SHORTCUT_OPEN_NTH_TOPIC)                                                                     \
    X(SHORTCUT_SHOW_SHEET)                                                                         \
    X(SHORTCUT_OPEN_TOPIC_FIRST)                                                                   \
    /* Names for assistive technology in the dialogs */                                            \
    X(A11Y_DIALOG_STEP_DOWN)                                                                       \
    X(A11Y_DIALOG_STEP_UP)                                                                         \
    /* Sign-in and registration */                                                                 \
    X(AUTH_SIGNIN_ACTION)                                                                          \
    X(AUTH_SIGNIN_HEADING)                                                                         \
    X(AUTH_SIGNIN_SUBHEADING)                                                                      \
    X(AUTH_EMAIL_PLACEHOLDER)                                                                      \
    X(AUTH_PASSWORD_PLACEHOLDER)                                                                   \
    X(AUTH_CREATE_ACCOUNT_LINK)                                                                    \
    X(AUTH_CREATE_ACCOUNT_ACTION)                                                                  \
    X(AUTH_REGISTER_HEADING)                                                                       \
    X(AUTH_REGISTER_SUBHEADING)                                                                    \
    X(AUTH_NAME_PLACEHOLDER)                                                                       \
    X(AUTH_TERMS_OF_SERVICE)                                                                       \
    X(AUTH_PRIVACY_POLICY)                                                                         \
    X(AUTH_AGREE_TERMS_TEMPLATE)                                                                   \
    X(AUTH_SIGNIN_LINK)                                                                            \
    X(AUTH_ERR_NAME_REQUIRED)                                                                      \
    X(AUTH_ERR_EMAIL_REQUIRED)                                                                     \
    X(AUTH_ERR_PASSWORD_TOO_SHORT)                                                                 \
    X(AUTH_ERR_MUST_AGREE)                                                                         \
    X(AUTH_REGISTER_CHECK_EMAIL)

namespace strings {

// Turns one entry into a definition: X(APP_NAME) becomes inline constexpr char APP_NAME[] =
// "APP_NAME";, an array of 9 characters with the closing null. Being inline, each constant is a
// single object shared by all the sources that include the header. The # operator takes the name
// as written, but the constant's own name is open to macro replacement, so a macro of the same
// name defined earlier by another header would rename the constant and not its text. Listing a key
// twice defines it twice and does not compile.
#define QUILLMARK_DECLARE_KEY(name) inline constexpr char name[] = #name;
// No semicolon follows because each expansion brings its own. This expansion must stay ahead of
// ALL_KEYS, whose initialisers are the constants defined here. That array takes its length from
// the list, from A11Y_TOPIC_DONE_SHARE to AUTH_REGISTER_CHECK_EMAIL, and the comma after its last
// entry is allowed in an initialiser. Its elements are plain character pointers, so == compares
// addresses; compare the text to match a key that came from elsewhere. The two helper macros are
// undefined after use, while QUILLMARK_STRING_KEYS stays defined for whoever includes the header.
QUILLMARK_STRING_KEYS(QUILLMARK_DECLARE_KEY)
#undef QUILLMARK_DECLARE_KEY

#define QUILLMARK_LIST_KEY(name) name,
inline constexpr const char* ALL_KEYS[] = {QUILLMARK_STRING_KEYS(QUILLMARK_LIST_KEY)};
#undef QUILLMARK_LIST_KEY

} // namespace strings
