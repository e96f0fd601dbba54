// SPDX-License-Identifier: MIT
// What screen readers are told of the status bar's text, as the accessibility bridge receives
// it: each text told, as Notice tells it. Qt tells only while assistive technology
// listens: this runs on an X server with the AT-SPI bridge on, in a session bus of its own.
#include "platform/statusbar.h"

#include "tests/platform/toldtext.h"

#include <QAccessible>
#include <QApplication>
#include <QMainWindow>
#include <QTest>
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Told
{
    QString text;
    Clock::time_point at;
};
std::vector<Told> told;

void listen(QAccessibleEvent *event)
{
    const QString text = toldText(event);
    if (!text.isEmpty())
        told.push_back({text, Clock::now()});
}

const QString First = QStringLiteral("Устройство подключено");
const QString Second = QStringLiteral("Устройство не подключено!");

class Notices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        window.setStatusBar(bar);
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20000))
            << "the accessibility bridge did not come up";
        told.clear();
        QAccessible::installUpdateHandler(listen);
    }
    void TearDown() override { QAccessible::installUpdateHandler(nullptr); }

    // Sets the texts one after the other, every `every`, for `span`.
    void flap(std::chrono::milliseconds every, std::chrono::milliseconds span)
    {
        const auto end = Clock::now() + span;
        bool first = true;
        while (Clock::now() < end) {
            bar->setPanelText(first ? First : Second);
            first = !first;
            QTest::qWait(static_cast<int>(every.count()));
        }
    }

    QMainWindow window;
    StatusBar *bar = new StatusBar;
};

TEST_F(Notices, AStatusThatFlapsIsToldAtMostOnceAnIntervalAndAlwaysItsLatestText)
{
    const auto started = Clock::now();
    flap(50ms, 5s);
    const QString last = bar->panelText();
    // The last one due comes at most an interval after the last change.
    QTest::qWait(static_cast<int>((StatusBar::NoticeInterval + 500ms).count()));
    ASSERT_GE(told.size(), 2u);
    EXPECT_EQ(told.front().text, First) << "the first change is told at once";
    EXPECT_LT(told.front().at - started, 1s);
    for (std::size_t i = 1; i < told.size(); ++i) {
        EXPECT_GE(told[i].at - told[i - 1].at, StatusBar::NoticeInterval) << i;
        EXPECT_NE(told[i].text, told[i - 1].text) << "a text the listener just heard, again";
    }
    // Five seconds of some fifty changes: the first, then one an interval at most.
    EXPECT_LE(told.size(), 4u);
    EXPECT_EQ(told.back().text, last);
}

TEST_F(Notices, AChangeAfterAQuietSpellIsToldAtOnce)
{
    bar->setPanelText(First);
    QTest::qWait(static_cast<int>((StatusBar::NoticeInterval + 200ms).count()));
    const auto changed = Clock::now();
    bar->setPanelText(Second);
    ASSERT_TRUE(QTest::qWaitFor([] { return told.size() == 2; }, 1000));
    EXPECT_EQ(told.back().text, Second);
    EXPECT_LT(told.back().at - changed, 500ms);
}

TEST_F(Notices, AStatusThatWentAndCameBackInTheIntervalIsNotToldAgain)
{
    bar->setPanelText(First);
    bar->setPanelText(Second);
    bar->setPanelText(First);
    QTest::qWait(static_cast<int>((StatusBar::NoticeInterval + 500ms).count()));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told.front().text, First);
}

TEST_F(Notices, TheDetailIsTheTooltipAndTheAccessibleDescription)
{
    bar->setPanelDetail(QStringLiteral("Шина 001, устройство 004"));
    EXPECT_EQ(bar->toolTip(), QStringLiteral("Шина 001, устройство 004"));
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(bar);
    ASSERT_NE(accessible, nullptr);
    EXPECT_EQ(accessible->text(QAccessible::Description),
              QStringLiteral("Шина 001, устройство 004"));
    bar->setPanelDetail(QString());
    EXPECT_TRUE(bar->toolTip().isEmpty());
    EXPECT_TRUE(accessible->text(QAccessible::Description).isEmpty());
}

} // namespace
