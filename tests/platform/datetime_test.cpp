// SPDX-License-Identifier: MIT
// The local clock as a day count.
#include "platform/datetime.h"

#include <QDateTime>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <thread>

namespace {

TEST(Now, IsTheLocalDateAndTimeCountedFrom1899_12_30)
{
    // The reading is taken between two of Qt's, so the check holds however long the calls take.
    const QDateTime before = QDateTime::currentDateTime();
    const TDateTime reading = now();
    const QDateTime after = QDateTime::currentDateTime();

    const double day = std::floor(reading);
    const double msecs = (reading - day) * MSecsPerDay;
    // Near day 46000 a double resolves under 0.001 ms, so 0.01 allows for rounding only.
    EXPECT_NEAR(msecs, std::round(msecs), 0.01) << "whole milliseconds";
    // Rounded, not truncated: a fraction a hair under a whole millisecond would otherwise land
    // before `before`.
    const QDateTime back(QDate(1899, 12, 30).addDays(static_cast<qint64>(day)),
                         QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::round(msecs))));
    EXPECT_LE(before, back);
    EXPECT_LE(back, after);
}

// The zone as TZ names it, for one test; the zone before it afterwards.
class ZoneOverride
{
public:
    ZoneOverride()
    {
        // Copied, as setenv may invalidate getenv's pointer; empty optional means TZ was unset.
        if (const char *zone = std::getenv("TZ"))
            m_saved = zone;
    }
    ~ZoneOverride()
    {
        if (m_saved)
            setenv("TZ", m_saved->c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    // No tzset() here: now() has to notice the change by itself.
    void set(const char *zone) { setenv("TZ", zone, 1); }

private:
    std::optional<std::string> m_saved;
};

double utcNow()
{
    return QDateTime::currentMSecsSinceEpoch() / MSecsPerDay + UnixEpochDay;
}

TEST(Now, FollowsAChangeOfTheTimeZoneWithinASecond)
{
    using namespace std::chrono_literals;
    ZoneOverride zone;
    const double oneSecond = 1000 / MSecsPerDay;
    // POSIX offsets count westwards, so "FAR-14" is 14 hours ahead of UTC.
    for (const auto &[name, hoursAhead] : {std::pair{"UTC0", 0}, std::pair{"FAR-14", 14},
                                           std::pair{"WEST+11", -11}, std::pair{"UTC0", 0}}) {
        zone.set(name);
        // Longer than the second now() is allowed for noticing.
        std::this_thread::sleep_for(1100ms);
        const double reading = now();
        EXPECT_NEAR(reading, utcNow() + hoursAhead / 24.0, oneSecond) << name;
    }
}

} // namespace
