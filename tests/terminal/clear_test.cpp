// SPDX-License-Identifier: MIT
// The clear button pressed in every state the log view can be in: the focus put there by Tab
// or by a click, a selection or a drag going on, the view at the end or scrolled back, text or
// hex, the device silent or streaming. The log empties, the window lives on, and every place
// the view keeps lies inside the log, then and as the log grows again.
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/support/viewpositions.h"
#include "tests/terminal/windowfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <tuple>

namespace {

enum class Focus
{
    Tab,
    Click
};
enum class Selected
{
    Nothing,
    All,
    Dragging
};
enum class Place
{
    AtEnd,
    Scrolled
};
enum class Mode
{
    Text,
    Hex
};
enum class Device
{
    Silent,
    Streaming
};

using ClearCase = std::tuple<Focus, Selected, Place, Mode, Device>;

std::string nameOf(const testing::TestParamInfo<ClearCase> &info)
{
    const auto [focus, selected, place, mode, device] = info.param;
    return std::string(focus == Focus::Tab ? "Tab" : "Click") +
           (selected == Selected::Nothing ? ""
            : selected == Selected::All   ? "SelectAll"
                                          : "Drag") +
           (place == Place::AtEnd ? "AtEnd" : "Scrolled") + (mode == Mode::Text ? "Text" : "Hex") +
           (device == Device::Silent ? "" : "Streaming");
}

class ClearButton : public WindowTest, public testing::WithParamInterface<ClearCase>
{
protected:
    void SetUp() override
    {
        WindowTest::SetUp();
        const auto [focus, selected, place, mode, device] = GetParam();
        if (device == Device::Streaming) {
            // A line at every poll, for as long as the test runs.
            FakeUsb::setControlHandler([this](const FakeUsb::ControlCall &call, char *bytes) {
                if (call.requestType != USBPollRequest.requestType)
                    return 0;
                const std::string line = "stream " + std::to_string(++streamed) + "\r\n";
                std::memcpy(bytes, line.data(), line.size());
                return int(line.size());
            });
            connect();
        } else {
            create();
        }
        showAndActivate();
        form->CheckBox1->setChecked(mode == Mode::Hex);
        for (int i = 0; i < 100; ++i)
            show("line " + std::to_string(i) + "\r\n");
        LogView &memo = *form->Memo1;
        if (focus == Focus::Tab) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        } else {
            QTest::mouseClick(memo.viewport(), Qt::LeftButton, {}, QPoint(20, 20));
        }
        ASSERT_TRUE(memo.hasFocus());
        if (place == Place::Scrolled)
            memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum() / 2);
        if (selected == Selected::All) {
            memo.selectAll();
        } else if (selected == Selected::Dragging) {
            // Held below the view's bottom edge: the drag scrolls on its own.
            QTest::mousePress(memo.viewport(), Qt::LeftButton, {}, QPoint(20, 40));
            QTest::mouseMove(memo.viewport(), QPoint(30, memo.viewport()->height() + 5));
        }
        QTest::qWait(80);
    }

    void TearDown() override
    {
        if (std::get<Selected>(GetParam()) == Selected::Dragging)
            QTest::mouseRelease(form->Memo1->viewport(), Qt::LeftButton, {}, QPoint(30, 30));
        WindowTest::TearDown();
    }

    // A block as the poller hands it over.
    void show(const std::string &bytes)
    {
        form->renderer.showBlock(reinterpret_cast<const unsigned char *>(bytes.data()),
                                 int32_t(bytes.size()));
    }

    std::atomic<int> streamed{0};
};

TEST_P(ClearButton, EmptiesTheLogAndKeepsEveryPlaceInIt)
{
    LogView &memo = *form->Memo1;
    QTest::mouseClick(form->ToolButton1, Qt::LeftButton);
    EXPECT_EQ(ViewPositions::misplaced(memo), "");
    EXPECT_FALSE(memo.hasSelection());
    // The streaming device may have printed again since, but nothing of before is left.
    if (std::get<Device>(GetParam()) == Device::Silent)
        EXPECT_TRUE(memo.text().isEmpty()) << memo.text().left(200).constData();
    else
        EXPECT_LT(memo.lineCount(), 10) << memo.text().left(200).constData();

    // Frames, the caret's and the drag's timers, and the device, on the emptied log.
    QTest::qWait(200);
    EXPECT_EQ(ViewPositions::misplaced(memo), "");

    for (int i = 0; i < 60; ++i)
        show("again " + std::to_string(i) + "\r\n");
    EXPECT_EQ(ViewPositions::misplaced(memo), "");
    EXPECT_EQ(memo.verticalScrollBar()->value(), memo.verticalScrollBar()->maximum())
        << "the end is in view after the block";
    QTest::qWait(100);
    EXPECT_EQ(ViewPositions::misplaced(memo), "");
    const QByteArray last = std::get<Mode>(GetParam()) == Mode::Text
                                ? "again 59\r\n"
                                : "61 67 61 69 6E 20 35 39 0D 0A \r\n";
    EXPECT_TRUE(memo.text().contains(last)) << "the log shows what came after the clear";
}

INSTANTIATE_TEST_SUITE_P(States, ClearButton,
                         testing::Combine(testing::Values(Focus::Tab, Focus::Click),
                                          testing::Values(Selected::Nothing, Selected::All,
                                                          Selected::Dragging),
                                          testing::Values(Place::AtEnd, Place::Scrolled),
                                          testing::Values(Mode::Text, Mode::Hex),
                                          testing::Values(Device::Silent, Device::Streaming)),
                         nameOf);

} // namespace
