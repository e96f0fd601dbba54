// SPDX-License-Identifier: MIT
#include "platform/statusbar.h"

#include "platform/notice.h"

#include <QAccessible>
#include <QLabel>

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent), m_panel(new QLabel(this))
{
    setFixedHeight(BarHeight);
    setSizeGripEnabled(true);
    setFocusPolicy(Qt::NoFocus);
    m_panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    m_panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addWidget(m_panel, 1);
    m_noticeDelay.setSingleShot(true);
    // A coarse timer may fire a twentieth early: sooner than a listener was promised.
    m_noticeDelay.setTimerType(Qt::PreciseTimer);
    connect(&m_noticeDelay, &QTimer::timeout, this, [this] { tellLatest(); });
}

QString StatusBar::panelText() const
{
    return m_panel->text();
}

void StatusBar::setPanelText(const QString &text)
{
    // The same text again must not cost a relayout on every stall of a flapping device.
    if (m_panel->text() == text)
        return;
    m_panel->setText(text);
    // The text a window starts with is read with the window.
    if (!isVisible() || !QAccessible::isActive())
        return;
    const std::chrono::milliseconds since(m_sinceNotice.isValid() ? m_sinceNotice.elapsed()
                                                                  : NoticeInterval.count());
    if (since < NoticeInterval) {
        if (!m_noticeDelay.isActive())
            m_noticeDelay.start(NoticeInterval - since);
        return;
    }
    tellLatest();
}

void StatusBar::setPanelDetail(const QString &detail)
{
    setToolTip(detail);
    setAccessibleDescription(detail);
}

void StatusBar::tellLatest()
{
    // A status that went and came back while the listener waited has not changed for them.
    const QString text = m_panel->text();
    if (text == m_told || !isVisible() || !QAccessible::isActive())
        return;
    // A late delay must not follow a text told without it.
    m_noticeDelay.stop();
    Notice::tell(*this, text);
    m_told = text;
    m_sinceNotice.start();
}
