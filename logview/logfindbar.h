// SPDX-License-Identifier: MIT
// The find bar of a view that holds its place: a text to find, the count of its matches and
// which of them is current, the next and the previous. Every match is marked in the view, the
// current one selected and brought into view, and a screen reader told which it is ("3 из 17").
// The search goes in slices on the event loop, each well within a frame, so that the device's
// output keeps coming into both views while a long log is searched.
#pragma once

#include "logview/framepacer.h"
#include "logview/logsearch.h"
#include "logview/logtext.h"

#include <QBasicTimer>
#include <QWidget>
#include <chrono>

class LogView;
class QLabel;
class QLineEdit;

class LogFindBar : public QWidget
{
    Q_OBJECT

public:
    // The longest a slice of the search holds the GUI thread.
    static constexpr std::chrono::milliseconds Slice = FramePacer::WorkSlice;

    // Finds in view, which must outlive the bar.
    explicit LogFindBar(LogView &view, QWidget *parent = nullptr);
    ~LogFindBar() override;

    // Shows the bar with the focus in its field, its text selected.
    void open();
    // Hides it and the marks; the focus goes back to the view.
    void close();
    void findNext();
    void findPrevious();

    const LogSearch &search() const { return m_search; }
    // What the bar says of the matches: "3 из 17", and while the search goes on, that more
    // may come.
    QString resultText() const;
    // Which match is current, from 0; -1 while none is.
    qsizetype current() const { return m_current; }

protected:
    void timerEvent(QTimerEvent *event) override;

private:
    void patternChanged(const QString &text);
    void searchSlice();
    // Makes the match at index current, from the kept ones, and shows it.
    void goTo(qsizetype index);
    void showResult();

    LogView &m_view;
    QLineEdit *m_field;
    QLabel *m_result;
    LogSearch m_search;
    QBasicTimer m_slices;
    qsizetype m_current = -1;
    // Where the view was when the text changed: the first match from there becomes current.
    LogPosition m_from;
    // Whether the pattern has a character the code page lacks: it cannot match.
    bool m_unmatchable = false;
};
