// SPDX-License-Identifier: MIT
// The log view: a read-only, append-only text view built for logs that grow to millions
// of lines. It stores the log as code page 1251 bytes and lays out and draws only what
// is visible, so a block costs the same however long the log is. While the log streams,
// the screen follows it a frame at a time: drawing every block as it comes would cost
// more than the blocks themselves. Assistive technology reads the log through
// LogViewAccessible, and hears of new text once a frame. How it does all that is
// LogViewPrivate's (logview_p.h).
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QVariant>
#include <memory>

class LogDocument;
class LogViewPrivate;

class LogView : public QAbstractScrollArea
{
    Q_OBJECT
    // On (the default): lines wider than the view wrap, at a space where the row has one.
    // Off: every line is one row, cut at the view's right edge.
    Q_PROPERTY(bool wordWrap READ wordWrap WRITE setWordWrap)

public:
    explicit LogView(QWidget *parent = nullptr);
    // A second view of document's log, which it shows as the first does but holds still
    // where the user scrolls: it follows the growing log only while it shows the log's end.
    // The log operations on either view change the one log both show.
    LogView(std::shared_ptr<LogDocument> document, QWidget *parent);
    ~LogView() override;

    // The log this view shows, for a second view of it.
    std::shared_ptr<LogDocument> document() const;
    // Whether this view holds its place (a second view) rather than show the log's end after
    // every operation.
    bool holdsPlace() const;

    // A line that is a hex dump, two upper-case hex digits and a space for each of 1 to
    // HexLineBytes bytes, is kept as those bytes, a third of its text; a wider one as text.
    // Hex lines written this wide make a log of them cost little more than the bytes shown.
    static constexpr qsizetype HexLineBytes = 16;
    static constexpr qsizetype HexCharsPerByte = 3;

    // The log operations. Texts are code page 1251 bytes.
    // Starts line on a line of its own; the text ends with CR LF afterwards only if it was
    // empty or already ended with one. line holds no CR, LF or zero byte. Brings the end
    // into view.
    void AddLine(QByteArrayView line);
    // Appends text up to its first zero byte; CR LF pairs stay, every other CR and LF
    // becomes CR LF. Returns false, leaving the log as it was, when the view cannot hold
    // the result.
    bool AppendText(QByteArrayView text);
    void ScrollToEnd();

    // Lines and text added while a batch exists update the scroll bar and ask for a frame
    // once, when the batch ends: a block of many lines then costs one update, not one a line.
    class Batch
    {
    public:
        explicit Batch(LogView &view);
        ~Batch();
        Batch(const Batch &) = delete;
        Batch &operator=(const Batch &) = delete;

    private:
        LogView &m_view;
    };

    // The whole log text: 8-bit characters with CR LF line breaks.
    QByteArray text() const;
    // The lines of text(); a line break at its end starts no further line.
    qsizetype lineCount() const;

    void setWordWrap(bool on);
    bool wordWrap() const;

    // The selection, as it is copied: lines joined by "\n", control codes as the marks the
    // view draws (a TAB as a tab).
    QString selectedText() const;
    bool hasSelection() const;

    // Whether a paste is still going out as typed keys.
    bool isPasting() const;

    // The forms a saved log takes: UTF-8 text with LF line breaks, as editors and grep on
    // Linux expect, or the log's own bytes, code page 1251 with CR LF.
    enum class SaveForm
    {
        Utf8Text,
        Cp1251Bytes,
    };
    // Saves the log as it is now to fileName, on a thread of its own, showing its progress;
    // says why if it could not. One save at a time.
    void saveTo(const QString &fileName, SaveForm form);
    bool isSaving() const;

    // For input methods: the view takes them, and they should not predict words.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

public slots:
    // The fourth log operation: empties the log.
    void Clear();
    void selectAll();
    void copy() const;
    // Sends the clipboard's text as if typed, a character at a time: each goes out as
    // keyTyped, one per turn of the event loop.
    void paste();
    // Ends a paste: what has not gone out yet is dropped. The window calls it when the device
    // did not take a key; Escape does it while a paste goes out.
    void stopPaste();
    // Asks the user for a file through the desktop's file dialog and saves the log there.
    void save();

signals:
    // A character typed while the view has the focus, before the view handles the key
    // itself, one an input method commits, or one of a paste; key is the character as one
    // code page 1251 byte.
    void keyTyped(char key);
    // The selection became non-empty (true) or empty (false).
    void copyAvailable(bool yes);
    void selectionChanged();
    // What a screen reader should say now of the lines that came, at the pace of its
    // speech; only while assistive technology listens and the view has the focus.
    void announced(const QString &text);
    // The user asked for the log's review, with its find bar when find is true: Ctrl+Shift+F,
    // which sends nothing, or the context menu.
    void reviewRequested(bool find);

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void changeEvent(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void contextMenuEvent(QContextMenuEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;

private:
    friend class LogViewPrivate;

    LogView(std::shared_ptr<LogDocument> document, QWidget *parent, bool holdsPlace);

    const std::unique_ptr<LogViewPrivate> m_d;
};
