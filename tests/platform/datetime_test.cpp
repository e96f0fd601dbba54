// SPDX-License-Identifier: MIT
// The local clock as a day count.
#include "platform/datetime.h"

#include <QDateTime>
#include <cmath>
#include <gtest/gtest.h>

namespace {

TEST(Now, IsTheLocalDateAndTimeCountedFrom1899_12_30)
{
    const QDateTime before = QDateTime::currentDateTime();
    const TDateTime reading = now();
    const QDateTime after = QDateTime::currentDateTime();

    const double day = std::floor(reading);
    const double msecs = (reading - day) * MSecsPerDay;
    EXPECT_NEAR(msecs, std::round(msecs), 0.01) << "whole milliseconds";
    const QDateTime back(QDate(1899, 12, 30).addDays(static_cast<qint64>(day)),
                         QTime::fromMSecsSinceStartOfDay(static_cast<int>(std::round(msecs))));
    EXPECT_LE(before, back);
    EXPECT_LE(back, after);
}

} // namespace
