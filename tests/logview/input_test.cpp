// SPDX-License-Identifier: MIT
// What the view offers input methods and what it takes from them, the caret that shows it
// has the focus, the terminals' copy key, and pastes going out as typed keys.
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

// The colour caretPixels looks for. The comparison is exact, so a pixel blended with the
// background does not count.
const QColor Maroon(128, 0, 0);

// Gathers every byte the view sends through keyTyped, and talks to the view with the same events a
// platform's input method sends.
class Input : public ShownView
{
protected:
    // The window has to be active before setFocus, since a widget has the keyboard focus only in
    // the active window. A failed ASSERT here keeps the test body from running.
    void SetUp() override
    {
        ShownView::SetUp();
        // Where char is signed, 0xAB would arrive as -85; the cast lets the bytes be compared with
        // the tables below.
        QObject::connect(&view, &LogView::keyTyped,
                         [this](char key) { keys.push_back(static_cast<unsigned char>(key)); });
        view.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&view));
        view.setFocus();
    }
    // sendEvent returns after the view has handled the event, so the answer can be read from it at
    // once.
    QVariant query(Qt::InputMethodQuery property)
    {
        QInputMethodQueryEvent event(property);
        QApplication::sendEvent(&view, &event);
        return event.value(property);
    }
    // With an empty text and a preedit this is a composition still under way; with a text it is
    // the end of one.
    void commit(const QString &text, const QString &preedit = {})
    {
        QInputMethodEvent event(preedit, {});
        event.setCommitString(text);
        QApplication::sendEvent(&view, &event);
    }
    // Pending events run first, so that a focus change just made is handled before the picture is
    // taken. Zero means no caret was drawn.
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

    // Nothing empties this during a test, so a later check also sees the keys of earlier steps.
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

// The log has "abc" on row 0 and "de" on row 1, so the caret belongs at column 2 of row 1.
TEST_F(Input, TheCursorRectangleIsTheCaretAtTheEndOfTheLog)
{
    view.AppendText("abc\r\nde");
    QTest::qWait(FramePacer::Interval.count() * 2);
    const QRect cursor = query(Qt::ImCursorRectangle).toRect();
    // The input method's rectangle is in the view's coordinates and the cell's in the viewport's,
    // hence the shift by the viewport's position.
    const QRect cell = cellRect(view, 2, 1).translated(view.viewport()->pos());
    EXPECT_EQ(cursor.left(), cell.left()) << "after the e, on the second row";
    EXPECT_EQ(cursor.top(), cell.top());
    EXPECT_EQ(cursor.height(), cell.height());
}

// A text an input method commits or the user pastes, and the keys it sends.
struct TextCase
{
    // Becomes part of the test's name, so it has to be unique in its suite and made of letters,
    // digits and underscores.
    const char *name;
    const char16_t *text;
    std::vector<unsigned char> bytes;
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second testing::Test
// beside the one Input already has.
class Commits : public Input, public testing::WithParamInterface<TextCase>
{
};

// A commit is sent on within the event itself, so the keys are checked without waiting, unlike
// those of a paste.
TEST_P(Commits, EachCharacterIsOneKeyInCodePage1251)
{
    commit(QString::fromUtf16(GetParam().text));
    EXPECT_EQ(keys, GetParam().bytes);
    EXPECT_TRUE(view.text().isEmpty()) << "committed text does not change the log";
}

// "ab€Ё" gives 'a', 'b', 0x88, 0xA8. A character the code page lacks leaves no substitute behind,
// and one outside the basic plane, two UTF-16 units, vanishes whole.
INSTANTIATE_TEST_SUITE_P(
    InputMethods, Commits,
    testing::Values(
        TextCase{"ComposedGuillemet", u"«", {0xAB}}, TextCase{"ComposedEmDash", u"—", {0x97}},
        TextCase{"ComposedNumeroSign", u"№", {0xB9}}, TextCase{"UnicodeInputOfYa", u"я", {0xFF}},
        TextCase{"SeveralCharacters", u"ab€Ё", {'a', 'b', 0x88, 0xA8}},
        TextCase{"OutsideTheCodePageIsDropped", u"xäy", {'x', 'y'}},
        TextCase{"OutsideTheBasicPlaneIsDropped", u"a\U0001F600b", {'a', 'b'}},
        TextCase{"ControlCodesAreNotTypedCharacters", u"\t\u007f", {}}, TextCase{"Empty", u"", {}}),
    [](const testing::TestParamInfo<TextCase> &info) { return info.param.name; });

// Each preedit replaces the one before and sends nothing; the commit then sends 0xAB alone, with
// no '<' before it.
TEST_F(Input, PreeditTextIsNotSent)
{
    commit({}, QStringLiteral("<"));
    commit({}, QStringLiteral("<<"));
    EXPECT_TRUE(keys.empty());
    commit(QStringLiteral("«"));
    EXPECT_EQ(keys, std::vector<unsigned char>{0xAB});
}

TEST_F(Input, CtrlShiftCCopiesAndSendsNothing)
{
    view.AppendText("copy me");
    view.selectAll();
    // Emptied first, so that text left by an earlier test cannot pass for the copy.
    QApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "copy me");
    EXPECT_TRUE(keys.empty());
}

class Pastes : public Input, public testing::WithParamInterface<TextCase>
{
};

// paste() only starts the sending. The wait runs the event loop that carries the keys out, and its
// limit turns a paste that never ends into a failure.
TEST_P(Pastes, GoOutAsTypedKeysInCodePage1251)
{
    QApplication::clipboard()->setText(QString::fromUtf16(GetParam().text));
    view.paste();
    EXPECT_TRUE(keys.empty()) << "the keys go out from the event loop";
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isPasting(); }, 5000));
    EXPECT_EQ(keys, GetParam().bytes);
    EXPECT_TRUE(view.text().isEmpty()) << "a paste does not change the log";
}

// "\r\n", a lone '\r' and a lone '\n' each give one 13, while "\n\r" is two breaks and gives two.
// Other control codes, the tab among them, are dropped.
INSTANTIATE_TEST_SUITE_P(
    Texts, Pastes,
    testing::Values(TextCase{"Command", u"ls -l", {'l', 's', ' ', '-', 'l'}},
                    TextCase{"Cyrillic", u"Ёж€", {0xA8, 0xE6, 0x88}},
                    TextCase{"LineBreaksAsReturn",
                             u"a\r\nb\rc\nd\n\re",
                             {'a', 13, 'b', 13, 'c', 13, 'd', 13, 13, 'e'}},
                    TextCase{"OutsideTheCodePageIsDropped", u"xä\U0001F600y", {'x', 'y'}},
                    TextCase{"ControlCodesAsATypedOneIs", u"a\tb\u007f\u0001c", {'a', 'b', 'c'}},
                    TextCase{"Empty", u"", {}}),
    [](const testing::TestParamInfo<TextCase> &info) { return info.param.name; });

// The second paste starts before the event loop has run, so it must queue behind the first,
// neither replacing it nor mixing with it.
TEST_F(Input, APasteComesAfterTheOneStillGoingOut)
{
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    view.paste();
    view.paste();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isPasting(); }, 5000));
    EXPECT_EQ(keys, (std::vector<unsigned char>{'a', 'b', 'c', 'a', 'b', 'c'}));
}

// The first Escape is used up by ending the paste and is not sent as 27; the second finds no paste
// and goes out as a key.
TEST_F(Input, EscapeOnlyEndsAPasteThatGoesOut)
{
    QApplication::clipboard()->setText(QStringLiteral("abc"));
    view.paste();
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_FALSE(view.isPasting());
    // Gives a key still on its way time to arrive; without the wait the check would pass merely
    // because the event loop had not run.
    QTest::qWait(20);
    EXPECT_TRUE(keys.empty());
    QTest::keyClick(&view, Qt::Key_Escape);
    EXPECT_EQ(keys, std::vector<unsigned char>{27}) << "without a paste Escape is a key";
}

TEST_F(Input, TheMiddleButtonPastesThePrimarySelectionWhereThereIsOne)
{
    QClipboard &clipboard = *QApplication::clipboard();
    if (!clipboard.supportsSelection())
        GTEST_SKIP() << "this platform has no primary selection";
    // The two clipboards hold different texts, so the keys tell which one was pasted.
    clipboard.setText(QStringLiteral("sel"), QClipboard::Selection);
    clipboard.setText(QStringLiteral("clip"));
    QTest::mouseClick(view.viewport(), Qt::MiddleButton, {}, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view.isPasting(); }, 5000));
    EXPECT_EQ(keys, (std::vector<unsigned char>{'s', 'e', 'l'}));
}

// The zero count without the focus also shows that nothing else in the view is drawn in this
// colour.
TEST_F(Input, TheCaretShowsWhileTheViewHasTheFocus)
{
    EXPECT_GT(caretPixels(), 0) << "focused: the caret at the end of the empty log";
    view.clearFocus();
    EXPECT_EQ(caretPixels(), 0);
    view.setFocus();
    EXPECT_GT(caretPixels(), 0);
}

} // namespace
