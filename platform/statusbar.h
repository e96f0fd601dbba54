// SPDX-License-Identifier: MIT
// The status bar: one lowered panel spanning the whole bar, with a size grip. Screen readers
// hear a new text as Notice tells it, wherever the focus is, at most once every
// NoticeInterval: a status that changes faster than a listener can follow is told as its
// latest text once that time has passed.
#pragma once

#include <QElapsedTimer>
#include <QStatusBar>
#include <QTimer>

#include <chrono>

class QLabel;

class StatusBar : public QStatusBar
{
public:
    static constexpr int BarHeight = 19;
    static constexpr std::chrono::milliseconds NoticeInterval{2000};

    explicit StatusBar(QWidget *parent = nullptr);

    QString panelText() const;
    void setPanelText(const QString &text);
    // More on the panel's text, for the pointer (a tooltip) and for screen readers (the bar's
    // accessible description); empty for none.
    void setPanelDetail(const QString &detail);

private:
    void tellLatest();

    QLabel *m_panel;
    QTimer m_noticeDelay;
    QElapsedTimer m_sinceNotice;
    QString m_told;
};
