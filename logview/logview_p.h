// SPDX-License-Identifier: MIT
// What lies behind the log view's public face: the store, the layout, the painter, the
// selection, the caret, the pacing of frames and the window of the log that assistive
// technology reads. The view's own sources, its accessible interface, its tests, the
// rendering's tests and the terminal's benchmarks include this header; the window and the
// rendering do not.
#pragma once

#include "logview/dragscroll.h"
#include "logview/framepacer.h"
#include "logview/logcanvas.h"
#include "logview/logcopy.h"
#include "logview/logdocument.h"
#include "logview/loglayout.h"
#include "logview/logpainter.h"
#include "logview/logpaste.h"
#include "logview/logsave.h"
#include "logview/logselection.h"
#include "logview/logspeech.h"
#include "logview/logstore.h"
#include "logview/logtext.h"
#include "logview/logtextwindow.h"
#include "logview/logview.h"

#include <QBasicTimer>
#include <QClipboard>
#include <QPoint>
#include <QRect>
#include <QRectF>
#include <chrono>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

class LogScrollBar;
class LogSearch;
class QPainter;
class QPalette;

class LogViewPrivate : private LogDocument::Listener
{
public:
    // A view of document; one that holds its place follows the log only while at its end.
    LogViewPrivate(LogView &view, std::shared_ptr<LogDocument> document, bool holdsPlace);
    ~LogViewPrivate();
    LogViewPrivate(const LogViewPrivate &) = delete;
    LogViewPrivate &operator=(const LogViewPrivate &) = delete;

    // A view that holds its place keeps the first row of only every this many lines: its
    // layout costs a few bytes per this many lines of the log.
    static constexpr qsizetype ReviewStride = 128;
    // It lays a long log out in slices of this long at most, each a turn of the event loop,
    // so that opening it on a week's log holds the GUI thread no longer than a frame.
    static constexpr std::chrono::milliseconds LayoutSlice = FramePacer::WorkSlice;

    static LogViewPrivate &of(LogView &view) { return *view.m_d; }
    static const LogViewPrivate &of(const LogView &view) { return *view.m_d; }

    const LogStore &store() const { return m_store; }
    const LogSelection &selection() const { return m_selection; }
    // The layout, for those who need rows: which row is at the top of the view, and how
    // many whole rows it shows.
    const LogLayout &layout() const { return m_layout; }
    qsizetype topRow() const;
    int visibleRows() const;

    // Whether the layout is still being made in slices; meanwhile the view shows how far it
    // got, and scrolls once it is made.
    bool layingOut() const { return m_layingOut.isActive(); }

    // Whether the screen still waits for a frame with the latest text or scrolling.
    bool framePending() const { return m_pacer.pending(); }
    // Shows the latest text and scrolling with the next paint, without waiting for the frame.
    void present();
    // The next paint draws every row it covers from the text, not from the picture of the
    // rows kept where the backing store cannot scroll; what the screen shows stays.
    void drawRowsAnew();

    // Where the caret is: at the end of the log, which it follows as the log grows; while
    // there is a selection, at the end the user moved.
    LogPosition caret() const;
    // The caret as the last frame drew it, and the row at the top of what the screen shows.
    LogPosition shownCaret() const { return m_shownCaret; }
    qsizetype shownTop() const { return m_shownTop; }
    LogPosition positionAt(QPoint point) const;
    // Where the cell at a position is drawn in the viewport, from the row at the top now.
    QRectF cellRect(LogPosition position) const;
    // Brings the row of a position into view.
    void scrollTo(LogPosition position);
    void setSelection(LogPosition anchor, LogPosition cursor);
    // What a screen reader hears of the log and where it reads; made on first use, which
    // comes only once assistive technology asks.
    LogSpeech &speech();
    // The clock the speech keeps its pace by: the steady clock, unless one is given.
    void setSpeechClock(LogSpeech::Clock clock) { m_speechClock = std::move(clock); }
    // The caret as assistive technology sees it: the selection's moving end, else the
    // screen reader's own.
    qsizetype accessibleCaret();
    // The part of the log that assistive technology reads, placed on first use.
    const LogTextWindow &textWindow();
    // Places it around the view and the caret as they are now, telling of what it gained and
    // lost while assistive technology listens; true when its offsets moved.
    bool placeTextWindow();
    // Tells assistive technology where the caret, at that offset of the log, is in the window.
    void tellCaret(qsizetype caret);

    // The matches of a find to mark, none when null; drawn anew when they changed.
    void markFound(const LogSearch *search);
    // Selects a match with the caret at its start, where the screen reader reads, and brings
    // it into view.
    void goTo(LogPosition begin, LogPosition end);
    // Tells a screen reader text, as the view's announcements, while one listens.
    void tell(const QString &text);

private:
    friend class LogView;

    LogScrollBar &scrollBar() const;
    void updateMetrics();
    void updateColumns();
    // Changes the layout with change, keeping the same text at the top of the view.
    void relayout(const std::function<void()> &change);
    void updateScrollBar();
    // Lays out a slice of the log; once all of it is, shows the end, or the selection a find
    // made meanwhile.
    void layOutSlice();
    // The share of the log laid out, in percent.
    int laidOutPercent() const;
    // What the view shows while its layout is being made.
    void paintLayingOut(QPainter &painter, const QPalette &colours);
    // What the view hears of its document.
    bool reserve(qsizetype bytes) override;
    // After the store grew: lays out the new text and schedules a frame.
    void grown() override;
    void batchEnded() override;
    void clearing() override;
    void emptied() override;
    void cleared() override;
    // The range for the grown log, looked at with the next frame.
    void growScrollBar();
    // Tells of a selection changed, which had text before or not.
    void selectionMoved(bool had);
    // Repaints the whole viewport, from the top row as it is now.
    void repaintAll();
    // Once the window has been painted: keeps the view's own picture of its rows if the
    // window's backing store cannot move them when the view scrolls.
    void chooseHowToScroll();
    // Draws the rows [first, end) counted from the top row shown.
    void drawRows(QPainter &painter, const QPalette &colours, int first, int end);
    // The caret as it is on the screen, in the viewport.
    QRect caretRect() const;
    void setCaretShown(bool on);
    // Tells assistive technology, if any listens, of the text added since it last heard.
    void announceText();
    void announceSelection();
    // The arrow keys move the screen reader's caret by lines, while the view scrolls as
    // they say.
    void readBy(qsizetype lines);
    void dragTo(QPoint point);
    void selectionToClipboard();
    // Hands the selection to the clipboard as text made when another program asks for it.
    void offerSelection(QClipboard::Mode mode);
    void paste(QClipboard::Mode mode);
    // Fills the row's selection and hands its cells to the painter.
    void drawRow(QPainter &painter, const QPalette &colours, const LogLayout::Row &row, qreal y);

    LogView &m_view;
    const std::shared_ptr<LogDocument> m_document;
    const LogStore &m_store = m_document->store();
    const bool m_holdsPlace;
    LogLayout m_layout{m_store, m_holdsPlace ? ReviewStride : 1, m_holdsPlace};
    LogPainter m_painter;
    LogSelection m_selection;
    bool m_selecting = false;
    DragScroll m_drag;

    // What the screen shows: the row at its top, and the first row drawn there that has
    // changed since (NoRow when none has).
    static constexpr qsizetype NoRow = std::numeric_limits<qsizetype>::max();
    qsizetype m_shownTop = 0;
    qsizetype m_changedFrom = NoRow;
    // Set while the view scrolls to follow the log; those scrolls wait for the frame.
    bool m_following = false;
    // The rows as drawn last, where the backing store cannot scroll; null where it can, and
    // until the first paint tells which.
    std::unique_ptr<LogCanvas> m_canvas;
    bool m_painted = false;
    bool m_scrollChosen = false;
    bool m_grownInBatch = false;
    bool m_scrollToEndInBatch = false;
    FramePacer m_pacer;
    QBasicTimer m_layingOut;
    int m_shownPercent = -1;
    // Where the top of the view goes once laid out, the end when none; and whether a find went
    // to a match meanwhile, which is then brought into view.
    std::optional<LogPosition> m_placeWhenLaidOut;
    bool m_foundWhileLayingOut = false;

    // The caret drawn with the last frame, blinking while the view has the focus.
    LogPosition m_shownCaret;
    bool m_caretOn = false;
    QBasicTimer m_caretBlink;
    // The characters of the log that the speech has been told of.
    qsizetype m_announced = 0;
    LogTextWindow m_textWindow;
    bool m_textWindowPlaced = false;
    // Whether the log being emptied had a selection in this view.
    bool m_selectedWhenCleared = false;
    LogSpeech::Clock m_speechClock = LogSpeech::now;
    std::unique_ptr<LogSpeech> m_speech;
    // The find whose matches are marked.
    const LogSearch *m_found = nullptr;
    LogPaste m_paste;
    // After the store, which a save reads until it ends.
    LogSave m_save;
    // The copies made for the clipboard and for the primary selection, which the clipboard
    // owns: their reading of the store ends with the view.
    std::weak_ptr<LogCopy> m_copies[2];
};
