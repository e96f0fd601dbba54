// SPDX-License-Identifier: MIT
// The window's tool bar: a raised strip docked to the top, with an edge line along its
// top and controls at fixed places. Assistive technology sees it as a tool bar.
#pragma once

#include <QFrame>

class ToolBar : public QFrame
{
    Q_OBJECT
public:
    static constexpr int BarHeight = 29;

    explicit ToolBar(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
