// SPDX-License-Identifier: MIT
#include "terminal/statusbar.h"

#include <QLabel>

StatusBar::StatusBar(QWidget *parent) : QStatusBar(parent), Panel(new QLabel(this))
{
    setFixedHeight(BarHeight);
    setSizeGripEnabled(true);
    setFocusPolicy(Qt::NoFocus);
    Panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    addWidget(Panel, 1);
}

QString StatusBar::PanelText() const
{
    return Panel->text();
}

void StatusBar::SetPanelText(const QString &text)
{
    // The same text again must not cost a relayout on every stall of a flapping device.
    if (Panel->text() != text)
        Panel->setText(text);
}
