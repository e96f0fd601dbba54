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
    if (isVisible() && QAccessible::isActive())
        Notice::tell(*this, text);
}
