// SPDX-License-Identifier: MIT
// What the view offers input methods and what it takes from them, the caret that shows it
// has the focus, and the terminals' copy key.
#include "logview/logview.h"
#include "logview/logview_p.h"
#include "tests/logview/shownview.h"

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QTest>
#include <gtest/gtest.h>

#include <vector>

namespace {

const QColor Maroon(128, 0, 0);

class Input : public ShownView
{
protected:
    void SetUp() override
    {
        ShownView::SetUp();
        QObject::connect(&view, &LogView::keyTyped,
                         [this](char key) { keys.push_back(static_cast<unsigned char>(key)); });
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
    }
    QVariant query(Qt::InputMethodQuery property)
    {
        QInputMethodQueryEvent event(property);
        QApplication::sendEvent(&view, &event);
        return event.value(property);
    }
    void commit(const QString &text, const QString &preedit = {})
    {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(text);
        QApplication::sendEvent(&view, &event);
    }
    int caretPixels()
    {
        QApplication::processEvents();
        const QImage image = view.viewport()->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += QColor(image.pixel(x, y)) == Maroon;
        return count;
    }

    std::vector<unsigned char> keys;
};

TEST_F(Input, TakesInputMethodsWithoutPrediction)
{
    EXPECT_TRUE(view.testAttribute(Qt::WA_InputMethodEnabled));
    EXPECT_TRUE(query(Qt::ImEnabled).toBool());
    const auto hints = Qt::InputMethodHints(query(Qt::ImHints).toInt());
    EXPECT_TRUE(hints & Qt::ImhNoPredictiveText);
    EXPECT_TRUE(hints & Qt::ImhNoAutoUppercase);
}

TEST_F(Input, TheCursorRectangleIsTheCaretAtTheEndOfTheLog)
{
    view.AppendText("abc\r\nde");
    QTest::qWait(FramePacer::Interval.count() * 2);
    const QRect cursor = query(Qt::ImCursorRectangle).toRect();
    const QRect cell = cellRect(view, 2, 1).translated(view.viewport()->pos());
    EXPECT_EQ(cursor.left(), cell.left()) << "after the e, on the second row";
    EXPECT_EQ(cursor.top(), cell.top());
    EXPECT_EQ(cursor.height(), cell.height());
}

struct CommitCase
{
    const char *name;
    const char16_t *commit;
    std::vector<unsigned char> bytes;
};

class Commits : public Input, public testing::WithParamInterface<CommitCase>
{
};

TEST_P(Commits, EachCharacterIsOneKeyInCodePage1251)
{
    commit(QString::fromUtf16(GetParam().commit));
    EXPECT_EQ(keys, GetParam().bytes);
    EXPECT_TRUE(view.text().isEmpty()) << "committed text does not change the log";
}

INSTANTIATE_TEST_SUITE_P(
    InputMethods, Commits,
    testing::Values(CommitCase{"ComposedGuillemet", u"«", {0xAB}},
                    CommitCase{"ComposedEmDash", u"—", {0x97}},
                    CommitCase{"ComposedNumeroSign", u"№", {0xB9}},
                    CommitCase{"UnicodeInputOfYa", u"я", {0xFF}},
                    CommitCase{"SeveralCharacters", u"ab€Ё", {'a', 'b', 0x88, 0xA8}},
                    CommitCase{"OutsideTheCodePageIsDropped", u"xäy", {'x', 'y'}},
                    CommitCase{"OutsideTheBasicPlaneIsDropped", u"a\U0001F600b", {'a', 'b'}},
                    CommitCase{"ControlCodesAreNotTypedCharacters", u"\t\u007f", {}},
                    CommitCase{"Empty", u"", {}}),
    [](const testing::TestParamInfo<CommitCase> &info) { return info.param.name; });

TEST_F(Input, PreeditTextIsNotSent)
{
    commit({}, QStringLiteral("<"));
    commit({}, QStringLiteral("<<"));
    EXPECT_TRUE(keys.empty());
    commit(QStringLiteral("«"));
    EXPECT_EQ(keys, std::vector<unsigned char>{0xAB});
}

TEST_F(Input, CtrlShiftCCopiesAndSendsItsByte)
{
    view.AppendText("copy me");
    view.selectAll();
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "copy me");
    EXPECT_EQ(keys, std::vector<unsigned char>{3});
}

TEST_F(Input, TheCaretShowsWhileTheViewHasTheFocus)
{
    EXPECT_GT(caretPixels(), 0) << "focused: the caret at the end of the empty log";
    view.clearFocus();
    EXPECT_EQ(caretPixels(), 0);
    view.setFocus();
    EXPECT_GT(caretPixels(), 0);
}

} // namespace
