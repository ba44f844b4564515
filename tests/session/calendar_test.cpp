// The calendar functions against the C library's own locale data, the
// locale command and Python's calendar module as independent oracles.
#include <gtest/gtest.h>

#include <langinfo.h>

#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>
#include <string>
#include <vector>

#include "session/calendar.h"

namespace {

// Switches LC_TIME for one test and restores it afterwards.
struct Time_Locale {
    // Held as a copy, because the text setlocale returns may be overwritten by a later setlocale
    // call.
    std::string saved;
    bool ok = false;
    explicit Time_Locale(const char* name) {
        saved = setlocale(LC_TIME, nullptr);
        // setlocale returns null and changes nothing when the locale is not installed. Tests
        // assert ok first, so that a missing locale is not mistaken for a wrong name.
        ok = setlocale(LC_TIME, name) != nullptr;
    }
    ~Time_Locale() { setlocale(LC_TIME, saved.c_str()); }
};

// Switches the time zone for one test.
struct Time_Zone {
    std::string saved;
    bool had = false;
    explicit Time_Zone(const char* tz) {
        const char* old = getenv("TZ");
        // Unset and empty are kept apart: without TZ the C library uses the system's zone, while
        // an empty TZ means UTC.
        had = old != nullptr;
        if (had) saved = old;
        setenv("TZ", tz, 1);
        // localtime_r need not reread TZ on its own, so tzset must follow every change of the
        // variable, here and in the destructor.
        tzset();
    }
    ~Time_Zone() {
        if (had) setenv("TZ", saved.c_str(), 1);
        else unsetenv("TZ");
        tzset();
    }
};

// Returns what the shell command wrote to standard output, or empty text if it could not be
// started. The exit status is dropped, so callers notice a failed command only by checking the
// text.
std::string run(const std::string& command) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (f == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    pclose(f);
    return out;
}

std::string month_name(int month) {
    char buf[128];
    int n = kl_month_name(month, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("<none>");
}

std::string wday_short(int weekday) {
    char buf[128];
    int n = kl_wday_short(weekday, buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string("<none>");
}

const char* const LOCALES[] = {"C.UTF-8", "en_US.UTF-8", "de_DE.UTF-8", "fr_FR.UTF-8",
                               "ru_RU.UTF-8", "pl_PL.UTF-8", "el_GR.UTF-8", "ja_JP.UTF-8",
                               "ar_EG.UTF-8"};

// Month headings stand alone: the nominative names (ALTMON), which in many
// languages differ from the forms used inside a date (MON).
TEST(Calendar, Names_Follow_Locale_Data) {
    for (const char* name : LOCALES) {
        SCOPED_TRACE(name);
        Time_Locale loc(name);
        ASSERT_TRUE(loc.ok) << name << " is not installed";
        // Months count from 1 and the langinfo items are consecutive, so month 1 is ALTMON_1
        // itself. Weekdays count from 0 for Sunday, which is ABDAY_1.
        for (int m = 1; m <= 12; m++) EXPECT_EQ(month_name(m), nl_langinfo(ALTMON_1 + m - 1)) << m;
        for (int d = 0; d <= 6; d++) EXPECT_EQ(wday_short(d), nl_langinfo(ABDAY_1 + d)) << d;
    }
}

// Where the two forms differ, the heading is the standalone one, as the
// locale command lists it ("Январь", not "января").
TEST(Calendar, Month_Headings_Are_Standalone_Names) {
    for (const char* name : {"ru_RU.UTF-8", "pl_PL.UTF-8", "el_GR.UTF-8"}) {
        SCOPED_TRACE(name);
        Time_Locale loc(name);
        ASSERT_TRUE(loc.ok) << name << " is not installed";
        // The child process does not inherit this process's setlocale state, so the locale is
        // handed over in LC_ALL.
        std::string listed = run(std::string("LC_ALL=") + name + " locale alt_mon");
        std::vector<std::string> names;
        // The twelve names arrive on one line, separated by semicolons. If there is no newline,
        // find gives npos and substr keeps the whole text.
        std::stringstream in(listed.substr(0, listed.find('\n')));
        for (std::string part; std::getline(in, part, ';');) names.push_back(part);
        ASSERT_EQ(names.size(), 12u) << listed;
        int differ = 0;
        for (int m = 1; m <= 12; m++) {
            EXPECT_EQ(month_name(m), names[static_cast<size_t>(m - 1)]) << m;
            // Adds 1 for each month whose standalone name differs from the form used inside a
            // date. If none did, the comparison above could not tell which of the two forms
            // kl_month_name returns.
            differ += names[static_cast<size_t>(m - 1)] != nl_langinfo(MON_1 + m - 1);
        }
        EXPECT_GT(differ, 0);  // the locale does tell the forms apart
    }
    Time_Locale ru("ru_RU.UTF-8");
    EXPECT_EQ(month_name(1), "Январь");
}

struct Reduce_Case {
    int in;
    int expect;  // 1..12 for months, 0..6 for weekdays
};

TEST(Calendar, Out_Of_Range_Values_Are_Reduced) {
    Time_Locale loc("de_DE.UTF-8");
    ASSERT_TRUE(loc.ok);
    // Months wrap in twelves around 1..12. For INT_MIN, one less is -2147483649, which is 3 modulo
    // 12 and so month 4; that subtraction does not fit an int. For INT_MAX, 2147483646 modulo 12
    // is 6, so month 7.
    const Reduce_Case months[] = {{13, 1}, {0, 12}, {-11, 1}, {25, 1}, {-1, 11}, {INT_MIN, 4}, {INT_MAX, 7}};
    for (const Reduce_Case& c : months)
        EXPECT_EQ(month_name(c.in), nl_langinfo(ALTMON_1 + c.expect - 1)) << c.in;
    // The C++ remainder keeps the sign of the dividend, so -1 % 7 is -1 and has to be lifted to 6.
    // INT_MIN leaves -2, which becomes 5; INT_MAX leaves 1.
    const Reduce_Case days[] = {{7, 0}, {-1, 6}, {-7, 0}, {13, 6}, {INT_MIN, 5}, {INT_MAX, 1}};
    for (const Reduce_Case& c : days) EXPECT_EQ(wday_short(c.in), nl_langinfo(ABDAY_1 + c.expect)) << c.in;
}

TEST(Calendar, Buffers_Too_Small_Give_Zero) {
    Time_Locale loc("C.UTF-8");
    char buf[4];
    EXPECT_EQ(kl_month_name(9, buf, sizeof buf), 0);  // "September"
    EXPECT_EQ(kl_month_name(9, buf, 0), 0);
    EXPECT_EQ(kl_month_name(9, nullptr, 16), 0);
    EXPECT_EQ(kl_wday_short(1, buf, 3), 0);  // "Mon" needs 4
    EXPECT_EQ(kl_wday_short(1, buf, 4), 3);
    EXPECT_EQ(kl_strftime(buf, 4, "%Y-%m-%d"), 0);
    // Converted to size_t, a negative size would turn into a huge one, so it has to be refused
    // before any such conversion.
    EXPECT_EQ(kl_strftime(buf, -1, "%Y"), 0);
    EXPECT_EQ(kl_strftime(buf, 4, nullptr), 0);
    EXPECT_EQ(kl_wday_name_ymd(2024, 1, 1, buf, -3), 0);
}

TEST(Calendar, Week_Start_Matches_Locale_Command) {
    struct Case {
        const char* locale;
        int expect;
    };
    // The expected values count from Sunday as 0, so 1 is Monday and 6 is Saturday.
    const Case cases[] = {{"C.UTF-8", 0}, {"en_US.UTF-8", 0}, {"de_DE.UTF-8", 1},
                          {"fr_FR.UTF-8", 1}, {"ar_EG.UTF-8", 6}, {"ja_JP.UTF-8", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.locale);
        Time_Locale loc(c.locale);
        ASSERT_TRUE(loc.ok);
        EXPECT_EQ(kl_week_start(), c.expect);
        std::string out = run(std::string("LC_ALL=") + c.locale + " locale first_weekday");
        // The command counts weekdays from 1 for Sunday, hence the subtraction: 2 for de_DE
        // becomes 1. Empty output parses as 0 and gives -1, which matches no week start.
        EXPECT_EQ(kl_week_start(), std::atoi(out.c_str()) - 1) << out;
    }
}

TEST(Calendar, Today_And_Strftime_Agree) {
    int y = 0, m = 0, d = 0;
    int day = kl_today(&y, &m, &d);
    EXPECT_EQ(day, d);
    // Each output pointer may be null; the day still comes back as the result.
    EXPECT_EQ(kl_today(nullptr, nullptr, nullptr), d);
    time_t now = time(nullptr);
    tm t{};
    localtime_r(&now, &t);
    EXPECT_EQ(y, t.tm_year + 1900);
    EXPECT_EQ(m, t.tm_mon + 1);
    EXPECT_EQ(d, t.tm_mday);
    char buf[32];
    char expect[32];
    snprintf(expect, sizeof expect, "%04d-%02d-%02d", y, m, d);
    // The returned length leaves out the terminator: four digits, two, two and two dashes make 10.
    EXPECT_EQ(kl_strftime(buf, sizeof buf, "%Y-%m-%d"), 10);
    EXPECT_STREQ(buf, expect);

    int iy = 0, im = 0, id = 0, fw = -1, days = 0;
    int n = kl_month_info(&iy, &im, &id, &fw, &days);
    EXPECT_EQ(n, days);
    EXPECT_EQ(iy, y);
    EXPECT_EQ(im, m);
    EXPECT_EQ(id, d);
    int oy = 0, om = 0, ofw = -1, odays = 0;
    // Offset 0 is the current month, so it has to agree with kl_month_info in every field they
    // share.
    EXPECT_EQ(kl_month_info_off(0, &oy, &om, &ofw, &odays), days);
    EXPECT_EQ(oy, y);
    EXPECT_EQ(om, m);
    EXPECT_EQ(ofw, fw);
    EXPECT_EQ(kl_month_info(nullptr, nullptr, nullptr, nullptr, nullptr), days);
}

// Month layouts for offsets around today and a century either side, in time
// zones with daylight saving, a skipped day and extreme offsets, compared
// with Python's calendar.
TEST(Calendar, Month_Layouts_Match_Python) {
    int y = 0, m = 0;
    kl_today(&y, &m, nullptr);
    std::vector<int> offsets;
    // Forty months each way cross several Januaries, in both directions. The larger offsets below
    // reach a century and, with -24000, two thousand years back.
    for (int o = -40; o <= 40; o++) offsets.push_back(o);
    for (int o : {-1200, -1201, 1200, 1213, -24000}) offsets.push_back(o);
    std::ostringstream script;
    script << "import calendar\nfor o in [";
    for (int o : offsets) script << o << ",";
    // Counts months from year 0 with January as 0, so that one divmod gives year and month.
    // January 2024 with offset -1 is 24288 - 1 = 24287, which splits into 2023 and 11, December.
    // Python's divmod rounds down, and its Monday-based weekday is shifted so that Sunday is 0.
    script << "]:\n t = " << y << " * 12 + " << m - 1 << " + o\n yy, mm = divmod(t, 12)\n"
           << " wd, n = calendar.monthrange(yy, mm + 1)\n print(yy, mm + 1, (wd + 1) % 7, n)\n";
    // The script contains no single quote, so quoting it that way passes it through the shell
    // unchanged, line breaks included.
    std::string out = run("/usr/bin/python3 -c '" + script.str() + "'");
    std::istringstream lines(out);
    std::vector<std::vector<int>> expect;
    for (size_t i = 0; i < offsets.size(); i++) {
        std::vector<int> row(4);
        lines >> row[0] >> row[1] >> row[2] >> row[3];
        expect.push_back(row);
    }
    // A failed or short Python run leaves the stream in a failed state, and the raw output is
    // shown instead of a row of zeros being compared.
    ASSERT_TRUE(lines) << out;

    for (const char* tz : {"UTC", "Europe/Berlin", "America/Sao_Paulo", "Pacific/Apia", "Pacific/Kiritimati"}) {
        SCOPED_TRACE(tz);
        Time_Zone zone(tz);
        for (size_t i = 0; i < offsets.size(); i++) {
            int oy = 0, om = 0, fw = -1, days = 0;
            // Today's date itself may differ by zone; the layout is taken
            // relative to the zone's own today.
            int ty = 0, tm_ = 0;
            kl_today(&ty, &tm_, nullptr);
            // The expected rows were computed from the month seen before the zone changed, so they
            // hold only while the zone is in that same month. GTEST_SKIP returns from the test
            // function, which ends the remaining zones too; the destructor still restores TZ.
            if (ty != y || tm_ != m) GTEST_SKIP() << "month differs in " << tz;
            EXPECT_EQ(kl_month_info_off(offsets[i], &oy, &om, &fw, &days), expect[i][3]) << offsets[i];
            EXPECT_EQ(std::vector<int>({oy, om, fw, days}), expect[i]) << offsets[i];
        }
    }
}

TEST(Calendar, Year_Boundaries_And_Leap_Years) {
    int y = 0, m = 0;
    kl_today(&y, &m, nullptr);
    // Turns an absolute month into an offset from today's. From June 2025, February 2028 is 3 * 12
    // + (2 - 6) = 32 months ahead. A target month of 0 lands on the December before.
    auto facts = [&](int target_year, int target_month) {
        int off = (target_year - y) * 12 + (target_month - m);
        int oy = 0, om = 0, fw = -1, days = 0;
        kl_month_info_off(off, &oy, &om, &fw, &days);
        return std::vector<int>({oy, om, days});
    };
    // The month before a January is the previous year's December.
    EXPECT_EQ(facts(y + 1, 0), std::vector<int>({y, 12, 31}));
    EXPECT_EQ(facts(y, 0), std::vector<int>({y - 1, 12, 31}));
    // These four years cover the Gregorian rule: 2028 divides by 4, 2000 by 400, 2100 by 100 but
    // not by 400, and 2027 by none of them.
    EXPECT_EQ(facts(2028, 2), std::vector<int>({2028, 2, 29}));
    EXPECT_EQ(facts(2000, 2), std::vector<int>({2000, 2, 29}));
    EXPECT_EQ(facts(2100, 2), std::vector<int>({2100, 2, 28}));
    EXPECT_EQ(facts(2027, 2), std::vector<int>({2027, 2, 28}));
}

TEST(Calendar, Extreme_Offsets_Do_Not_Overflow) {
    // Adding today's month count to an offset near INT_MAX exceeds an int. Either a plausible
    // month length or -1 is accepted, but nothing in between.
    for (int off : {INT_MAX, INT_MIN, INT_MAX - 1, INT_MIN + 1}) {
        int oy = 0, om = 0, fw = -1, days = 0;
        int n = kl_month_info_off(off, &oy, &om, &fw, &days);
        if (n >= 0) {
            EXPECT_GE(n, 28) << off;
            EXPECT_LE(n, 31) << off;
        } else {
            EXPECT_EQ(n, -1);
        }
    }
}

TEST(Calendar, Weekday_Of_Dates_Matches_Python) {
    struct Date {
        int y, m, d;
    };
    // Days and months outside their range carry over: January 32 is February 1, March 0 of 1900 is
    // February 28, month 13 of 2024 is January 2025 and month 0 is December 2023. Years 1 and 9999
    // are the limits of Python's datetime.
    const Date dates[] = {{2024, 2, 29}, {2023, 1, 32}, {2000, 1, 1}, {1970, 1, 1}, {2038, 1, 19},
                          {2100, 12, 31}, {1900, 3, 0}, {2011, 12, 30}, {2024, 13, 1}, {2024, 0, 1},
                          {1, 1, 1}, {9999, 12, 31}};
    std::ostringstream script;
    script << "import datetime\nfor y, m, d in [";
    for (const Date& t : dates) script << "(" << t.y << "," << t.m << "," << t.d << "),";
    // The month is carried first and the days are added afterwards from the first of that month,
    // since datetime.date itself refuses values out of range.
    script << "]:\n yy, mm = divmod(y * 12 + m - 1, 12)\n"
           << " x = datetime.date(yy, mm + 1, 1) + datetime.timedelta(days=d - 1)\n"
           << " print((x.weekday() + 1) % 7)\n";
    std::string out = run("/usr/bin/python3 -c '" + script.str() + "'");
    std::istringstream lines(out);
    for (const char* name : {"C.UTF-8", "de_DE.UTF-8", "ja_JP.UTF-8"}) {
        Time_Locale loc(name);
        ASSERT_TRUE(loc.ok);
        // A fresh stream for each locale, because the weekday numbers are the same and have to be
        // read from the start again.
        std::istringstream again(out);
        for (const Date& t : dates) {
            int wd = -1;
            again >> wd;
            ASSERT_TRUE(again) << out;
            char buf[64];
            int n = kl_wday_name_ymd(t.y, t.m, t.d, buf, sizeof buf);
            EXPECT_GT(n, 0);
            // Despite its name, kl_wday_name_ymd gives the abbreviated weekday, so it is compared
            // with ABDAY and not with DAY.
            EXPECT_STREQ(buf, nl_langinfo(ABDAY_1 + wd)) << name << " " << t.y << "-" << t.m << "-" << t.d;
        }
    }
}

TEST(Calendar, Unrepresentable_Dates_Give_Empty_Text) {
    struct Date {
        int y, m, d;
    };
    const Date dates[] = {{INT_MAX, INT_MAX, INT_MAX}, {INT_MIN, INT_MIN, INT_MIN}};
    for (const Date& t : dates) {
        // Filled beforehand so that the check for empty text proves the function wrote a
        // terminator even though it returned 0.
        char buf[16] = "unchanged";
        EXPECT_EQ(kl_wday_name_ymd(t.y, t.m, t.d, buf, sizeof buf), 0) << t.y;
        EXPECT_STREQ(buf, "");
    }
}

}  // namespace
