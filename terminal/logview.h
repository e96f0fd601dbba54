// The log view: a read-only, append-only text view built for logs that grow to millions
// of lines. It stores the log as code page 1251 bytes and lays out and draws only what
// is visible, so a block costs the same however long the log is.
#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <QByteArrayView>
#include <functional>

class LogView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit LogView(QWidget *parent = nullptr);
    ~LogView() override;

    // The four log operations. Texts are code page 1251 bytes.
    // Starts L on a line of its own; the text ends with CR LF afterwards only if it was
    // empty or already ended with one. L holds no CR, LF or zero byte. Brings the end into view.
    void AddLine(QByteArrayView line);
    // Appends B up to its first zero byte; CR LF pairs stay, every other CR and LF becomes
    // CR LF. Returns false, leaving the text as it was, when the view cannot hold the result.
    bool AppendText(QByteArrayView text);
    void ScrollToEnd();
    void Clear();

    // The whole log text: 8-bit characters with CR LF line breaks.
    QByteArray Text() const;
    qsizetype LineCount() const;

    void setWordWrap(bool on);
    bool wordWrap() const;

    // Called for every character typed while the view has the focus, before the view
    // handles the key itself; Key is the character as one code page 1251 byte.
    std::function<void(char &Key)> OnKeyPress;
};
