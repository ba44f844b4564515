// Calendar and time functions over the C library's local time and the
// LC_TIME locale that the platform library's start-up constructor sets.
// Year and month arithmetic runs in 64 bits and is checked before it goes
// into a time record, so no input can overflow.
#include "session/calendar.h"

#include <climits>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <langinfo.h>

namespace {

constexpr int NOON = 12;
// glibc's _NL_TIME_FIRST_WEEKDAY: the first day of the week, 1 (Sunday) to 7.
constexpr nl_item FIRST_WEEKDAY_ITEM = 131176;

int format_tm(char* buffer, int size, const char* format, const tm& t) {
    if (buffer == nullptr || size <= 0 || format == nullptr)
        return 0;
    return static_cast<int>(strftime(buffer, static_cast<size_t>(size), format, &t));
}

void put(int* out, int value) {
    if (out != nullptr)
        *out = value;
}

bool now_local(tm* t) {
    time_t now = time(nullptr);
    return now != static_cast<time_t>(-1) && localtime_r(&now, t) != nullptr;
}

// Sets t to noon on day of the month that lies months_from_1900 months
// after January 1900 and normalises it; false when it cannot be represented.
bool set_noon(tm* t, int64_t months_from_1900, int64_t day) {
    int64_t year = months_from_1900 / 12;
    int64_t mon = months_from_1900 % 12;
    if (mon < 0) {
        mon += 12;
        year -= 1;
    }
    if (year < INT_MIN || year > INT_MAX || day < INT_MIN || day > INT_MAX)
        return false;
    t->tm_year = static_cast<int>(year);
    t->tm_mon = static_cast<int>(mon);
    t->tm_mday = static_cast<int>(day);
    t->tm_hour = NOON;
    t->tm_min = 0;
    t->tm_sec = 0;
    t->tm_isdst = -1;
    return mktime(t) != static_cast<time_t>(-1);
}

// Year, month and first weekday of the month months_from_1900 months after
// January 1900, and its number of days; -1 when out of range.
int month_facts(const tm& base, int64_t months_from_1900, int* year, int* month, int* first_wday,
                int* days) {
    tm first = base;
    if (!set_noon(&first, months_from_1900, 1) || first.tm_year > INT_MAX - 1900)
        return -1;
    // Day 0 of the next month is the last day of this one.
    tm last = first;
    int64_t next = static_cast<int64_t>(first.tm_year) * 12 + first.tm_mon + 1;
    if (!set_noon(&last, next, 0))
        return -1;
    put(year, first.tm_year + 1900);
    put(month, first.tm_mon + 1);
    put(first_wday, first.tm_wday);
    put(days, last.tm_mday);
    return last.tm_mday;
}

}  // namespace

int kl_strftime(char* buffer, int size, const char* format) {
    tm t{};
    if (!now_local(&t))
        return 0;
    return format_tm(buffer, size, format, t);
}

int kl_month_name(int month, char* buffer, int size) {
    tm t{};
    t.tm_mday = 1;
    t.tm_mon = static_cast<int>(((static_cast<int64_t>(month) - 1) % 12 + 12) % 12);
    // A month heading stands alone: "%OB" is the nominative name, where "%B"
    // in many languages is the form used inside a date ("января" for
    // "январь").
    return format_tm(buffer, size, "%OB", t);
}

int kl_wday_short(int weekday, char* buffer, int size) {
    tm t{};
    t.tm_wday = (weekday % 7 + 7) % 7;
    return format_tm(buffer, size, "%a", t);
}

int kl_wday_name_ymd(int year, int month, int day, char* buffer, int size) {
    tm t{};
    int64_t months = (static_cast<int64_t>(year) - 1900) * 12 + (static_cast<int64_t>(month) - 1);
    if (!set_noon(&t, months, day)) {
        if (buffer != nullptr && size > 0)
            buffer[0] = '\0';
        return 0;
    }
    return format_tm(buffer, size, "%a", t);
}

int kl_month_info(int* year, int* month, int* day, int* first_wday, int* days) {
    tm now{};
    if (!now_local(&now))
        return -1;
    int64_t months = static_cast<int64_t>(now.tm_year) * 12 + now.tm_mon;
    int n = month_facts(now, months, year, month, first_wday, days);
    if (n < 0)
        return -1;
    put(day, now.tm_mday);
    return n;
}

int kl_month_info_off(int offset, int* year, int* month, int* first_wday, int* days) {
    tm now{};
    if (!now_local(&now))
        return -1;
    int64_t months = static_cast<int64_t>(now.tm_year) * 12 + now.tm_mon + offset;
    return month_facts(now, months, year, month, first_wday, days);
}

int kl_week_start() {
    const char* v = nl_langinfo(FIRST_WEEKDAY_ITEM);
    if (v == nullptr || v[0] < 1 || v[0] > 7)
        return 1;
    return v[0] - 1;
}

int kl_today(int* year, int* month, int* day) {
    tm now{};
    if (!now_local(&now))
        return -1;
    put(year, now.tm_year + 1900);
    put(month, now.tm_mon + 1);
    put(day, now.tm_mday);
    return now.tm_mday;
}
