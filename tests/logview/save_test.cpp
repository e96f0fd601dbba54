// SPDX-License-Identifier: MIT
// Saving the log to a file: both forms, the log as it stood when the save began, and a cancel,
// a full filesystem and a folder without write access, none of which leaves a file.
#include "logview/logview.h"
#include "tests/logview/shownview.h"

#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Starts saves with saveTo, waits until the view reports that it is done, and then looks at the
// file, the folder and any message box. The wait matters because a save goes on after saveTo
// returns, and several tests change the log or cancel during that time. A successful save is
// compared byte for byte with its expected content. A cancelled or failed one must leave the
// folder empty, and only the failed one may tell the user something.
class Save : public ShownView
{
protected:
    bool waitForTheSave()
    {
        // Processes events while it waits, for up to 60 seconds, and returns false if the save is
        // still running then.
        return QTest::qWaitFor([&] { return !view.isSaving(); }, 60000);
    }

    static QByteArray contents(const QString &fileName)
    {
        QFile file(fileName);
        // Not an ASSERT, which needs a function returning void. A file that cannot be opened is
        // recorded as a failure and reads as empty.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << fileName.toStdString();
        return file.readAll();
    }

    // A log of about that many bytes, lines of 100.
    void fill(qsizetype bytes)
    {
        // 98 letters and the break make 100 bytes. The division rounds down: 16 MiB gives 167772
        // lines, or 16777200 bytes.
        QByteArray line(98, 'x');
        line += "\r\n";
        view.AppendText(line.repeated(bytes / line.size()));
    }

    // What the user is told of a save that failed; empty if nothing.
    QString told() const
    {
        // Finds the box only as a child of the saving view, and a null result means that no
        // message was raised.
        const QMessageBox *box = view.findChild<QMessageBox *>();
        return box ? box->text() : QString();
    }

    // The folder holds nothing: no file under the chosen name, no half-written one beside it.
    static void expectEmpty(const QString &folder)
    {
        // Hidden entries are listed too, so a temporary file whose name starts with a dot would be
        // noticed.
        EXPECT_EQ(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                  QStringList());
    }

    QTemporaryDir folder;
};

struct FormCase
{
    const char *name;
    LogView::SaveForm form;
    // The exact bytes expected, line breaks included.
    QByteArray file;
};

class Forms : public Save, public testing::WithParamInterface<FormCase>
{
};

TEST_P(Forms, HoldTheLogInTheirEncoding)
{
    // Control codes, Cyrillic, a hex line, the unassigned byte and a line without its break.
    view.AppendText(QByteArray("ab\t\xFF\x01\r\n", 7));
    view.AddLine("00 FF 0A ");
    view.AppendText("\x98tail");
    const QString fileName = folder.filePath(QStringLiteral("log"));
    view.saveTo(fileName, GetParam().form);
    ASSERT_TRUE(waitForTheSave());
    EXPECT_EQ(contents(fileName), GetParam().file);
    EXPECT_EQ(told(), QString());
}

// As UTF-8, 0xFF becomes D1 8F, the unassigned 0x98 becomes the replacement character EF BF BD,
// and each CR LF becomes a single LF. The other form keeps the log's bytes and breaks as they are.
// Neither adds a break after "tail".
INSTANTIATE_TEST_SUITE_P(
    Both, Forms,
    testing::Values(FormCase{"Utf8Text", LogView::SaveForm::Utf8Text,
                             QByteArray("ab\t\xD1\x8F\x01\n00 FF 0A \n\xEF\xBF\xBDtail")},
                    FormCase{"Cp1251Bytes", LogView::SaveForm::Cp1251Bytes,
                             QByteArray("ab\t\xFF\x01\r\n00 FF 0A \r\n\x98tail")}),
    [](const testing::TestParamInfo<FormCase> &info) { return info.param.name; });

TEST_F(Save, AnEmptyLogGivesAnEmptyFile)
{
    const QString fileName = folder.filePath(QStringLiteral("log"));
    view.saveTo(fileName, LogView::SaveForm::Utf8Text);
    ASSERT_TRUE(waitForTheSave());
    // Checked first, so that a missing file is not taken for an empty one.
    ASSERT_TRUE(QFile::exists(fileName));
    EXPECT_TRUE(contents(fileName).isEmpty());
}

TEST_F(Save, HoldsTheLogAsItStoodWhenTheSaveBeganThoughItGrowsAndIsCleared)
{
    fill(16 << 20);
    view.AppendText("unfinished");
    const QByteArray before = view.text();
    const QString fileName = folder.filePath(QStringLiteral("log"));
    view.saveTo(fileName, LogView::SaveForm::Cp1251Bytes);
    // The changes below have to meet a save in progress; with one already finished they would test
    // nothing.
    ASSERT_TRUE(view.isSaving());
    // Continues the unfinished last line, so the save must have fixed the end of that line too,
    // not just the number of lines.
    view.AppendText(" line\r\n");
    view.AddLine("00 01 ");
    view.Clear();
    view.AppendText("after");
    ASSERT_TRUE(waitForTheSave());
    // A plain comparison, as EXPECT_EQ would print megabytes on failure.
    EXPECT_TRUE(contents(fileName) == before) << "the file differs from the log at the start";
    EXPECT_EQ(view.text(), "after");
}

TEST_F(Save, TwoSavesFromBothViewsKeepTheirLogsThroughClearsBetween)
{
    LogView review(view.document(), nullptr);
    fill(8 << 20);
    const QByteArray first = view.text();
    const QString firstName = folder.filePath(QStringLiteral("first"));
    view.saveTo(firstName, LogView::SaveForm::Cp1251Bytes);
    ASSERT_TRUE(view.isSaving());
    view.Clear();
    fill(4 << 20);
    view.AppendText("second");
    const QByteArray second = view.text();
    const QString secondName = folder.filePath(QStringLiteral("second"));
    // Goes through the other view of the same document while the first save may still be running,
    // so two different states of one log have to be kept at once.
    review.saveTo(secondName, LogView::SaveForm::Cp1251Bytes);
    ASSERT_TRUE(review.isSaving());
    view.Clear();
    view.AppendText("third");
    view.Clear();
    ASSERT_TRUE(waitForTheSave());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !review.isSaving(); }, 60000));
    EXPECT_TRUE(contents(firstName) == first) << "the first file differs from its log";
    EXPECT_TRUE(contents(secondName) == second) << "the second file differs from its log";
}

TEST_F(Save, ACancelLeavesNoFile)
{
    // Large enough that the save should still be running when the button is clicked.
    fill(64 << 20);
    const QString fileName = folder.filePath(QStringLiteral("log"));
    view.saveTo(fileName, LogView::SaveForm::Utf8Text);
    // The dialog has to exist as soon as saveTo returns, since no events are processed in between.
    auto *progress = view.findChild<QProgressDialog *>();
    ASSERT_NE(progress, nullptr);
    auto *cancel = progress->findChild<QPushButton *>();
    ASSERT_NE(cancel, nullptr);
    cancel->click();
    ASSERT_TRUE(waitForTheSave());
    expectEmpty(folder.path());
    EXPECT_EQ(told(), QString()) << "the user cancelled: nothing to tell";
}

TEST_F(Save, AFolderWithoutWriteAccessLeavesNoFileAndSaysWhy)
{
    // Root may write anywhere: the test runs as another user (logview.save_on_small_fs).
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes to any folder";
    view.AppendText("text");
    const QString closed = folder.filePath(QStringLiteral("closed"));
    ASSERT_TRUE(QDir().mkdir(closed));
    // Takes away write permission for everyone, the owner included, so no file can be created
    // inside.
    ASSERT_EQ(::chmod(QFile::encodeName(closed).constData(), 0555), 0);
    const QString fileName = closed + QStringLiteral("/log.txt");
    view.saveTo(fileName, LogView::SaveForm::Utf8Text);
    ASSERT_TRUE(waitForTheSave());
    ::chmod(QFile::encodeName(closed).constData(), 0755);
    expectEmpty(closed);
    EXPECT_TRUE(told().startsWith(QStringLiteral("Лог не сохранён в ") + fileName + ": "))
        << told().toStdString();
    // The 2 stands for the colon and space after the file name. A longer text means that a reason
    // follows them.
    EXPECT_GT(told().size(), QStringLiteral("Лог не сохранён в ").size() + fileName.size() + 2);
}

TEST_F(Save, AFullFilesystemLeavesNoFileAndSaysWhy)
{
    // A tmpfs of a megabyte, which logview.save_on_small_fs mounts for it.
    const char *small = std::getenv("PERLATIX_SMALL_FS");
    if (!small)
        GTEST_SKIP() << "no small filesystem: runs as logview.save_on_small_fs";
    const QString fileName = QFile::decodeName(small) + QStringLiteral("/log.txt");
    // Four times what the filesystem holds, so writing starts but cannot finish, and the part
    // already written has to be removed.
    fill(4 << 20);
    view.saveTo(fileName, LogView::SaveForm::Cp1251Bytes);
    ASSERT_TRUE(waitForTheSave());
    expectEmpty(QFile::decodeName(small));
    EXPECT_TRUE(told().startsWith(QStringLiteral("Лог не сохранён в ") + fileName + ": "))
        << told().toStdString();
}

} // namespace
