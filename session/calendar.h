// Calendar and time functions for clocks and month calendars: the current
// date, month layouts, and month and weekday names from the LC_TIME locale.
//
// Contract: buffers are the caller's, with their size in bytes; a text that
// does not fit gives 0 and unspecified buffer content. Months are 1 to 12,
// weekdays 0 (Sunday) to 6 (Saturday). Every date is taken at noon, so that
// a daylight-saving change at midnight cannot move it. Output pointers may
// be null. Nothing is printed.
#pragma once

// The current local time formatted with format; the length written.
int kl_strftime(char* buffer, int size, const char* format);
// The locale's standalone full month name ("%OB", the form for a heading);
// any month is reduced to 1..12 (0 is December, 13 January).
int kl_month_name(int month, char* buffer, int size);
// The locale's abbreviated weekday name ("%a"); any weekday is reduced to
// 0..6 (-1 is Saturday, 7 Sunday).
int kl_wday_short(int weekday, char* buffer, int size);
// The abbreviated weekday name of year-month-day, normalised (day 32 of
// January is 1 February); 0 and an empty buffer when the date cannot be
// represented.
int kl_wday_name_ymd(int year, int month, int day, char* buffer, int size);
// Today's date, the weekday of the 1st of this month and its number of days;
// the number of days, or -1.
int kl_month_info(int* year, int* month, int* day, int* first_wday, int* days);
// The same facts, without the day, for the month offset months after this
// one (negative: before); the number of days, or -1.
int kl_month_info_off(int offset, int* year, int* month, int* first_wday, int* days);
// The locale's first day of the week, 0 to 6.
int kl_week_start();
// Today's date; the day of the month, or -1.
int kl_today(int* year, int* month, int* day);
