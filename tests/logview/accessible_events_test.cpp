// SPDX-License-Identifier: MIT
// The events that tell assistive technology of the log's changes, as the accessibility
// bridge receives them. Qt sends events only while assistive technology listens: this runs
// on an X server with the AT-SPI bridge on, in a session bus of its own whose accessibility
// bus is already up, as a desktop session starts it (Qt waits for it to appear).
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/logview/shownview.h"
#include "tests/support/logforms.h"

#include <QAccessible>
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

QAccessibleTextInterface *textOf(LogView &view)
{
    return QAccessible::queryAccessibleInterface(&view)->textInterface();
}

// The events the view sends, as the accessibility bridge receives them.
struct Heard
{
    QAccessible::Event type;
    int position;
    QString text;
};
std::vector<Heard> heard;

void listen(QAccessibleEvent *event)
{
    Heard h{event->type(), -1, {}};
    if (event->type() == QAccessible::TextInserted) {
        const auto *inserted = static_cast<QAccessibleTextInsertEvent *>(event);
        h.position = inserted->changePosition();
        h.text = inserted->textInserted();
    } else if (event->type() == QAccessible::TextRemoved) {
        const auto *removed = static_cast<QAccessibleTextRemoveEvent *>(event);
        h.position = removed->changePosition();
        h.text = removed->textRemoved();
    } else if (event->type() == QAccessible::TextCaretMoved) {
        h.position = static_cast<QAccessibleTextCursorEvent *>(event)->cursorPosition();
    } else if (event->type() == QAccessible::TextSelectionChanged) {
        h.position = static_cast<QAccessibleTextSelectionEvent *>(event)->selectionStart();
    }
    heard.push_back(h);
}

std::vector<Heard> heardOf(QAccessible::Event type)
{
    std::vector<Heard> found;
    for (const Heard &h : heard)
        if (h.type == type)
            found.push_back(h);
    return found;
}

class Events : public ShownView
{
protected:
    void SetUp() override
    {
        ShownView::SetUp();
        ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 20000))
            << "the accessibility bridge did not come up";
        heard.clear();
        QAccessible::installUpdateHandler(listen);
    }
    void TearDown() override { QAccessible::installUpdateHandler(nullptr); }
    void waitForFrame()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !LogViewPrivate::of(view).framePending(); }));
    }
};

TEST_F(Events, OneInsertAFrameWithWhatTheFrameAdds)
{
    view.AppendText("first\r\n");
    waitForFrame();
    heard.clear();
    // Blocks that come within one frame: one event for all of them.
    const std::string separator = LogForms::separatorLine("9:05:07", false);
    view.AppendText("second ");
    view.AddLine(QByteArray::fromStdString(separator));
    view.AppendText("\xe4\xe0\r\nthird");
    waitForFrame();
    const std::vector<Heard> inserted = heardOf(QAccessible::TextInserted);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].position, 6);
    EXPECT_EQ(inserted[0].text, QStringLiteral("second \n") + QString::fromStdString(separator) +
                                    QStringLiteral("да\nthird"));
    const std::vector<Heard> caret = heardOf(QAccessible::TextCaretMoved);
    ASSERT_FALSE(caret.empty());
    EXPECT_EQ(caret.back().position, textOf(view)->characterCount()) << "the caret follows";
}

TEST_F(Events, ClearingRemovesTheTextHeardOf)
{
    view.AppendText("one\r\ntwo");
    waitForFrame();
    heard.clear();
    view.Clear();
    const std::vector<Heard> removed = heardOf(QAccessible::TextRemoved);
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].position, 0);
    EXPECT_EQ(removed[0].text, QStringLiteral("one\ntwo"));
    view.AppendText("three");
    waitForFrame();
    const std::vector<Heard> inserted = heardOf(QAccessible::TextInserted);
    ASSERT_EQ(inserted.size(), 1u);
    EXPECT_EQ(inserted[0].position, 0);
    EXPECT_EQ(inserted[0].text, QStringLiteral("three"));
}

TEST_F(Events, SelectingTellsOfTheSelectionAndTheCaret)
{
    view.AppendText("abc\r\ndef");
    waitForFrame();
    heard.clear();
    textOf(view)->setSelection(0, 2, 6);
    ASSERT_EQ(heardOf(QAccessible::TextSelectionChanged).size(), 1u);
    EXPECT_EQ(heardOf(QAccessible::TextSelectionChanged)[0].position, 2);
    ASSERT_EQ(heardOf(QAccessible::TextCaretMoved).size(), 1u);
    EXPECT_EQ(heardOf(QAccessible::TextCaretMoved)[0].position, 6);
    heard.clear();
    textOf(view)->setSelection(0, 2, 6);
    EXPECT_TRUE(heard.empty()) << "the same selection again is no change";
}

} // namespace
